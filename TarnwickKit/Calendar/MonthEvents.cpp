/*
 * Offers a month view's events by passing each call on to one AgendaMonitor, which holds the
 * values, the subscriptions and the demand keys. What this class adds is the time window to read,
 * worked out by CalendarMonthGrid.
 */
#include <TarnwickKit/Calendar/MonthEvents.h>

#include <TarnwickKit/Day/MonthGrid.h>

namespace tarnwick {

CalendarMonthEvents &CalendarMonthEvents::shared()
{
    // Never released: queued reads and callbacks may still refer to it while the process ends.
    static auto *const monitor
        = new CalendarMonthEvents(AgendaMonitorEnvironment::system(std::string(queueLabel)));
    return *monitor;
}

CalendarMonthEvents::CalendarMonthEvents(AgendaMonitorEnvironment environment)
    : m_monitor(AgendaMonitor::make(std::move(environment),
        [](Date now, const IcuCalendar &calendar) -> std::optional<DateInterval> {
            // The window comes from the `now` and calendar passed in, not from the time of
            // construction, so a long-lived instance can follow a change of month. An empty result
            // from the grid is passed on unchanged.
            return CalendarMonthGrid::eventWindow(now, monthCount, calendar);
        }))
{
}

Subscription CalendarMonthEvents::subscribeToAccess(Published<AgendaAccess>::Handler handler)
{
    return m_monitor->subscribeToAccess(std::move(handler));
}

Subscription CalendarMonthEvents::subscribeToEvents(
    Published<std::vector<AgendaEvent>>::Handler handler)
{
    return m_monitor->subscribeToEvents(std::move(handler));
}

Subscription CalendarMonthEvents::subscribeToHasRead(Published<bool>::Handler handler)
{
    return m_monitor->subscribeToHasRead(std::move(handler));
}

Subscription CalendarMonthEvents::subscribeToIsRunning(Published<bool>::Handler handler)
{
    return m_monitor->subscribeToIsRunning(std::move(handler));
}

void CalendarMonthEvents::setDemand(const std::string &key, bool wants)
{
    m_monitor->setDemand(key, wants);
}

} // namespace tarnwick
