#pragma once

#include <TarnwickKit/Focus/FocusDays.h>
#include <TarnwickKit/Focus/Pomodoro.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class PomodoroEngine;

// Raises this app's focus-days tallies to the whole-day figures of its pomodoro runs, writing a
// day only when its figures grew beyond what the file was last confirmed to hold from here.
// Main thread only.
class FocusDaysRecorder
{
public:
    using DayTotals = std::map<std::string, SharedFocusDays::Total>;

    // Records the engine's current runs before it returns, then every change of them.
    FocusDaysRecorder(PomodoroEngine &engine,
        std::shared_ptr<SharedDocument<SharedFocusDays>> document, std::string app,
        const Clock &clock);
    FocusDaysRecorder(const FocusDaysRecorder &) = delete;
    FocusDaysRecorder &operator=(const FocusDaysRecorder &) = delete;

    void record(const std::vector<PomodoroRun> &runs);
    static DayTotals dayTotals(const std::vector<PomodoroRun> &runs);

    SharedDocument<SharedFocusDays> &document() const { return *m_document; }
    const DayTotals &recorded() const { return m_recorded; }

private:
    std::shared_ptr<SharedDocument<SharedFocusDays>> m_document;
    std::string m_app;
    const Clock &m_clock;
    DayTotals m_recorded;
    Subscription m_watch;
};

} // namespace tarnwick
