#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>

#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <syslog.h>

namespace tarnwick {

namespace {

// The service's own query for the events that do not repeat with an occurrence in the window, so
// a read never carries the whole calendar over the bus. Repeating events are never asked of the
// service by window: it would walk their rules itself, with no bound, and a rule from centuries
// back (with an occurrence lasting as long) takes it minutes.
std::string singleEventQuery(Date start, Date end)
{
    using EvolutionComponents::serviceQueryMargin;
    gchar *from = libecal().isodate_from_time_t(
        EvolutionComponents::boundedSeconds(start.adding(-serviceQueryMargin)));
    gchar *to = libecal().isodate_from_time_t(
        EvolutionComponents::boundedSeconds(end.adding(serviceQueryMargin), true));
    std::string query = std::string("(and (not (has-recurrences?)) (occur-in-time-range? (make-time \"")
        + from + "\") (make-time \"" + to + "\")))";
    g_free(from);
    g_free(to);
    return query;
}

constexpr const char *repeatingEventQuery = "(has-recurrences?)";

// Every object of the events with these uids: their masters and every moved occurrence.
std::string uidQuery(const std::set<std::string> &uids)
{
    GString *query = g_string_new("(or");
    for (const auto &uid : uids) {
        g_string_append(query, " (uid? ");
        libecal().e_sexp_encode_string(query, uid.c_str());
        g_string_append_c(query, ')');
    }
    g_string_append_c(query, ')');
    std::string made(query->str, query->len);
    g_string_free(query, TRUE);
    return made;
}

// The objects the service lists for the query, each with a reference; nothing when it failed, with
// its error.
std::optional<std::vector<ICalComponent *>> listObjects(
    ECalClient *client, const std::string &query, GCancellable *cancellable, GError **error)
{
    GSList *objects = nullptr;
    if (!libecal().e_cal_client_get_object_list_sync(
            client, query.c_str(), &objects, cancellable, error))
        return std::nullopt;
    std::vector<ICalComponent *> components;
    for (GSList *entry = objects; entry; entry = entry->next)
        components.push_back(static_cast<ICalComponent *>(entry->data));
    g_slist_free(objects);
    return components;
}

// What the service last gave for a source's repeating events, with every moved occurrence of
// them, kept while the source's revision stays: they are read again only when it changes.
struct RecurringObjects
{
    std::string revision;
    std::set<std::string> uids;
    std::vector<ICalComponent *> components;

    void replace(std::string newRevision, std::set<std::string> newUids,
        std::vector<ICalComponent *> newComponents)
    {
        std::for_each(components.begin(), components.end(), g_object_unref);
        revision = std::move(newRevision);
        uids = std::move(newUids);
        components = std::move(newComponents);
    }
    RecurringObjects() = default;
    RecurringObjects(const RecurringObjects &) = delete;
    RecurringObjects &operator=(const RecurringObjects &) = delete;
    ~RecurringObjects() { std::for_each(components.begin(), components.end(), g_object_unref); }
};

std::string revisionOf(ECalClient *client, GCancellable *cancellable)
{
    gchar *value = nullptr;
    std::string revision;
    if (libecal().e_client_get_backend_property_sync(reinterpret_cast<EClient *>(client),
            CLIENT_BACKEND_PROPERTY_REVISION, &value, cancellable, nullptr)
        && value)
        revision = value;
    g_free(value);
    return revision;
}

// The window's single events with every repeating event and each of its moved occurrences,
// wherever they were moved to; the repeating ones are walked here, within the read's budget.
std::optional<std::vector<ICalComponent *>> windowObjects(ECalClient *client, Date start,
    Date end, RecurringObjects &kept, GCancellable *cancellable, GError **error)
{
    auto listed = listObjects(client, singleEventQuery(start, end), cancellable, error);
    if (!listed)
        return std::nullopt;
    const std::string revision = revisionOf(client, cancellable);
    if (revision.empty() || revision != kept.revision) {
        auto repeating = listObjects(client, repeatingEventQuery, cancellable, error);
        std::set<std::string> uids;
        if (repeating) {
            for (ICalComponent *component : *repeating)
                uids.insert(EvolutionComponents::validText(libecal().i_cal_component_get_uid(component)));
            std::for_each(repeating->begin(), repeating->end(), g_object_unref);
        }
        auto whole = !repeating ? std::nullopt
            : uids.empty()      ? std::optional { std::vector<ICalComponent *> {} }
                                : listObjects(client, uidQuery(uids), cancellable, error);
        if (!whole) {
            std::for_each(listed->begin(), listed->end(), g_object_unref);
            return std::nullopt;
        }
        kept.replace(revision, std::move(uids), std::move(*whole));
    }
    // A moved occurrence in the window comes with its event's other objects from what was kept.
    std::erase_if(*listed, [&kept](ICalComponent *component) {
        if (!kept.uids.contains(
                EvolutionComponents::validText(libecal().i_cal_component_get_uid(component))))
            return false;
        g_object_unref(component);
        return true;
    });
    // Copies: expanding a far-reaching rule moves its start near the window read.
    for (ICalComponent *component : kept.components)
        listed->push_back(libecal().i_cal_component_clone(component));
    return listed;
}

// A zone lookup through the client that refuses zones libical could not expand in bounded time.
struct TameZones
{
    ECalClient *client;
    std::map<ICalTimezone *, bool> verdicts;
};

ICalTimezone *tameZoneOf(
    const gchar *tzid, gpointer data, GCancellable *cancellable, GError **error)
{
    auto *zones = static_cast<TameZones *>(data);
    ICalTimezone *zone = libecal().e_cal_client_tzlookup_cb(tzid, zones->client, cancellable, error);
    if (!zone)
        return nullptr;
    const auto [verdict, fresh] = zones->verdicts.try_emplace(zone, false);
    if (fresh)
        verdict->second = EvolutionComponents::isTameZone(zone);
    return verdict->second ? zone : nullptr;
}

// One source's objects for the window, with what turning them into events needs.
struct SourceObjects
{
    explicit SourceObjects(ECalClient *client)
        : zones { client, {} }
    {
    }
    SourceObjects(const SourceObjects &) = delete;
    SourceObjects &operator=(const SourceObjects &) = delete;
    ~SourceObjects() { std::for_each(components.begin(), components.end(), g_object_unref); }

    TameZones zones;
    EvolutionComponents::ExpansionContext context;
    std::vector<ICalComponent *> components;
};

// Nothing when the source could not be read, with the service's error: a calendar that did not
// answer is not empty.
std::unique_ptr<SourceObjects> readSource(EvolutionDataServer &server, ESource *source, Date start,
    Date end, GCancellable *cancellable, RecurringObjects &recurring, GError **error)
{
    ECalClient *client = server.client(source, EvolutionSourceKind::calendar, cancellable, error);
    if (!client)
        return nullptr;
    auto components = windowObjects(client, start, end, recurring, cancellable, error);
    if (!components) {
        server.forgetClient(client);
        return nullptr;
    }
    auto read = std::make_unique<SourceObjects>(client);
    read->components = std::move(*components);
    EvolutionComponents::ExpansionContext &context = read->context;
    context.sourceUid = EvolutionComponents::validText(libecal().e_source_get_uid(source));
    context.calendar = EvolutionComponents::calendarOf(source, E_SOURCE_EXTENSION_CALENDAR);
    context.userAddresses = server.userAddresses(client, cancellable);
    context.resolveZone = tameZoneOf;
    context.resolveZoneData = &read->zones;
    context.local = EvolutionComponents::localZone();
    return read;
}

// The occurrences of every source's objects, the repeating events of all the sources sharing
// the read's allowance.
void expandSources(const std::vector<std::unique_ptr<SourceObjects>> &sources, Date start,
    Date end, EvolutionComponents::ExpansionBudget &budget, std::vector<EventStoreEvent> &found)
{
    for (const auto &source : sources)
        budget.seriesLeft += EvolutionComponents::repeatingEventCount(source->components);
    for (const auto &source : sources) {
        source->context.budget = &budget;
        EvolutionComponents::expandOccurrences(source->components, start, end, source->context, found);
    }
}

} // namespace

struct EvolutionEventStore::RecurringBySource : std::map<std::string, RecurringObjects>
{
};

EvolutionEventStore::EvolutionEventStore(std::shared_ptr<EvolutionDataServer> server)
    : m_server(std::move(server))
    , m_recurring(std::make_shared<RecurringBySource>())
{
}


EventAuthorizationStatus EvolutionEventStore::authorizationStatus() const
{
    return CalendarLibraries::load() ? EventAuthorizationStatus::fullAccess
                                     : EventAuthorizationStatus::restricted;
}

CalendarServiceState EvolutionEventStore::serviceState() const
{
    return m_server->isAnswering() ? CalendarServiceState::answering
                                   : CalendarServiceState::notAnswering;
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

EventStoreEvents EvolutionEventStore::events(Date start, Date end) const
{
    if (!(start < end))
        return {};
    // The work may outlive this call when the time limit passes; the server outlives its thread.
    auto read = m_server->perform([server = m_server.get(), recurring = m_recurring, start, end](
                                      GCancellable *cancellable) {
        EventStoreEvents result;
        EvolutionComponents::ExpansionBudget budget;
        std::vector<std::unique_ptr<SourceObjects>> read;
        result.failed = !server->readEachSource(EvolutionSourceKind::calendar, cancellable,
            [&](ESource *source, GCancellable *sourceCancellable) -> EvolutionDataServer::SourceFailure {
                GError *error = nullptr;
                auto objects = readSource(*server, source, start, end, sourceCancellable,
                    (*recurring)[EvolutionComponents::validText(libecal().e_source_get_uid(source))], &error);
                if (!objects)
                    return EvolutionDataServer::failureOf(error);
                // Turned into events with the read's cancellable: the source's time is over.
                objects->context.cancellable = cancellable;
                read.push_back(std::move(objects));
                return std::nullopt;
            });
        if (!result.failed)
            expandSources(read, start, end, budget, result.events);
        result.cut = budget.cut;
        return result;
    });
    if (!read || read->failed) {
        m_server->noteFailedRead();
        return EventStoreEvents::failure();
    }
    if (read->cut)
        sd_journal_print(LOG_WARNING,
            "calendar read cut short: some repeating events were over the read's budget");
    return std::move(*read);
}

Subscription EvolutionEventStore::observeChanges(std::function<void()> handler)
{
    return m_server->observeChanges(EvolutionSourceKind::calendar, std::move(handler));
}

} // namespace tarnwick
