// The notes panel open over a 1 MB note, as the program holds it: the everyday hub with its real
// notes engine over a shared folder on tmpfs, the panel following the hub's state and clock
// stamp, and the menu bar's stopwatch running, which has the hub tick every second. In virtual
// time on the manual loop, with Qt's own events (layout, painting offscreen) handled after each
// turn, so a minute of the program's work runs in one go.
//
// idleMinute: the CPU of a minute with nothing typed (every thread of the process).
// keyInPanel: one key of a burst typed at the end of the note, from the key event until the
// editor holds it and the panel has handled the change (the engine's wait keeps running);
// repaintAfterKey: what Qt then paints for it. keyInBareEditor: the same key in a bare editor
// over the same text: the editor's own share.
// keyToWrite: one key typed at the end of the note until the engine has written the file, less
// the engine's wait before it writes; writeAfterWait: that write alone.

#include "LongNote.h"
#include "QtBenchmarkMain.h"
#include "TmpfsStore.h"

#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace tarnwick;

namespace {

void sendKey(QWidget &receiver)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&receiver, &press);
    QApplication::sendEvent(&receiver, &release);
}

// Keys of a burst, each timed from its event until the receiver has handled it; what Qt then
// paints is timed only when asked.
void typeKeys(benchmark::State &state, QWidget &receiver, bool timingRepaint)
{
    for (auto _ : state) {
        if (timingRepaint)
            state.PauseTiming();
        sendKey(receiver);
        if (timingRepaint)
            state.ResumeTiming();
        else
            state.PauseTiming();
        QCoreApplication::processEvents();
        if (!timingRepaint)
            state.ResumeTiming();
    }
}

class OpenNotesPanel
{
public:
    OpenNotesPanel()
    {
        const UUID id = UUID::random();
        SharedDocument<SharedNotes>(std::string(SharedNotes::documentName), SharedNotes())
            .update([&](SharedNotes &notes) { notes.setText(bench::longNote(), id, m_loop.clock().now()); });

        BarEveryday::Setup setup;
        setup.clock = &m_loop.clock();
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.makeEngine = [this](BarModuleID module) -> std::shared_ptr<BarEverydayEngine> {
            if (module == BarModuleID::notes)
                return std::make_shared<BarNotesEngine>(m_loop.clock());
            return std::make_shared<BarStopwatchEngine>(
                BarWallClock { &m_loop.clock(), [this] { return m_loop.elapsed(); }, &m_clockChanges });
        };
        m_hub = BarEveryday::make(std::move(setup));
        BarEverydayOptions options;
        options.noteID = id;
        m_hub->setWanted({ BarModuleID::notes, BarModuleID::stopwatch }, options);
        BarStopwatchEngine::perform(m_hub.get(), BarStopwatchEngine::toggle, m_loop.clock().now());
        m_loop.runUntilIdle();

        m_panel = std::make_unique<BarNotesPanel>(m_hub, true);
        m_followState = m_hub->subscribeToState([this](const BarEverydayState &) { m_panel->reevaluate(); });
        m_followTicks = m_hub->subscribeToTicked([this](Date) { m_panel->reevaluate(); });
        m_panel->show();
        QTextCursor end = m_panel->editor().textCursor();
        end.movePosition(QTextCursor::End);
        m_panel->editor().setTextCursor(end);
        turn(1);
    }

    ~OpenNotesPanel()
    {
        m_followTicks.cancel();
        m_followState.cancel();
        m_panel.reset();
        m_hub->stop();
        m_loop.runUntilIdle();
    }

    // The program's seconds, each followed by what Qt has to do.
    void turn(int seconds)
    {
        for (int second = 0; second < seconds; ++second) {
            m_loop.advance(1);
            QCoreApplication::processEvents();
        }
    }

    QWidget &keyReceiver() const { return *m_panel->editor().viewport(); }

    void typeKey()
    {
        sendKey(keyReceiver());
        QCoreApplication::processEvents();
    }

    // Runs the engine's wait in virtual time, then what the write and its notice bring.
    void untilWritten()
    {
        while (m_panel->isPending()) {
            m_loop.advance(0.1);
            QCoreApplication::processEvents();
        }
    }

private:
    bench::TmpfsStore m_store;
    ManualLoop m_loop;
    MainLoopBinding m_binding { m_loop };
    ClockChangeWatch m_clockChanges;
    std::shared_ptr<BarEveryday> m_hub;
    std::unique_ptr<BarNotesPanel> m_panel;
    Subscription m_followState;
    Subscription m_followTicks;
};

void idleMinute(benchmark::State &state)
{
    OpenNotesPanel panel;
    for (auto _ : state)
        panel.turn(60);
}
BENCHMARK(idleMinute)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void keyInPanel(benchmark::State &state)
{
    OpenNotesPanel panel;
    typeKeys(state, panel.keyReceiver(), false);
}
BENCHMARK(keyInPanel)->Unit(benchmark::kMillisecond)->Iterations(20);

void repaintAfterKey(benchmark::State &state)
{
    OpenNotesPanel panel;
    typeKeys(state, panel.keyReceiver(), true);
}
BENCHMARK(repaintAfterKey)->Unit(benchmark::kMillisecond)->Iterations(20);

void keyInBareEditor(benchmark::State &state)
{
    QTextEdit editor;
    editor.setAcceptRichText(false);
    editor.setFixedSize(280, 180);
    editor.setPlainText(QString::fromStdString(bench::longNote()));
    QTextBlockFormat spaced;
    spaced.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(editor.document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spaced);
    editor.moveCursor(QTextCursor::End);
    editor.show();
    QCoreApplication::processEvents();
    const auto before = editor.document()->characterCount();
    typeKeys(state, *editor.viewport(), false);
    state.counters["typed"] = editor.document()->characterCount() - before;
}
BENCHMARK(keyInBareEditor)->Unit(benchmark::kMillisecond)->Iterations(20);

void keyToWrite(benchmark::State &state)
{
    OpenNotesPanel panel;
    for (auto _ : state) {
        panel.typeKey();
        panel.untilWritten();
    }
}
BENCHMARK(keyToWrite)->Unit(benchmark::kMillisecond)->Iterations(10);

void writeAfterWait(benchmark::State &state)
{
    OpenNotesPanel panel;
    for (auto _ : state) {
        state.PauseTiming();
        panel.typeKey();
        state.ResumeTiming();
        panel.untilWritten();
    }
}
BENCHMARK(writeAfterWait)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return bench::runQtBenchmarks(argc, argv);
}
