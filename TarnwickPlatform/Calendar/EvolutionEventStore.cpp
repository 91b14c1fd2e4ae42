#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>

#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

namespace tarnwick {

namespace {

// The service's own query for the objects with an occurrence in the window, so a read never
// carries the whole calendar over the bus.
std::string occurrenceQuery(Date start, Date end)
{
    gchar *from = libecal().isodate_from_time_t(EvolutionComponents::boundedSeconds(start));
    gchar *to = libecal().isodate_from_time_t(EvolutionComponents::boundedSeconds(end, true));
    std::string query = std::string("(occur-in-time-range? (make-time \"") + from
        + "\") (make-time \"" + to + "\"))";
    g_free(from);
    g_free(to);
    return query;
}

void readSource(EvolutionDataServer &server, ESource *source, Date start, Date end,
    GCancellable *cancellable, std::vector<EventStoreEvent> &found)
{
    ECalClient *client = server.client(source, EvolutionSourceKind::calendar, cancellable);
    if (!client)
        return;
    GSList *objects = nullptr;
    if (!libecal().e_cal_client_get_object_list_sync(
            client, occurrenceQuery(start, end).c_str(), &objects, cancellable, nullptr))
        return;
    std::vector<ICalComponent *> components;
    for (GSList *entry = objects; entry; entry = entry->next)
        components.push_back(static_cast<ICalComponent *>(entry->data));
    EvolutionComponents::ExpansionContext context;
    context.sourceUid = EvolutionComponents::validText(libecal().e_source_get_uid(source));
    context.calendar = EvolutionComponents::calendarOf(source, E_SOURCE_EXTENSION_CALENDAR);
    context.userAddresses = server.userAddresses(client, cancellable);
    context.resolveZone = libecal().e_cal_client_tzlookup_cb;
    context.resolveZoneData = client;
    context.local = EvolutionComponents::localZone();
    context.cancellable = cancellable;
    EvolutionComponents::expandOccurrences(components, start, end, context, found);
    g_slist_free_full(objects, g_object_unref);
}

} // namespace

EvolutionEventStore::EvolutionEventStore(std::shared_ptr<EvolutionDataServer> server)
    : m_server(std::move(server))
{
}

EventAuthorizationStatus EvolutionEventStore::authorizationStatus() const
{
    return m_server->isAnswering() ? EventAuthorizationStatus::fullAccess
                                   : EventAuthorizationStatus::restricted;
}

void EvolutionEventStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    completion(authorizationStatus() == EventAuthorizationStatus::fullAccess);
}

std::vector<EventStoreCalendar> EvolutionEventStore::calendars() const
{
    auto listed = m_server->perform([server = m_server.get()](GCancellable *) {
        std::vector<EventStoreCalendar> calendars;
        GList *sources = server->enabledSources(EvolutionSourceKind::calendar);
        for (GList *entry = sources; entry; entry = entry->next)
            calendars.push_back(EvolutionComponents::calendarOf(
                reinterpret_cast<ESource *>(entry->data), E_SOURCE_EXTENSION_CALENDAR));
        g_list_free_full(sources, g_object_unref);
        return calendars;
    });
    return listed.value_or(std::vector<EventStoreCalendar> {});
}

std::vector<EventStoreEvent> EvolutionEventStore::events(Date start, Date end) const
{
    if (!(start < end))
        return {};
    // The work may outlive this call when the time limit passes; the server outlives its thread.
    auto read = m_server->perform([server = m_server.get(), start, end](GCancellable *cancellable) {
        std::vector<EventStoreEvent> found;
        GList *sources = server->enabledSources(EvolutionSourceKind::calendar);
        for (GList *entry = sources; entry && !libecal().g_cancellable_is_cancelled(cancellable);
             entry = entry->next)
            readSource(
                *server, reinterpret_cast<ESource *>(entry->data), start, end, cancellable, found);
        g_list_free_full(sources, g_object_unref);
        return found;
    });
    return read.value_or(std::vector<EventStoreEvent> {});
}

Subscription EvolutionEventStore::observeChanges(std::function<void()> handler)
{
    return m_server->observeChanges(EvolutionSourceKind::calendar, std::move(handler));
}

} // namespace tarnwick
