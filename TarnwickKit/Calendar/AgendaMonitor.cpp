/*
 * Keeps a published copy of the calendar's events for as long as someone asks for it. setDemand
 * starts and stops the monitor; while it runs, a change of the store or machine, midnight or a
 * retry leads to requestRead. That reads on the environment's queue and returns to the main queue,
 * where finishRead checks the result and apply publishes it. A generation number tells a current
 * result from one that stop or discardReadInFlight has overtaken. No lock guards the state, so
 * callers must be on the main queue too.
 */
#include <TarnwickKit/Calendar/AgendaMonitor.h>

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Power/LoginSession.h>
#include <TarnwickPlatform/Time/TimeZoneChangeWatch.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Only the user's own answer counts; an event that other people declined stays, as does one
// without attendees.
bool userDeclined(const EventStoreEvent &event)
{
    return std::any_of(
        event.attendees.begin(), event.attendees.end(), [](const EventStoreParticipant &person) {
            return person.isCurrentUser && person.participantStatus == ParticipantStatus::declined;
        });
}

// Waking, a set clock and a new time zone all move what "today" and "now" mean for the calendar.
std::vector<Subscription> observeThisMachine(std::function<void()> handler)
{
    std::vector<Subscription> tokens;
    tokens.push_back(ClockChangeWatch::shared().subscribe(handler));
    tokens.push_back(TimeZoneChangeWatch::shared().subscribe(handler));
    // Without a login session the clock and the time zone are still watched, only waking goes
    // unnoticed.
    if (const auto session = LoginSession::system()) {
        tokens.push_back(session->observe([handler](LoginSessionChange change) {
            // A sleep change with the value false is the waking; going to sleep needs no new read.
            if (change.kind == LoginSessionChange::Kind::sleep && !change.value)
                handler();
        }));
    }
    return tokens;
}

// The user's calendar in the host's time zone as it is now, so a changed zone applies at once.
IcuCalendar currentCalendar()
{
    IcuCalendar::Setup setup;
    setup.timeZone = DayStamp::gregorian().timeZone();
    return IcuCalendar(std::move(setup));
}

} // namespace

AgendaMonitorEnvironment AgendaMonitorEnvironment::system(std::string queueLabel)
{
    return AgendaMonitorEnvironment {
        EventStore::system(),
        std::make_shared<SerialQueue>(std::move(queueLabel)),
        observeThisMachine,
        currentCalendar,
        &Clock::system(),
    };
}

namespace AgendaStoreRead {

AgendaRead read(const EventStore &store, const std::optional<DateInterval> &window)
{
    const AgendaAccess access = agendaAccessFor(store.authorizationStatus());
    // Not marked as failed: apply then publishes the empty list and plans no retry, so events
    // disappear once access is withdrawn.
    if (access != AgendaAccess::granted || !window)
        return AgendaRead { access, {} };
    const EventStoreEvents read = store.events(window->start, window->end);
    if (read.failed)
        return AgendaRead { access, {}, true };
    AgendaRead result { access, {} };
    result.cut = read.cut;
    for (const auto &event : read.events) {
        if (event.status == EventStatus::canceled || userDeclined(event))
            continue;
        // Events without a start or an end give no value and are left out.
        if (auto agendaEvent = AgendaEvent::from(event))
            result.events.push_back(std::move(*agendaEvent));
    }
    AgendaOrder::sort(result.events);
    return result;
}

} // namespace AgendaStoreRead

std::shared_ptr<AgendaMonitor> AgendaMonitor::make(
    AgendaMonitorEnvironment environment, Window window)
{
    // Must be owned by a shared_ptr: the queued callbacks use weak_from_this, which would
    // otherwise be empty and make them do nothing.
    return std::shared_ptr<AgendaMonitor>(
        new AgendaMonitor(std::move(environment), std::move(window)));
}

// Asks only for the access; events wait for the first demand. m_access is computed from
// m_environment, which must therefore be declared before it and hold a store.
AgendaMonitor::AgendaMonitor(AgendaMonitorEnvironment environment, Window window)
    : m_environment(std::move(environment))
    , m_window(std::move(window))
    , m_access(currentAgendaAccess(*m_environment.store))
{
}

// Wraps a method for timers and observers without keeping the monitor alive; once it is gone, the
// call does nothing.
std::function<void()> AgendaMonitor::weakly(void (AgendaMonitor::*action)())
{
    return [weak = weak_from_this(), action] {
        if (const auto monitor = weak.lock())
            ((*monitor).*action)();
    };
}

namespace {

template<typename T>
Subscription subscribeWithCurrent(Published<T> &property, typename Published<T>::Handler handler)
{
    // The handler runs at once with the present value, before it is subscribed, so a change it
    // makes to the property in this first call is not reported back to it.
    handler(property.value());
    return property.subscribe(std::move(handler));
}

} // namespace

Subscription AgendaMonitor::subscribeToAccess(Published<AgendaAccess>::Handler handler)
{
    return subscribeWithCurrent(m_access, std::move(handler));
}

Subscription AgendaMonitor::subscribeToEvents(Published<std::vector<AgendaEvent>>::Handler handler)
{
    return subscribeWithCurrent(m_events, std::move(handler));
}

Subscription AgendaMonitor::subscribeToIsCut(Published<bool>::Handler handler)
{
    return subscribeWithCurrent(m_isCut, std::move(handler));
}

Subscription AgendaMonitor::subscribeToHasRead(Published<bool>::Handler handler)
{
    return subscribeWithCurrent(m_hasRead, std::move(handler));
}

Subscription AgendaMonitor::subscribeToIsRunning(Published<bool>::Handler handler)
{
    return subscribeWithCurrent(m_isRunning, std::move(handler));
}

// Publishes a given result without asking the store. While the monitor runs, a read in flight
// still replaces it unless discardReadInFlight is called.
void AgendaMonitor::show(AgendaRead read, bool hasRead)
{
    m_access.setIfChanged(read.access);
    m_events.setIfChanged(std::move(read.events));
    m_isCut.setIfChanged(read.cut);
    m_hasRead.setIfChanged(hasRead);
}

void AgendaMonitor::setDemand(const std::string &key, bool wants)
{
    // Taken before the set below changes it, to recognise the step from no demand to the first and
    // from the last to none.
    const bool hadDemands = !m_demands.keys().empty();
    const bool hasDemands = m_demands.set(key, wants);
    if (hasDemands) {
        // A demand that returns within the stop delay keeps the monitor running, with its
        // observers and events as they are.
        if (m_pendingStop) {
            m_pendingStop->cancel();
            m_pendingStop.reset();
        }
        // When the monitor was only waiting to stop, its observers have kept the events current.
        // Access is the exception: it may have been granted in the meantime, so without it the
        // store is asked again.
        if (!m_isRunning.value())
            start();
        else if (!hadDemands && m_access.value() != AgendaAccess::granted)
            requestRead();
        return;
    }
    // Withdrawing a demand when there was none does not push a planned stop further away.
    if (hadDemands)
        scheduleStop();
}

void AgendaMonitor::scheduleStop()
{
    if (m_pendingStop)
        m_pendingStop->cancel();
    m_pendingStop = Queue::main().asyncAfter(stopDelay, [weak = weak_from_this()] {
        const auto monitor = weak.lock();
        // The demands are looked at again when the delay is over, since one may have come back
        // since the stop was planned.
        if (!monitor || !monitor->m_demands.keys().empty())
            return;
        monitor->m_pendingStop.reset();
        monitor->stop();
    });
}

void AgendaMonitor::start()
{
    if (m_isRunning.value())
        return;
    // Must come before requestRead, which returns at once while the monitor is not running.
    m_isRunning.set(true);
    const auto readAgain = weakly(&AgendaMonitor::requestRead);
    m_observers = m_environment.observeSystemChanges(readAgain);
    m_observers.push_back(m_environment.store->observeChanges(readAgain));
    requestRead();
}

void AgendaMonitor::stop()
{
    if (!m_isRunning.value())
        return;
    m_isRunning.set(false);
    // Makes finishRead reject a read that is still under way. The events published last are not
    // cleared.
    ++m_generation;
    m_observers.clear();
    for (auto *timer : { &m_midnightTimer, &m_retryTimer }) {
        if (*timer) {
            (*timer)->cancel();
            timer->reset();
        }
    }
    m_retryDelay = firstRetryDelay;
    // The rejected read will not clear these itself. Left set, m_reading would make requestRead
    // after the next start wait for a result that is never accepted.
    m_reading = false;
    m_readAgain = false;
}

void AgendaMonitor::requestRead()
{
    if (!m_isRunning.value() || m_held)
        return;
    // Requests during a read are merged: five store changes in that time lead to one further read,
    // which finishRead starts.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const std::int64_t generation = m_generation;
    // The window is worked out here, from the present time and zone, and passed along by value;
    // the work on the queue touches the store but not the monitor.
    const auto window = m_window(m_environment.clock->now(), m_environment.calendar());
    m_environment.queue->async(
        [weak = weak_from_this(), generation, window, store = m_environment.store] {
            AgendaRead result = AgendaStoreRead::read(*store, window);
            Queue::main().async([weak, generation, result = std::move(result)]() mutable {
                if (const auto monitor = weak.lock())
                    monitor->finishRead(std::move(result), generation);
            });
        });
}

void AgendaMonitor::discardReadInFlight()
{
    // Clears m_reading as well, so a new read can start at once instead of waiting for the
    // discarded one. Unlike stop, this leaves timers and observers in place.
    ++m_generation;
    m_reading = false;
}

void AgendaMonitor::finishRead(AgendaRead result, std::int64_t generation)
{
    // Must come before m_reading is cleared: an overtaken result may arrive while a newer read is
    // under way, and the flag then belongs to that one.
    if (!m_isRunning.value() || generation != m_generation)
        return;
    // Cleared before apply and requestRead, because a request made while it is set would only be
    // noted.
    m_reading = false;
    apply(std::move(result));
    if (m_readAgain) {
        m_readAgain = false;
        requestRead();
    }
}

void AgendaMonitor::apply(AgendaRead result)
{
    // Published even after a failed read, as the permission is known without the events.
    m_access.setIfChanged(result.access);
    if (result.failed) {
        // The events last read stay: a store that did not answer says nothing of the calendar.
        scheduleRetry();
        armMidnightTimer();
        return;
    }
    m_retryDelay = firstRetryDelay;
    m_events.setIfChanged(std::move(result.events));
    m_isCut.setIfChanged(result.cut);
    // Set after the events and the cut flag, so a subscriber that waits for the first read finds
    // both in place.
    if (!m_hasRead.value())
        m_hasRead.set(true);
    armMidnightTimer();
}

void AgendaMonitor::scheduleRetry()
{
    if (m_retryTimer)
        m_retryTimer->cancel();
    m_retryTimer = Queue::main().asyncAfter(m_retryDelay, weakly(&AgendaMonitor::requestRead));
    // Doubled after use: with a first delay d the waits are d, 2d, 4d and so on up to the longest,
    // until a read succeeds or the monitor stops.
    m_retryDelay = std::min(m_retryDelay * 2, longestRetryDelay);
}

void AgendaMonitor::armMidnightTimer()
{
    if (m_midnightTimer)
        m_midnightTimer->cancel();
    const IcuCalendar calendar = m_environment.calendar();
    const Date now = m_environment.clock->now();
    // Adds a calendar day, not 86400 seconds, as a day on which the clocks change is shorter or
    // longer.
    const auto midnight = calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(now));
    if (!midnight)
        return;
    // At 23:59:30 this is 30 seconds plus midnightDelay. The read it triggers ends in apply, which
    // arms the timer for the following midnight.
    const double delay = midnight->adding(midnightDelay).secondsSince(now);
    m_midnightTimer = Queue::main().asyncAfter(delay, weakly(&AgendaMonitor::requestRead));
}

} // namespace tarnwick
