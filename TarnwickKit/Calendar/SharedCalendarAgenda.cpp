/*
 * Supplies the events of the coming days through an AgendaMonitor and adds the actions around
 * them: asking for access, showing an event in the calendar program and joining its call.
 * Subscriptions other than the clock offset's, and demands, go straight to the monitor; the demo
 * list and the clock offset are kept here. While a demo list is set, asking for access, opening an
 * event and joining a call do nothing. The desktop is reached through the functions in Workspace,
 * so make() can be given others. CalendarAgendaDemand turns a view's visible and active states
 * into one demand key.
 */
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>

#include <TarnwickKit/Foundation/PercentEncoding.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>

namespace tarnwick {

namespace {

constexpr std::string_view viewKeyPrefix = "view.";

// The store's event identifiers read "calendar:event" and, for one occurrence of a repeating
// event, ":occurrence" after that; the occurrence's own id puts its item before an "@".
struct EventParts
{
    std::string calendar;
    std::string event;
    std::optional<std::string> occurrence;
};

std::optional<EventParts> partsOf(const AgendaEvent &event)
{
    // With the id "cal:ev@1" and the identifier "cal:ev:r5" the item is "cal:ev", which gives the
    // calendar "cal", the event "ev" and the occurrence "r5". An id without "@" is used whole.
    const std::string item = event.id.substr(0, event.id.rfind('@'));
    const auto separator = item.find(':');
    if (!event.eventIdentifier || separator == std::string::npos)
        return std::nullopt;
    const std::string &identifier = *event.eventIdentifier;
    // The colon is part of the comparison so that "cal:ev2" does not pass as an occurrence of
    // "cal:ev".
    if (identifier != item && !identifier.starts_with(item + ':'))
        return std::nullopt;
    EventParts parts { item.substr(0, separator), item.substr(separator + 1), std::nullopt };
    if (identifier.size() > item.size() + 1)
        parts.occurrence = identifier.substr(item.size() + 1);
    return parts;
}

std::string evolutionAddress(const EventParts &parts)
{
    // Each part is encoded before it is joined, since a raw "&" or "=" in an identifier would be
    // read as a parameter boundary.
    const auto encoded = [](std::string_view text) {
        return PercentEncoding::encoded(text, PercentEncoding::unreservedMarks);
    };
    std::string address
        = "calendar:///?source-uid=" + encoded(parts.calendar) + "&comp-uid=" + encoded(parts.event);
    if (parts.occurrence)
        address += "&comp-rid=" + encoded(*parts.occurrence);
    return address;
}

// What the calendar programs that can show one event are told: GNOME Calendar takes the
// identifier it gives events itself, which is the store's; Evolution an address naming the
// calendar, the event and the occurrence. None for other programs.
std::optional<std::vector<std::string>> showingArguments(
    std::string_view application, const AgendaEvent &event)
{
    // This comes first for GNOME Calendar too: partsOf() succeeds only when the event has an
    // identifier, which the dereference below relies on.
    const auto parts = partsOf(event);
    if (!parts)
        return std::nullopt;
    if (application == "org.gnome.Calendar")
        return std::vector<std::string> { "--uuid", *event.eventIdentifier };
    if (application == "org.gnome.Evolution")
        return std::vector<std::string> { evolutionAddress(*parts) };
    return std::nullopt;
}

} // namespace

CalendarAgenda::Workspace CalendarAgenda::Workspace::system()
{
    // The functions are matched to the members by position, so their order must stay that of the
    // declarations in Workspace.
    return Workspace {
        [](std::string url, std::function<void(bool)> completion) {
            DesktopOpener::shared().openAddress(url, std::move(completion));
        },
        [](std::string_view desktopEntry) {
            const auto entry = AppPresence::installedLocation(desktopEntry);
            if (!entry)
                return false;
            DesktopOpener::shared().launchDesktopEntry(*entry);
            // True means that the entry was found and handed over, not that the program has
            // started.
            return true;
        },
        CalendarApplications::forEvents,
        [](const DesktopApplication &application, std::vector<std::string> arguments) {
            const auto executable = CalendarApplications::executableOf(application);
            if (!executable)
                return false;
            DesktopOpener::shared().launchProgram(*executable, std::move(arguments));
            return true;
        },
    };
}

CalendarAgenda &CalendarAgenda::shared()
{
    // Never released: queued reads and callbacks may still refer to it while the process ends.
    static const auto *const agenda = new std::shared_ptr<CalendarAgenda>(
        make(AgendaMonitorEnvironment::system(std::string(queueLabel)), Workspace::system()));
    return **agenda;
}

std::shared_ptr<CalendarAgenda> CalendarAgenda::make(
    AgendaMonitorEnvironment environment, Workspace workspace)
{
    // The constructor is private, so std::make_shared cannot reach it. The shared_ptr is required:
    // without one, weak_from_this() in requestAccess() would be empty and the answer would be
    // dropped.
    return std::shared_ptr<CalendarAgenda>(
        new CalendarAgenda(std::move(environment), std::move(workspace)));
}

CalendarAgenda::CalendarAgenda(AgendaMonitorEnvironment environment, Workspace workspace)
    : m_monitor(AgendaMonitor::make(std::move(environment),
        [](Date now, const IcuCalendar &calendar) -> std::optional<DateInterval> {
            // The window starts at midnight rather than now, so it takes in today's earlier
            // events. The end is counted in calendar days, as a day with a clock change does not
            // last 24 hours. No window results when the calendar cannot work out the end.
            const Date today = calendar.startOfDay(now);
            const auto end = calendar.adding(CalendarUnit::day, dayCount, today);
            return end ? std::optional(DateInterval { today, *end }) : std::nullopt;
        }))
    , m_workspace(std::move(workspace))
{
}

Subscription CalendarAgenda::subscribeToAccess(Published<AgendaAccess>::Handler handler)
{
    return m_monitor->subscribeToAccess(std::move(handler));
}

Subscription CalendarAgenda::subscribeToEvents(Published<std::vector<AgendaEvent>>::Handler handler)
{
    return m_monitor->subscribeToEvents(std::move(handler));
}

Subscription CalendarAgenda::subscribeToIsCut(Published<bool>::Handler handler)
{
    return m_monitor->subscribeToIsCut(std::move(handler));
}

Subscription CalendarAgenda::subscribeToHasRead(Published<bool>::Handler handler)
{
    return m_monitor->subscribeToHasRead(std::move(handler));
}

Subscription CalendarAgenda::subscribeToIsRunning(Published<bool>::Handler handler)
{
    return m_monitor->subscribeToIsRunning(std::move(handler));
}

Subscription CalendarAgenda::subscribeToDemoClockOffset(Published<double>::Handler handler)
{
    // The handler must be called before it is moved into the subscription; afterwards it would be
    // a moved-from function.
    handler(m_demoClockOffset.value());
    return m_demoClockOffset.subscribe(std::move(handler));
}

void CalendarAgenda::setDemand(const std::string &key, bool wants)
{
    m_monitor->setDemand(key, wants);
}

void CalendarAgenda::requestAccess()
{
    if (isDemo())
        return;
    const auto &environment = m_monitor->environment();
    // The request hops from this queue to the store's answer, back to the queue and then to the
    // main queue, where the agenda is touched. Only a weak reference travels along, so a pending
    // request does not keep the agenda alive; the store and queue are captured on their own
    // because the first steps need them without it.
    environment.queue->async(
        [weak = weak_from_this(), store = environment.store, queue = environment.queue] {
            // The answer itself is ignored: granted or not, the access is asked of the store again
            // below.
            store->requestFullAccess([weak, queue](bool) {
                // Behind any read already queued, so the access published next is the fresh one.
                queue->async([weak] {
                    Queue::main().async([weak] {
                        const auto agenda = weak.lock();
                        if (!agenda)
                            return;
                        agenda->m_monitor->announceAccess(
                            currentAgendaAccess(*agenda->m_monitor->environment().store));
                        agenda->m_monitor->requestRead();
                    });
                });
            });
        });
}

void CalendarAgenda::openPrivacySettings() const
{
    openCalendarApp();
}

void CalendarAgenda::open(const AgendaEvent &event) const
{
    if (isDemo())
        return;
    const auto application = m_workspace.calendarApplication ? m_workspace.calendarApplication() : std::nullopt;
    const auto arguments = application ? showingArguments(application->identifier, event) : std::nullopt;
    // Arguments exist only when an application does, so both dereferences are reached with values
    // set. A program that cannot show one event, a missing function or a failed start all end in
    // opening the program plainly.
    if (!arguments || !m_workspace.runApplication || !m_workspace.runApplication(*application, *arguments))
        openCalendarApp();
}

void CalendarAgenda::openCalendarApp() const
{
    // Does nothing when either function is unset or the desktop has no calendar program; whether
    // the program opened is not reported.
    if (!m_workspace.calendarApplication || !m_workspace.openApplication)
        return;
    if (const auto application = m_workspace.calendarApplication())
        m_workspace.openApplication(application->identifier);
}

void CalendarAgenda::joinCall(const AgendaEvent &event) const
{
    if (isDemo() || !event.call)
        return;
    m_workspace.openURL(event.call->url, nullptr);
}

void CalendarAgenda::setDemo(std::optional<std::vector<AgendaEvent>> demo)
{
    m_demo = std::move(demo);
    // A read under way is discarded before anything is shown, so that its events do not replace
    // what is set below.
    m_monitor->discardReadInFlight();
    m_monitor->setHeld(m_demo.has_value());
    if (m_demo) {
        // A copy is sorted, so demo() still returns the list in the order it was given.
        std::vector<AgendaEvent> events = *m_demo;
        AgendaOrder::sort(events);
        m_monitor->show(AgendaRead { AgendaAccess::granted, std::move(events) }, true);
        return;
    }
    // Leaving demo mode puts the offset back to its default. Entering it does not, so an offset
    // set beforehand applies to the new demo.
    m_demoClockOffset.setIfChanged(KitDefaults::Calendar::agendaDemoClockOffset);
    // Clears the demo events at once, leaving an empty list with the store's real access until the
    // read requested next brings events.
    m_monitor->show(AgendaRead { currentAgendaAccess(*m_monitor->environment().store), {} }, false);
    m_monitor->requestRead();
}

Date CalendarAgenda::clock(Date moment) const
{
    // An offset set outside demo mode is stored but has no effect here until a demo list is set.
    return isDemo() ? moment.adding(m_demoClockOffset.value()) : moment;
}

// The random part gives each instance its own key, so one view withdrawing its demand leaves the
// others' in place.
CalendarAgendaDemand::CalendarAgendaDemand(bool active, std::shared_ptr<CalendarAgenda> agenda)
    : m_active(active)
    , m_agenda(std::move(agenda))
    , m_key(std::string(viewKeyPrefix) + UUID::random().uuidString())
{
}

CalendarAgenda &CalendarAgendaDemand::agenda() const
{
    // The shared agenda is looked up on use, not in the constructor, so creating a demand does not
    // create the agenda.
    return m_agenda ? *m_agenda : CalendarAgenda::shared();
}

void CalendarAgendaDemand::viewAppeared()
{
    // Recorded even when inactive, so that a later setActive(true) can register the key without
    // the view appearing again.
    m_onScreen = true;
    agenda().setDemand(m_key, m_active);
}

void CalendarAgendaDemand::viewDisappeared()
{
    // The active flag is left as it is, so a view that was active registers again when it
    // reappears.
    m_onScreen = false;
    agenda().setDemand(m_key, false);
}

void CalendarAgendaDemand::setActive(bool active)
{
    m_active = active;
    // Off screen this only stores the flag and sends false: after setActive(true) on a hidden
    // view, the demand starts with viewAppeared().
    agenda().setDemand(m_key, m_onScreen && m_active);
}

} // namespace tarnwick
