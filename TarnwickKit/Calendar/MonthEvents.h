#pragma once

#include <TarnwickKit/Calendar/AgendaMonitor.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The kit's shared source of the events a month view shows: from the start of the current
// month (or of the current week, when that begins earlier) to the start of the month three
// months later, read while some client holds a demand key (see AgendaMonitor). It never asks for
// access. Main thread only.
class CalendarMonthEvents
{
public:
    static constexpr std::int64_t monthCount = 3;
    static constexpr double stopDelay = AgendaMonitor::stopDelay;
    static constexpr std::string_view queueLabel = "app.hollowmarsh.kit.calendar-month";

    // The process's monitor, made on first use and kept.
    static CalendarMonthEvents &shared();
    explicit CalendarMonthEvents(AgendaMonitorEnvironment environment);

    AgendaAccess access() const { return m_monitor->access(); }
    const std::vector<AgendaEvent> &events() const { return m_monitor->events(); }
    bool hasRead() const { return m_monitor->hasRead(); }
    bool isRunning() const { return m_monitor->isRunning(); }
    const std::set<std::string> &demands() const { return m_monitor->demands(); }

    // Each handler gets the current value at once, then every value set.
    [[nodiscard]] Subscription subscribeToAccess(Published<AgendaAccess>::Handler handler);
    [[nodiscard]] Subscription subscribeToEvents(
        Published<std::vector<AgendaEvent>>::Handler handler);
    [[nodiscard]] Subscription subscribeToHasRead(Published<bool>::Handler handler);
    [[nodiscard]] Subscription subscribeToIsRunning(Published<bool>::Handler handler);

    void setDemand(const std::string &key, bool wants);

private:
    std::shared_ptr<AgendaMonitor> m_monitor;
};

} // namespace tarnwick
