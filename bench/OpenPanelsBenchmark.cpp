// Open panels left alone, in real time on Qt's own loop as the program runs them, each in a
// see-through window with its shadow painted around it, as where windows are composited (Qt
// drawing offscreen). The figure is the process's CPU over the window, scaled to a minute.
//
// notesPanelIdle: the notes panel over a 1 MB note, its editor focused, the everyday hub ticking
// every second for the menu bar's running stopwatch. Target: under 0.05 s a minute. `afterKey:0`
// is left alone past the desktop's cursor blink timeout, the text cursor resting shown;
// `afterKey:1` takes a key every few seconds, so its cursor blinks throughout.
// timersPanelRunning: the timers panel with one timer running, so the family ticks every second,
// and the pointer resting on a preset button. Target: under 0.2 s a minute.
//
// The counters say what Qt did in the window, a minute's worth: `panelPaints` the paint events the
// panel's frame took, `paintedShare` their area over the frame's (1 is the whole frame each time),
// `cursorPaints` the editor's.

#include "LongNote.h"
#include "QtBenchmarkMain.h"
#include "TmpfsStore.h"

#include <TarnwickBar/App/QtEventLoop.h>
#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBar/Everyday/BarTimersPanel.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Interface/MenuBarPanelWindow.h>
#include <TarnwickKit/Interface/TextCursorBlinkRest.h>
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Power/PowerAssertions.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>

#include <Kit/FakeEventStore.h>
#include <QtSupport/FakeCompositing.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

using namespace tarnwick;

namespace {

// Real seconds each figure is taken over.
constexpr int windowSeconds = 10;

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The paint events a widget takes and the share of its area they cover.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget &watched) : m_watched(watched) { watched.installEventFilter(this); }

    void reset()
    {
        paints = 0;
        area = 0;
    }
    double share() const
    {
        const double whole = m_watched.width() * m_watched.height();
        return paints == 0 || whole == 0 ? 0 : area / (whole * paints);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_watched && event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += rect.width() * rect.height();
        }
        return false;
    }

    int paints = 0;
    double area = 0;

private:
    QWidget &m_watched;
};

// The panel window's content where windows are composited: the panel inside margins that hold its
// shadow, the shadow painted around it, as the panel root does.
class SeeThroughPanel final : public QWidget
{
public:
    explicit SeeThroughPanel(QWidget *panel)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        auto *box = new QVBoxLayout(this);
        box->setSizeConstraint(QLayout::SetFixedSize);
        box->setContentsMargins(48, 24, 48, 84);
        box->addWidget(panel);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (const BarPanel *frame = BarPanel::find(*this))
            frame->paintShadowOn(*this, event->region());
    }
};

// Qt's loop runs the program's main queue; the shared documents live in a folder on tmpfs.
class RealTimeProgram
{
public:
    RealTimeProgram() = default;
    RealTimeProgram(const RealTimeProgram &) = delete;
    RealTimeProgram &operator=(const RealTimeProgram &) = delete;

    // Shows the panel in its window and lets it settle.
    void open(QWidget *panel)
    {
        m_content = new SeeThroughPanel(panel);
        m_window.setContent(m_content);
        m_window.resize(m_content->sizeHint());
        m_window.setTakesKey(true);
        m_window.show();
        m_window.activateWindow();
        m_frame = const_cast<BarPanel *>(BarPanel::find(*m_content));
        m_framePaints = std::make_unique<PaintCounter>(*m_frame);
        bench::runQtFor(std::chrono::seconds(2));
    }

    MenuBarPanelWindow &window() { return m_window; }
    PaintCounter &framePaints() { return *m_framePaints; }

    // The process's CPU over the window, scaled to a minute, with what the frame painted.
    void measure(benchmark::State &state, PaintCounter *more = nullptr, const char *moreName = "")
    {
        const double perMinute = 60.0 / windowSeconds;
        for (auto _ : state) {
            m_framePaints->reset();
            if (more)
                more->reset();
            const double before = processSeconds();
            bench::runQtFor(std::chrono::seconds(windowSeconds));
            state.counters["cpuPerMinute"] = (processSeconds() - before) * perMinute;
        }
        state.counters["panelPaints"] = m_framePaints->paints * perMinute;
        state.counters["paintedShare"] = m_framePaints->share();
        if (more)
            state.counters[moreName] = more->paints * perMinute;
    }

private:
    bench::TmpfsStore m_store;
    QtEventLoop m_loop;
    MainLoopBinding m_binding { m_loop };
    test::FakeCompositing m_compositing { true };
    MenuBarPanelWindow m_window { QSize(416, 528) };
    QWidget *m_content = nullptr;
    BarPanel *m_frame = nullptr;
    std::unique_ptr<PaintCounter> m_framePaints;
};

// The longest the resting row waits for the cursor to rest.
constexpr std::chrono::seconds longestBlinkTimeout { 60 };
// Well within GTK's 10 s blink timeout, which the benchmark's desktop (none) leaves.
constexpr std::chrono::seconds keyInterval { 4 };

enum class NotesCursor { resting, afterKey };

// A key that types nothing, as the user's would reach the editor.
void pressShift(QWidget &editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &release);
}

bool cursorRests()
{
    return QGuiApplication::styleHints()->cursorFlashTime() == 0;
}

void notesPanelIdle(benchmark::State &state)
{
    const auto cursorState = static_cast<NotesCursor>(state.range(0));
    RealTimeProgram program;
    // As the program installs it once its main loop runs, here for this row's loop alone.
    TextCursorBlinkRest blinkRest(TextCursorBlinkRest::sessionDesktop(), Clock::system());
    const UUID id = UUID::random();
    SharedDocument<SharedNotes>(std::string(SharedNotes::documentName), SharedNotes())
        .update([&](SharedNotes &notes) { notes.setText(bench::longNote(), id, Clock::system().now()); });
    ClockChangeWatch clockChanges;
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    BarEveryday::Setup setup;
    setup.clock = &Clock::system();
    setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
    setup.makeEngine = [&](BarModuleID module) -> std::shared_ptr<BarEverydayEngine> {
        if (module == BarModuleID::notes)
            return std::make_shared<BarNotesEngine>(Clock::system());
        return std::make_shared<BarStopwatchEngine>(BarWallClock { &Clock::system(), elapsed, &clockChanges });
    };
    const auto hub = BarEveryday::make(std::move(setup));
    BarEverydayOptions options;
    options.noteID = id;
    hub->setWanted({ BarModuleID::notes, BarModuleID::stopwatch }, options);
    BarStopwatchEngine::perform(hub.get(), BarStopwatchEngine::toggle, Clock::system().now());
    bench::runQtFor(std::chrono::milliseconds(200));

    auto *panel = new BarNotesPanel(hub, true);
    Subscription followState = hub->subscribeToState([panel](const BarEverydayState &) { panel->reevaluate(); });
    Subscription followTicks = hub->subscribeToTicked([panel](Date) { panel->reevaluate(); });
    program.open(panel);
    QTextCursor end = panel->editor().textCursor();
    end.movePosition(QTextCursor::End);
    panel->editor().setTextCursor(end);
    panel->editor().setFocus();
    PaintCounter cursor(*panel->editor().viewport());
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [panel] { pressShift(panel->editor()); });
    if (cursorState == NotesCursor::afterKey) {
        pressShift(panel->editor());
        keys.start(keyInterval);
    } else {
        const auto waited = std::chrono::steady_clock::now();
        while (!cursorRests() && std::chrono::steady_clock::now() - waited < longestBlinkTimeout)
            bench::runQtFor(std::chrono::milliseconds(250));
        if (!cursorRests())
            state.SkipWithError("the desktop keeps the cursor blinking");
    }
    program.measure(state, &cursor, "cursorPaints");
    keys.stop();
    followTicks.cancel();
    followState.cancel();
    program.window().setContent(nullptr);
    hub->stop();
    bench::runQtFor(std::chrono::milliseconds(200));
}
BENCHMARK(notesPanelIdle)
    ->ArgName("afterKey")
    ->Arg(static_cast<int>(NotesCursor::resting))
    ->Arg(static_cast<int>(NotesCursor::afterKey))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Takes no assertion: the timers want none.
class NoPowerAssertions final : public PowerAssertions
{
public:
    std::optional<ID> create(PowerAssertionType, std::string_view) override { return std::nullopt; }
    void release(ID) override { }
};

void timersPanelRunning(benchmark::State &state)
{
    RealTimeProgram program;
    TarnwickActivity activity { nullptr };
    test::FakeAgendaSurroundings agendaSurroundings;
    NowPlayingMonitor::Environment monitorEnvironment;
    monitorEnvironment.activity = &activity;
    monitorEnvironment.clock = &Clock::system();
    monitorEnvironment.workQueue = &Queue::main();
    BarFamily::Environment environment;
    environment.clock = &Clock::system();
    environment.activity = &activity;
    environment.assertions = std::make_shared<NoPowerAssertions>();
    environment.agenda = CalendarAgenda::make(
        agendaSurroundings.environment(Clock::system(), IcuCalendar::gregorian("UTC")), {});
    environment.currentAccess = [] { return AgendaAccess {}; };
    environment.monitor = NowPlayingMonitor::make(std::move(monitorEnvironment));
    environment.ring = [] { };
    environment.ringer = "bench";
    const auto family = BarFamily::make(std::move(environment));
    family->setWanted({ BarModuleID::timers });
    family->startTimer(25, std::nullopt);
    bench::runQtFor(std::chrono::milliseconds(200));

    program.open(new BarTimersPanel(family, [] { return std::vector<std::int64_t> { 1, 5, 10, 25 }; }));
    BarPanelButton *preset = nullptr;
    for (QWidget *child : program.window().findChildren<QWidget *>()) {
        if (auto *button = dynamic_cast<BarPanelButton *>(child))
            preset = button;
    }
    if (!preset) {
        state.SkipWithError("no preset button");
        return;
    }
    QCursor::setPos(preset->mapToGlobal(preset->rect().center()));
    bench::runQtFor(std::chrono::seconds(1));
    program.measure(state);
    program.window().setContent(nullptr);
    family->stop();
    bench::runQtFor(std::chrono::milliseconds(200));
}
BENCHMARK(timersPanelRunning)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runQtBenchmarks(argc, argv);
}
