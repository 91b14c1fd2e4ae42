// Typing into notes of every size the program accepts, as the program holds them: the everyday hub
// with its real notes engine over a shared folder on tmpfs, the notes panel opened over the note
// (its growing in drawn frame by frame, as the panel root draws it), and 50 keys typed at the end
// of the note, 30 ms apart as a quick typist's. Beside each, in the same run, a bare
// QPlainTextEdit holding the same text is given the same keys: the toolkit's own floor.
//
// Figures (counters), per note:
// - openMs: the panel made over the note and its growing in drawn (floor: the text set and the
//   editor drawn once);
// - firstDrawnMs: the panel made and drawn once, as a window is when it maps and can take keys
//   (floor: as openMs, since the bare editor is drawn with its text);
// - keyMs: the main thread's CPU for one key, from its event until Qt has painted it, the mean of
//   the 50; firstKeyMs and laterKeyMs part it into the first key, for which Qt repaints the whole
//   editor (and under the panel's editor, the glass), and the mean of the keys after it;
// - firstKeyToFileS: from the first key until the file holds it, on a clock that runs at the
//   typing's pace and also counts every moment the main thread was busy (keys, writes, notices);
// - quitMs: the program's end with the 50 keys typed, as quitting runs it (the keys still queued
//   handled, the hub stopped, its engines writing what they hold);
// - allKeysWritten: 1 when the note in the file ends with every key, in order, once the end has run.
// The notes: 1 KiB of prose, 2 MiB, 8 MiB and the largest the program reads (16 MiB) with no line
// break (a pasted log or chapter), and 2 MiB in lines of ordinary length.
//
// A burst, into the 2 MiB and 8 MiB paragraphs: 20 keys sent at once at the end of the note, all
// queued before the first is handled, as keys typed on while the editor is busy are. Figures:
// - burstMs: the main thread's CPU from the keys' delivery until they are in the editor, drawn;
// - burstLayouts: that over one key's (one layout of the paragraph), taken in the same panel first;
// - firstKeyToFileS: from the burst until the file holds every key, on the same clock as above;
// - allKeysWritten: as above.
// And the program's end right after such a burst, as a SIGTERM runs it (the end begun, drawing
// stopped, the keys sent taken in, the hub stopped): sigtermMs, with allKeysWritten. These run last, as the end of
// the process, once begun, stays begun.

#include "QtBenchmarkMain.h"
#include "TmpfsStore.h"

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

using namespace tarnwick;

namespace {

constexpr int keysTyped = 50;
constexpr double keyInterval = 0.03;
// The frames of the panel's growing in: about a third of a second at 60 frames a second.
constexpr int growFrames = 20;
// A build whose keys take seconds each stops typing here and says how many it typed.
constexpr double typingPatience = 120;

enum class NoteShape { prose1KiB, paragraph2MiB, lines2MiB, paragraph8MiB, largestParagraph };

std::string noteText(NoteShape shape)
{
    const std::string sentence = "A sentence of a long pasted text that goes on without a break. ";
    const std::string line = "A line of an ordinary note, long enough to wrap once in the panel's editor.\n";
    const auto repeated = [](const std::string &piece, std::size_t bytes) {
        std::string text;
        text.reserve(bytes + piece.size());
        while (text.size() < bytes)
            text += piece;
        return text;
    };
    switch (shape) {
    case NoteShape::prose1KiB:
        return repeated(line, 1024);
    case NoteShape::paragraph2MiB:
        return repeated(sentence, 2 << 20);
    case NoteShape::lines2MiB:
        return repeated(line, 2 << 20);
    case NoteShape::paragraph8MiB:
        return repeated(sentence, 8 << 20);
    case NoteShape::largestParagraph:
        // The largest notes file the program reads, less room for the document around the text.
        return repeated(sentence, SharedNotes::largestFile - (64 << 10));
    }
    return {};
}

// The keys typed, a different letter each so that a lost or reordered one shows.
char keyLetter(int index)
{
    return static_cast<char>('a' + index % 26);
}

std::string typedText()
{
    std::string text;
    for (int index = 0; index < keysTyped; ++index)
        text += keyLetter(index);
    return text;
}

void sendKey(QWidget &receiver, char letter)
{
    const auto key = static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
    const QString text(QChar::fromLatin1(letter));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&receiver, &press);
    QApplication::sendEvent(&receiver, &release);
}

// Keys queued at once, handled at the next turn of the event loop, one after the other.
constexpr int burstKeys = 20;

std::string burstText()
{
    std::string text;
    for (int index = 0; index < burstKeys; ++index)
        text += static_cast<char>('a' + (index * 7) % 26);
    return text;
}

void postBurst(QWidget &receiver)
{
    for (const char letter : burstText()) {
        const auto key = static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
        const QString text(QChar::fromLatin1(letter));
        QCoreApplication::postEvent(&receiver, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(&receiver, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
}

bool fileEndsWith(const std::string &typed)
{
    const auto file = AtomicFile::read(SharedNotes::fileURL()).value_or("");
    return file.find(typed + "\"}") != std::string::npos;
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall seconds that `work` takes.
double timed(const std::function<void()> &work)
{
    const double start = wallSeconds();
    work();
    return wallSeconds() - start;
}

void countKeys(benchmark::State &state, double keysCPU, double firstKeyCPU, int typed)
{
    state.counters["keyMs"] = keysCPU / typed * 1e3;
    state.counters["firstKeyMs"] = firstKeyCPU * 1e3;
    state.counters["laterKeyMs"] = typed > 1 ? (keysCPU - firstKeyCPU) / (typed - 1) * 1e3 : 0;
}

template<typename Editor> void placeAtEnd(Editor &editor)
{
    QTextCursor end = editor.textCursor();
    end.movePosition(QTextCursor::End);
    editor.setTextCursor(end);
}

// The hub with its notes engine over the note, in virtual time on the manual loop.
class NotesHub
{
public:
    explicit NotesHub(const std::string &text)
    {
        SharedDocument<SharedNotes>(std::string(SharedNotes::documentName), SharedNotes())
            .update([&](SharedNotes &notes) { notes.setText(text, m_id, m_loop.clock().now()); });
        BarEveryday::Setup setup;
        setup.clock = &m_loop.clock();
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.makeEngine = [this](BarModuleID) -> std::shared_ptr<BarEverydayEngine> {
            return std::make_shared<BarNotesEngine>(m_loop.clock());
        };
        m_hub = BarEveryday::make(std::move(setup));
        BarEverydayOptions options;
        options.noteID = m_id;
        m_hub->setWanted({ BarModuleID::notes }, options);
        m_loop.runUntilIdle();
    }
    ~NotesHub()
    {
        m_hub->stop();
        m_loop.runUntilIdle();
    }

    const std::shared_ptr<BarEveryday> &hub() const { return m_hub; }
    ManualLoop &loop() { return m_loop; }
    std::int64_t revision() const
    {
        const auto engine = BarNotesEngine::of(*m_hub);
        return engine && engine->document() ? engine->document()->revision() : -1;
    }

private:
    bench::TmpfsStore m_store;
    ManualLoop m_loop;
    MainLoopBinding m_binding { m_loop };
    UUID m_id = UUID::random();
    std::shared_ptr<BarEveryday> m_hub;
};

// The first text drawn fills the font's glyph and shaping caches: that is done once, before
// either side is measured, so that neither pays for it.
void warmTextCaches()
{
    static const bool warmed = [] {
        QPlainTextEdit editor;
        editor.setFixedSize(270, 158);
        editor.setFont(BarPainting::systemFont(13));
        editor.setPlainText(QString::fromStdString(noteText(NoteShape::prose1KiB)));
        editor.show();
        placeAtEnd(editor);
        for (int index = 0; index < 26; ++index) {
            sendKey(*editor.viewport(), keyLetter(index));
            QCoreApplication::processEvents();
        }
        editor.repaint();
        return true;
    }();
    (void)warmed;
}

// The panel over the hub's note, its growing in drawn frame by frame as the panel root draws it.
struct OpenedPanel
{
    std::unique_ptr<BarNotesPanel> panel;
    double open = 0;
    double firstDrawn = 0;
};

OpenedPanel openPanel(NotesHub &notes)
{
    OpenedPanel opened;
    opened.open = timed([&] {
        BarPanelGrowEffect *grow = nullptr;
        opened.firstDrawn = timed([&] {
            opened.panel = std::make_unique<BarNotesPanel>(notes.hub(), true);
            grow = new BarPanelGrowEffect(opened.panel.get());
            grow->setScale(BarPanelRoot::startScale);
            opened.panel->setGraphicsEffect(grow);
            opened.panel->show();
            opened.panel->repaint();
        });
        QCoreApplication::processEvents();
        // The events between frames are handled, as the program's loop handles them.
        for (int frame = 1; frame <= growFrames; ++frame) {
            grow->setScale(BarPanelRoot::startScale + (1 - BarPanelRoot::startScale) * frame / growFrames);
            opened.panel->repaint();
            QCoreApplication::processEvents();
        }
    });
    return opened;
}

void typeIntoPanel(benchmark::State &state, NoteShape shape)
{
    warmTextCaches();
    const std::string text = noteText(shape);
    for (auto _ : state) {
        NotesHub notes(text);
        auto opened = openPanel(notes);
        auto &panel = opened.panel;
        const double open = opened.open;
        const double firstDrawn = opened.firstDrawn;
        placeAtEnd(panel->editor());
        QWidget &receiver = *panel->editor().viewport();

        // The clock the user sees: the typing's pace, held up by every busy moment of the main
        // thread. The loop's virtual clock is brought up to it before each key.
        double seen = 0;
        double loopAt = 0;
        double keysCPU = 0;
        const std::int64_t before = notes.revision();
        std::optional<double> firstKeyInFile;
        const auto runLoopTo = [&](double at) {
            if (at > loopAt) {
                const double busy = timed([&] { notes.loop().advance(at - loopAt); });
                loopAt = at;
                seen = std::max(seen, at) + busy;
            }
            if (!firstKeyInFile && notes.revision() != before)
                firstKeyInFile = seen;
        };
        int typed = 0;
        double firstKeyCPU = 0;
        for (; typed < keysTyped && seen < typingPatience; ++typed) {
            const int index = typed;
            runLoopTo(std::max(seen, index * keyInterval));
            const double cpu = threadSeconds();
            seen += timed([&] {
                sendKey(receiver, keyLetter(index));
                QCoreApplication::processEvents();
            });
            keysCPU += threadSeconds() - cpu;
            if (index == 0)
                firstKeyCPU = keysCPU;
        }
        const double quit = timed([&] {
            QCoreApplication::processEvents();
            notes.hub()->stop();
        });
        // Not written while typing: the key reached the file only as the program ended.
        if (!firstKeyInFile)
            firstKeyInFile = seen + quit;
        const auto file = AtomicFile::read(SharedNotes::fileURL()).value_or("");
        state.counters["openMs"] = open * 1e3;
        state.counters["firstDrawnMs"] = firstDrawn * 1e3;
        countKeys(state, keysCPU, firstKeyCPU, typed);
        state.counters["keysTyped"] = typed;
        state.counters["firstKeyToFileS"] = firstKeyInFile.value_or(-1);
        state.counters["quitMs"] = quit * 1e3;
        state.counters["allKeysWritten"] = file.find(typedText().substr(0, typed) + "\"}") != std::string::npos ? 1 : 0;
        panel.reset();
    }
}

// The loop's time the keys of a burst may wait for the others sent with them, well within the save's
// pause.
constexpr double keysGathered = 0.05;

// One key into the opened panel until it is in the editor, written and drawn: the main thread's CPU
// for one edit of the paragraph, the unit a burst's cost is counted in.
double oneKeyCPU(NotesHub &notes, BarNotesPanel &panel)
{
    const double cpu = threadSeconds();
    sendKey(*panel.editor().viewport(), 'z');
    QCoreApplication::processEvents();
    notes.loop().advance(BarNotesEngine::saveDelay + 1);
    QCoreApplication::processEvents();
    return threadSeconds() - cpu;
}

void burstIntoPanel(benchmark::State &state, NoteShape shape)
{
    warmTextCaches();
    const std::string text = noteText(shape);
    for (auto _ : state) {
        NotesHub notes(text);
        auto opened = openPanel(notes);
        BarNotesPanel &panel = *opened.panel;
        placeAtEnd(panel.editor());
        const double oneKey = oneKeyCPU(notes, panel);

        // A write while the burst is handled is timed by the wall clock, as no loop time passes then.
        auto *document = BarNotesEngine::of(*notes.hub())->document();
        const std::int64_t revisionBefore = document->revision();
        const std::string typed = burstText();
        const double start = wallSeconds();
        std::optional<double> writtenAt;
        const auto writes = document->subscribe([&](const SharedNotes &value) {
            if (!writtenAt && document->revision() != revisionBefore && !value.notes.empty()
                && value.notes.front().text.ends_with(typed))
                writtenAt = wallSeconds() - start;
        });
        const int shownBefore = panel.editor().document()->characterCount();
        postBurst(*panel.editor().viewport());
        const double cpu = threadSeconds();
        // The user's clock, as for typing: the loop's virtual time is brought up to it at each
        // step, and every busy moment of the main thread moves it on.
        double seen = timed([&] {
            QCoreApplication::processEvents();
            notes.loop().advance(keysGathered);
            QCoreApplication::processEvents();
        });
        double loopAt = keysGathered;
        seen = std::max(seen, loopAt);
        const auto inEditor = [&] {
            return panel.editor().document()->characterCount() == shownBefore + static_cast<int>(typed.size());
        };
        while ((!writtenAt || !inEditor()) && seen < typingPatience) {
            const double target = std::max(seen, loopAt + 0.01);
            const bool writtenBefore = writtenAt.has_value();
            const double busy = timed([&] {
                notes.loop().advance(target - loopAt);
                QCoreApplication::processEvents();
            });
            loopAt = target;
            if (writtenAt && !writtenBefore)
                writtenAt = target + (*writtenAt - (wallSeconds() - start - busy));
            seen = target + busy;
        }
        QCoreApplication::processEvents();
        const double burst = threadSeconds() - cpu;
        state.counters["burstMs"] = burst * 1e3;
        state.counters["oneKeyMs"] = oneKey * 1e3;
        state.counters["burstLayouts"] = burst / oneKey;
        state.counters["firstKeyToFileS"] = writtenAt.value_or(-1);
        state.counters["allKeysWritten"] = fileEndsWith(burstText()) ? 1 : 0;
        opened.panel.reset();
    }
}

// The program's end right after a burst, as the handler of SIGTERM runs it: the end begins, the
// keys the display server has sent are taken in, and the hub's engines write what they hold.
void terminateAfterBurst(benchmark::State &state, NoteShape shape)
{
    warmTextCaches();
    const std::string text = noteText(shape);
    for (auto _ : state) {
        NotesHub notes(text);
        auto opened = openPanel(notes);
        placeAtEnd(opened.panel->editor());
        postBurst(*opened.panel->editor().viewport());
        const double ended = timed([&] {
            Quitting::begin();
            opened.panel->setUpdatesEnabled(false);
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 100);
            notes.hub()->stop();
        });
        state.counters["sigtermMs"] = ended * 1e3;
        state.counters["allKeysWritten"] = fileEndsWith(burstText()) ? 1 : 0;
        opened.panel.reset();
    }
}

// The toolkit's floor: a bare plain-text editor of the panel editor's size over the same text.
void typeIntoBareEditor(benchmark::State &state, NoteShape shape)
{
    warmTextCaches();
    const QString text = QString::fromStdString(noteText(shape));
    for (auto _ : state) {
        QPlainTextEdit editor;
        editor.setFixedSize(270, 158);
        editor.setFont(BarPainting::systemFont(13));
        const double open = timed([&] {
            editor.setPlainText(text);
            editor.show();
            editor.repaint();
            QCoreApplication::processEvents();
        });
        placeAtEnd(editor);
        double keysCPU = 0;
        double firstKeyCPU = 0;
        for (int index = 0; index < keysTyped; ++index) {
            const double cpu = threadSeconds();
            sendKey(*editor.viewport(), keyLetter(index));
            QCoreApplication::processEvents();
            keysCPU += threadSeconds() - cpu;
            if (index == 0)
                firstKeyCPU = keysCPU;
        }
        state.counters["openMs"] = open * 1e3;
        countKeys(state, keysCPU, firstKeyCPU, keysTyped);
        state.counters["allKeysTyped"] = editor.toPlainText().endsWith(QString::fromStdString(typedText())) ? 1 : 0;
    }
}

void registerAll()
{
    const std::pair<const char *, NoteShape> shapes[] = {
        { "prose1KiB", NoteShape::prose1KiB },
        { "paragraph2MiB", NoteShape::paragraph2MiB },
        { "lines2MiB", NoteShape::lines2MiB },
        { "paragraph8MiB", NoteShape::paragraph8MiB },
        { "largestParagraph", NoteShape::largestParagraph },
    };
    const std::pair<const char *, NoteShape> paragraphs[] = {
        { "paragraph2MiB", NoteShape::paragraph2MiB },
        { "paragraph8MiB", NoteShape::paragraph8MiB },
    };
    for (const auto &[name, shape] : paragraphs) {
        benchmark::RegisterBenchmark((std::string("burst/") + name).c_str(),
            [shape = shape](benchmark::State &state) { burstIntoPanel(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &[name, shape] : shapes) {
        benchmark::RegisterBenchmark((std::string("panel/") + name).c_str(),
            [shape = shape](benchmark::State &state) { typeIntoPanel(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("floor/") + name).c_str(),
            [shape = shape](benchmark::State &state) { typeIntoBareEditor(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &[name, shape] : paragraphs) {
        benchmark::RegisterBenchmark((std::string("sigterm/") + name).c_str(),
            [shape = shape](benchmark::State &state) { terminateAfterBurst(state, shape); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    return bench::runQtBenchmarks(argc, argv);
}
