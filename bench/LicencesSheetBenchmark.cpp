// Opening the open-source licences over a window, on Qt's own loop: the notices are read and the
// sheet made, shown and drawn, while a timer beats every millisecond as the bar's answers to the
// window manager and the bus would. The figure is the longest the loop went without a beat from
// the open until the sheet has been drawn and the loop has run on a while (target: under 0.1 s),
// and how long after the open the sheet was first drawn. On a loaded machine the real-time gap
// is mostly other programs' turns: `longestStallCPUMs` is the main thread's own CPU in its longest
// turn, the part the program answers for.
//
// Qt draws offscreen unless QT_QPA_PLATFORM names another platform; the notices are the build's
// own (its Resources/Acknowledgements folder beside bench/).

#include "QtBenchmarkMain.h"

#include <TarnwickBar/Settings/BarAcknowledgements.h>
#include <TarnwickBar/Settings/BarLicensesSheet.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

using namespace tarnwick;

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop runs on after the open: past every step the sheet takes to fill in.
constexpr std::chrono::milliseconds settling { 1500 };

double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// The main thread's own CPU time: on a loaded machine a gap is mostly other programs' turns, and
// the work the loop did in it is what the program can change.
double threadCPUMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest gap between two beats of a timer on the loop, in real time and in the main
// thread's CPU time.
class Heartbeat final : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_timer.start(1);
    }

    void reset()
    {
        m_last = Clock::now();
        m_lastCPU = threadCPUMilliseconds();
        m_longest = {};
        m_mostCPU = 0;
    }
    Clock::duration longest() const { return m_longest; }
    double mostCPUMilliseconds() const { return m_mostCPU; }

private:
    void beat()
    {
        const auto now = Clock::now();
        const double cpu = threadCPUMilliseconds();
        m_longest = std::max(m_longest, now - m_last);
        m_mostCPU = std::max(m_mostCPU, cpu - m_lastCPU);
        m_last = now;
        m_lastCPU = cpu;
    }

    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    double m_lastCPU = threadCPUMilliseconds();
    Clock::duration m_longest {};
    double m_mostCPU = 0;
};

// When the watched window (the sheet) was first drawn.
class FirstPaint final : public QObject
{
public:
    std::optional<Clock::time_point> at;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !at)
            at = Clock::now();
        return QObject::eventFilter(watched, event);
    }
};

void openLicences(benchmark::State &state)
{
    const auto notices = BarAcknowledgements::notices(BarAcknowledgements::folderURL());
    std::size_t characters = 0;
    for (const auto &notice : notices)
        characters += notice.text.size();
    QWidget window;
    window.resize(760, 560);
    window.show();
    bench::runQtFor(std::chrono::milliseconds(300));
    Heartbeat heartbeat;
    double longestStall = 0;
    double mostStallCPU = 0;
    double firstPaint = 0;
    for (auto _ : state) {
        FirstPaint painted;
        heartbeat.reset();
        const auto opened = Clock::now();
        // From the loop, as the About page's button opens it.
        QTimer::singleShot(0, &window, [&window, &painted] {
            BarLicensesSheet::present(&window);
            if (QDialog *sheet = BarLicensesSheet::attachedSheet(&window))
                sheet->installEventFilter(&painted);
        });
        bench::runQtFor(settling);
        const double stall = milliseconds(heartbeat.longest());
        state.SetIterationTime(stall / 1000);
        longestStall = std::max(longestStall, stall);
        mostStallCPU = std::max(mostStallCPU, heartbeat.mostCPUMilliseconds());
        firstPaint = std::max(firstPaint, painted.at ? milliseconds(*painted.at - opened) : -1);
        if (QDialog *sheet = BarLicensesSheet::attachedSheet(&window))
            sheet->accept();
        bench::runQtFor(std::chrono::milliseconds(200));
    }
    state.counters["longestStallMs"] = longestStall;
    state.counters["longestStallCPUMs"] = mostStallCPU;
    state.counters["firstPaintMs"] = firstPaint;
    state.counters["noticeCharacters"] = static_cast<double>(characters);
}
BENCHMARK(openLicences)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runQtBenchmarks(argc, argv);
}
