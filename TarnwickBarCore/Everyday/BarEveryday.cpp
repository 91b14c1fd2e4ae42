/*
 * Holds the state the everyday modules show, runs one engine for each wanted module and keeps the
 * time they are drawn by. setWanted() starts and stops the engines, which write through update();
 * it publishes only when the state really differs. One timer aims at the next moment something
 * shown changes, and a second one ticks while seconds are needed. Notices of a new day, a set
 * clock or a new zone reach the engines through dayChanged(), as the first timer does. stop() is
 * final: later calls of setWanted() do nothing.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <TarnwickBarCore/Everyday/BarEverydayClockTicks.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Time/TimeZoneChangeWatch.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Told at every local midnight; a set clock or a new zone moves the next one.
class MidnightNotice
{
public:
    // The clock is held by reference and must outlive the notice.
    MidnightNotice(const Clock &clock, std::function<void()> handler)
        : m_clock(clock)
        , m_handler(std::move(handler))
    {
    }

    // Cancels the pending timer first, so arming again moves the awaited midnight and does not add
    // a second one. The timer holds the notice weakly, which is why the owner is passed in.
    void arm(const std::shared_ptr<MidnightNotice> &self)
    {
        if (m_pending)
            m_pending->cancel();
        const IcuCalendar calendar;
        const Date now = m_clock.now();
        // Taken from the calendar and not as a fixed 24 hours, since a day can be an hour shorter
        // or longer. At 23:59:30 the wait is 30 seconds.
        const Date midnight = calendar.dayInterval(now).end;
        std::weak_ptr<MidnightNotice> weak = self;
        m_pending = Queue::main().asyncAfter(midnight.secondsSince(now), [weak] {
            if (const auto notice = weak.lock()) {
                notice->m_handler();
                notice->arm(notice);
            }
        });
    }

    void cancel()
    {
        if (m_pending)
            m_pending->cancel();
    }

private:
    const Clock &m_clock;
    std::function<void()> m_handler;
    WorkItemHandle m_pending;
};

BarEveryday::NoticeSource midnightNotices(const Clock &clock)
{
    return [&clock](std::function<void()> handler) {
        auto notice = std::make_shared<MidnightNotice>(clock, std::move(handler));
        notice->arm(notice);
        std::weak_ptr<MidnightNotice> weak = notice;
        const auto rearm = [weak] {
            if (const auto alive = weak.lock())
                alive->arm(alive);
        };
        std::vector<Subscription> parts;
        parts.push_back(ClockChangeWatch::shared().subscribe(rearm));
        parts.push_back(TimeZoneChangeWatch::shared().subscribe(rearm));
        // This closure is what keeps the notice alive once the function returns; the timer and
        // rearm hold it only weakly.
        parts.push_back(Subscription([notice] { notice->cancel(); }));
        return joinedSubscription(std::move(parts));
    };
}

bool isRunning(const BarEverydayState &state)
{
    return state.stopwatch && state.stopwatch->isRunning();
}

} // namespace

std::shared_ptr<BarEveryday> BarEveryday::make(Setup setup)
{
    // The hub needs a shared owner, because addModules() and updatePlace() hand out
    // shared_from_this().
    return std::shared_ptr<BarEveryday>(new BarEveryday(std::move(setup)));
}

std::shared_ptr<BarEveryday> BarEveryday::makeForThisMachine(EngineMaker makeEngine)
{
    Setup setup;
    setup.makeEngine = std::move(makeEngine);
    setup.activity = &TarnwickActivity::shared();
    setup.notices = {
        midnightNotices(Clock::system()),
        [](std::function<void()> handler) {
            return ClockChangeWatch::shared().subscribe(std::move(handler));
        },
        [](std::function<void()> handler) {
            return TimeZoneChangeWatch::shared().subscribe(std::move(handler));
        },
    };
    return make(std::move(setup));
}

std::shared_ptr<BarEveryday> BarEveryday::of(const std::shared_ptr<BarEverydayFeeding> &feed)
{
    return std::dynamic_pointer_cast<BarEveryday>(feed);
}

BarEveryday::BarEveryday(Setup setup)
    : m_setup(std::move(setup))
    , m_ticked(m_setup.clock->now())
    , m_place(m_setup.place)
{
}

BarEveryday::~BarEveryday()
{
    if (m_clockTimer)
        m_clockTimer->cancel();
    if (m_secondTimer && m_secondTimer->first)
        m_secondTimer->first->cancel();
}

const std::vector<BarModuleID> &BarEveryday::modules()
{
    static const std::vector<BarModuleID> everyday { BarModuleID::deviceBatteries,
        BarModuleID::eject, BarModuleID::appearance, BarModuleID::date, BarModuleID::weather,
        BarModuleID::sunMoon, BarModuleID::notes, BarModuleID::todos, BarModuleID::reminders,
        BarModuleID::countdown, BarModuleID::stopwatch, BarModuleID::shelf, BarModuleID::colours };
    return everyday;
}

bool BarEveryday::isEveryday(BarModuleID id)
{
    return std::ranges::find(modules(), id) != modules().end();
}

bool BarEveryday::isPlaceModule(BarModuleID id)
{
    return id == BarModuleID::weather || id == BarModuleID::sunMoon;
}

// While one of these is wanted, updateDayObservers() keeps the three notices subscribed. Both
// place modules have to be among them, since dayNoticeArrived() is also what refreshes the place.
bool BarEveryday::isDayModule(BarModuleID id)
{
    return id == BarModuleID::date || id == BarModuleID::countdown || id == BarModuleID::reminders
        || id == BarModuleID::sunMoon || id == BarModuleID::weather;
}

// date and sunMoon have no case here. The place, which weather and sunMoon share, is reset in
// updatePlace() once neither is wanted.
void BarEveryday::clearState(BarEverydayState &state, BarModuleID id)
{
    switch (id) {
    case BarModuleID::deviceBatteries:
        state.devices.clear();
        state.devicesRead = false;
        break;
    case BarModuleID::eject:
        state.drives.clear();
        state.ejecting.clear();
        state.refused.clear();
        break;
    case BarModuleID::appearance:
        state.appearanceDenied = false;
        break;
    case BarModuleID::weather:
        state.weather.reset();
        state.weatherStatus = BarWeatherStatus::waiting;
        break;
    case BarModuleID::notes:
        state.notes.clear();
        state.noteID.reset();
        break;
    case BarModuleID::todos:
        state.todoList.reset();
        break;
    case BarModuleID::reminders:
        state.reminders.clear();
        state.remindersAccess = AgendaAccess::unknown;
        break;
    case BarModuleID::countdown:
        state.countdowns.clear();
        break;
    case BarModuleID::stopwatch:
        state.stopwatch.reset();
        break;
    case BarModuleID::shelf:
        state.shelf.clear();
        break;
    case BarModuleID::colours:
        state.colours.clear();
        break;
    default:
        break;
    }
}

void BarEveryday::setWanted(const std::set<BarModuleID> &wanted, const BarEverydayOptions &options)
{
    if (m_stopped)
        return;
    std::set<BarModuleID> next;
    std::ranges::copy_if(wanted, std::inserter(next, next.end()), isEveryday);
    const bool optionsDiffer = options != m_options;
    m_options = options;

    // Going from {date, notes} to {date, weather} gives removed {notes} and added {weather}, while
    // date keeps its running engine. Both inputs must be sorted for set_difference, which std::set
    // ensures.
    std::set<BarModuleID> removed;
    std::ranges::set_difference(m_wanted, next, std::inserter(removed, removed.end()));
    std::set<BarModuleID> added;
    std::ranges::set_difference(next, m_wanted, std::inserter(added, added.end()));
    removeModules(removed);
    // Replaced before the new engines start, because start() may call update(), whose
    // refreshClock() plans by m_wanted.
    m_wanted = next;
    addModules(added);
    updatePlace();
    if (optionsDiffer) {
        for (const auto &[id, engine] : m_engines) {
            // Engines just added are left out: m_options already held the new options when they
            // started.
            if (!added.contains(id))
                engine->optionsChanged(m_options);
        }
    }
    updateDayObservers();
    // Needed even if no state changed, since the set of wanted modules alone can move the next
    // change.
    refreshClock();
}

void BarEveryday::removeModules(const std::set<BarModuleID> &removed)
{
    for (const BarModuleID id : removed) {
        if (const auto it = m_engines.find(id); it != m_engines.end()) {
            // This copy keeps the engine alive until its entry is gone from the map.
            const auto engine = it->second;
            engine->stop();
            m_engines.erase(id);
        }
        update([id](BarEverydayState &state) { clearState(state, id); });
    }
}

void BarEveryday::addModules(const std::set<BarModuleID> &added)
{
    std::vector<BarModuleID> order(added.begin(), added.end());
    // Sorting by name makes the start order independent of the order of the enum's values.
    std::ranges::sort(order, {}, [](BarModuleID id) { return toString(id); });
    for (const BarModuleID id : order) {
        auto engine = m_setup.makeEngine ? m_setup.makeEngine(id) : nullptr;
        // Gives a module without an engine an entry too, so each wanted module has one in
        // m_engines.
        if (!engine)
            engine = std::make_shared<BarClockOnlyEngine>();
        m_engines[id] = engine;
        engine->start(shared_from_this());
    }
}

void BarEveryday::updatePlace()
{
    if (wantsAny(isPlaceModule)) {
        m_place.update(m_options.place, shared_from_this(), false);
        return;
    }
    m_place.stop();
    update([](BarEverydayState &state) {
        state.place.reset();
        state.placeStatus = BarPlaceStatus::known;
    });
}

bool BarEveryday::wantsAny(bool (*belongs)(BarModuleID)) const
{
    return std::ranges::any_of(m_wanted, belongs);
}

void BarEveryday::setSaveOptions(SaveOptions save)
{
    m_saveOptions = std::move(save);
}

void BarEveryday::saveOptions(const OptionsChange &change) const
{
    if (!m_saveOptions)
        return;
    // Works on a copy and leaves m_options alone; the change takes effect here once the saved
    // options come back through setWanted().
    BarEverydayOptions changed = m_options;
    change(changed);
    m_saveOptions(changed);
}

void BarEveryday::stop()
{
    // Set first, because an engine being stopped may still call update(), and refreshClock() must
    // not arm a timer again.
    m_stopped = true;
    for (const auto &[id, engine] : m_engines)
        engine->stop();
    m_engines.clear();
    m_wanted.clear();
    m_place.stop();
    dropClockTimer();
    if (m_secondTimer && m_secondTimer->first)
        m_secondTimer->first->cancel();
    m_secondTimer.reset();
    m_dayObservers.clear();
}

void BarEveryday::update(const Change &change)
{
    // The change runs on a copy, so the result can be compared with the current state and an equal
    // one dropped without telling subscribers.
    BarEverydayState changed = m_state.value();
    change(changed);
    if (changed == m_state.value())
        return;
    // Both old values are read before set() replaces the state they come from.
    const bool wasRunning = isRunning(m_state.value());
    const auto oldPlace = m_state.value().place;
    ++m_stateRevision;
    m_state.set(std::move(changed));
    // Of all the fields, only these two plan the timers anew from here; setWanted() and
    // dayChanged() do so whatever changed.
    if (m_state.value().place != oldPlace || isRunning(m_state.value()) != wasRunning)
        refreshClock();
}

void BarEveryday::updateDayObservers()
{
    if (!wantsAny(isDayModule)) {
        m_dayObservers.clear();
        return;
    }
    // Already subscribed, so a further setWanted() does not subscribe again.
    if (!m_dayObservers.empty())
        return;
    std::weak_ptr<BarEveryday> weak = weak_from_this();
    const auto handler = [weak] {
        if (const auto hub = weak.lock())
            hub->dayNoticeArrived();
    };
    for (const NoticeSource &source : { m_setup.notices.calendarDayChanged,
             m_setup.notices.systemClockChanged, m_setup.notices.systemTimeZoneChanged }) {
        // A missing source still adds an empty Subscription, so the list is not empty afterwards
        // and the check above holds.
        m_dayObservers.push_back(source ? source(handler) : Subscription());
    }
}

void BarEveryday::dayNoticeArrived()
{
    // Only the outside notices come this way. The clock timer goes straight to dayChanged(), so
    // its firing does not refresh the place.
    if (wantsAny(isPlaceModule) && !m_stopped)
        m_place.update(m_options.place, shared_from_this(), true);
    dayChanged();
}

void BarEveryday::dayChanged()
{
    if (m_stopped)
        return;
    for (const auto &[id, engine] : m_engines)
        engine->dayChanged();
    // Set after the engines were told, so whatever they changed at once is in the state before the
    // tick goes out.
    m_ticked.set(now());
    refreshClock();
}

void BarEveryday::refreshClock()
{
    if (m_stopped)
        return;
    const Date current = now();
    const auto next
        = BarEverydayTicks::nextChange(m_wanted, m_state.value(), current, m_setup.calendar());
    // A timer already aimed at the same moment is left running, so repeated calls do not restart
    // it.
    if (next != m_clockFireDate) {
        dropClockTimer();
        m_clockFireDate = next;
        if (next)
            armClockTimer(*next, current);
    }
    refreshSecondTimer(current);
}

void BarEveryday::dropClockTimer()
{
    if (m_clockTimer)
        m_clockTimer->cancel();
    m_clockTimer.reset();
}

void BarEveryday::armClockTimer(Date next, Date now)
{
    // A moment that is past or very near is put off to minimumClockDelay from now, which keeps the
    // timer from firing again and again without pause.
    const Date fireDate = std::max(next, now.adding(minimumClockDelay));
    std::weak_ptr<BarEveryday> weak = weak_from_this();
    m_clockTimer = Queue::main().asyncAfter(fireDate.secondsSince(now), [weak] {
        if (const auto hub = weak.lock())
            hub->clockTimerFired();
    });
}

void BarEveryday::clockTimerFired()
{
    // Forgotten before dayChanged() plans again: if the same moment came back as the next one,
    // refreshClock() would take it for armed and start no timer.
    m_clockFireDate.reset();
    m_clockTimer.reset();
    dayChanged();
}

void BarEveryday::refreshSecondTimer(Date now)
{
    const bool needed = BarEverydayTicks::needsSeconds(m_wanted, m_state.value());
    if (!needed) {
        if (m_secondTimer) {
            if (m_secondTimer->first)
                m_secondTimer->first->cancel();
            m_secondTimer.reset();
            // One last tick as the seconds stop, so the time shown is that of this moment and not
            // of the last whole second.
            m_ticked.set(now);
        }
        return;
    }
    if (m_secondTimer)
        return;
    std::weak_ptr<BarEveryday> weak = weak_from_this();
    const auto tick = [weak] {
        if (const auto hub = weak.lock())
            hub->secondTicked();
    };
    m_secondTimer.emplace();
    // Works in two stages: a single wait up to the next whole second of the anchor, then a
    // repeating timer from there, so the ticks keep step with the stopwatch.
    m_secondTimer->first = Queue::main().asyncAfter(firstSecondTick(now).secondsSince(now), [weak, tick] {
        const auto hub = weak.lock();
        // The timer may have been dropped since this was queued, and then nothing may be started.
        if (!hub || !hub->m_secondTimer)
            return;
        hub->m_secondTimer->first.reset();
        hub->m_secondTimer->repeating
            = std::make_unique<RepeatingTimer>(secondInterval, secondTolerance, tick);
        // The moment waited for is itself a whole second, so it ticks too.
        tick();
    });
}

// The first moment after now that lies a whole number of seconds after the anchor, the moment
// just after the stopwatch's shown time reaches a whole second.
Date BarEveryday::firstSecondTick(Date now) const
{
    const auto &stopwatch = m_state.value().stopwatch;
    const Date anchor = stopwatch ? stopwatch->tickOrigin(secondInterval).value_or(now) : now;
    // An anchor still ahead is itself the first whole second to wait for.
    if (anchor > now)
        return anchor;
    const double since = now.secondsSince(anchor);
    // With the anchor 12.25 s back, the fraction is 0.25 and the tick comes 0.75 s from now.
    // Exactly on a whole second the wait is 1 and not 0, so the result stays after now; without a
    // stopwatch the anchor is now and the wait is also 1.
    return now.adding(1 - (since - std::floor(since)));
}

void BarEveryday::secondTicked()
{
    // With no activity source each tick counts. Otherwise ticks are skipped while it is not
    // active, though the timer runs on, and the next active tick brings the time up to date.
    if (!m_setup.activity || m_setup.activity->isActive())
        m_ticked.set(now());
}

Subscription BarEveryday::subscribeToState(Published<BarEverydayState>::Handler handler)
{
    return m_state.subscribe(std::move(handler));
}

Subscription BarEveryday::subscribeToTicked(Published<Date>::Handler handler)
{
    return m_ticked.subscribe(std::move(handler));
}

} // namespace tarnwick
