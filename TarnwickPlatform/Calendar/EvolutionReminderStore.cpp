/*
 * Serves reminders from the desktop's task lists by running work on the service's thread through
 * the shared server's perform, whose wait is bounded by a time limit. A bulk fetch goes first to
 * the store's own queue, reads the lists one after another and hands the result to a completion
 * there. Looking up or saving a single reminder blocks the caller instead, and finds the task
 * again from its identifier each time, so no task object is held between calls. Reference-counted
 * objects are obtained and dropped inside the work, and only plain values leave it.
 */
#include <TarnwickPlatform/Calendar/EvolutionReminderStore.h>

#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

namespace tarnwick {

namespace {

constexpr const char *incompleteTasks = "(not (is-completed?))";

// The task of a reminder, fetched afresh; each result with a reference the caller drops.
struct StoredTask
{
    ESource *list = nullptr;
    // Borrowed from the server, which keeps its clients for reuse; the list and the task are owned
    // here.
    ECalClient *client = nullptr;
    ICalComponent *task = nullptr;
};

// The identifier splits into the list's uid and then the task's uid. A malformed identifier, a
// list that is gone or disabled, and a task that cannot be fetched all give nothing, with no
// reference left for the caller to drop.
std::optional<StoredTask> storedTask(
    EvolutionDataServer &server, const std::string &identifier, GCancellable *cancellable)
{
    const auto ids = EvolutionComponents::splitReminderIdentifier(identifier);
    if (!ids)
        return std::nullopt;
    StoredTask found;
    found.list = server.enabledSource(ids->first, EvolutionSourceKind::taskList);
    if (!found.list)
        return std::nullopt;
    found.client = server.client(found.list, EvolutionSourceKind::taskList, cancellable);
    if (!found.client
        || !libecal().e_cal_client_get_object_sync(
            found.client, ids->second.c_str(), nullptr, &found.task, cancellable, nullptr)) {
        g_object_unref(found.list);
        return std::nullopt;
    }
    return found;
}

// Call once, and only on a value storedTask returned: both pointers are then set.
void release(StoredTask &stored)
{
    g_object_unref(stored.task);
    g_object_unref(stored.list);
}

// Adds the list's incomplete tasks due before `end`; a list that did not answer is not a list
// without reminders, and adds nothing.
EvolutionDataServer::SourceFailure readDueTasks(EvolutionDataServer &server, ESource *list, Date end,
    GCancellable *cancellable, ReminderStore::Reminders &due)
{
    GError *error = nullptr;
    ECalClient *client = server.client(list, EvolutionSourceKind::taskList, cancellable, &error);
    GSList *tasks = nullptr;
    if (!client
        || !libecal().e_cal_client_get_object_list_sync(
            client, incompleteTasks, &tasks, cancellable, &error)) {
        // Without a client there is nothing to forget; the error then comes from the failed
        // connection instead of the query.
        if (client)
            server.forgetClient(client);
        return EvolutionDataServer::failureOf(error);
    }
    const std::string listUid = EvolutionComponents::validText(libecal().e_source_get_uid(list));
    const auto calendar = EvolutionComponents::calendarOf(list, E_SOURCE_EXTENSION_TASK_LIST);
    for (GSList *task = tasks; task; task = task->next) {
        auto reading = EvolutionComponents::reminderOf(static_cast<ICalComponent *>(task->data),
            listUid, calendar, libecal().e_cal_client_tzlookup_cb, client);
        // The bound is exclusive: with an end of midnight, a task due at 23:59 is added and one
        // due at 00:00 is not. Tasks with no due date are left out.
        if (!reading.reminder.completed && reading.due && *reading.due < end)
            due.push_back(std::move(reading.reminder));
    }
    g_slist_free_full(tasks, g_object_unref);
    return std::nullopt;
}

} // namespace

EvolutionReminderStore::EvolutionReminderStore(std::shared_ptr<EvolutionDataServer> server)
    : m_server(std::move(server))
{
}

EventAuthorizationStatus EvolutionReminderStore::authorizationStatus() const
{
    return CalendarLibraries::load() ? EventAuthorizationStatus::fullAccess
                                     : EventAuthorizationStatus::restricted;
}

CalendarServiceState EvolutionReminderStore::serviceState() const
{
    return m_server->isAnswering() ? CalendarServiceState::answering
                                   : CalendarServiceState::notAnswering;
}

void EvolutionReminderStore::requestFullAccess(std::function<void(bool granted)> completion)
{
    completion(authorizationStatus() == EventAuthorizationStatus::fullAccess);
}

void EvolutionReminderStore::fetchIncompleteReminders(
    Date end, std::function<void(std::optional<Reminders>)> completion)
{
    // The job holds its own share of the server and does not touch this store.
    m_fetches.async([server = m_server, end, completion = std::move(completion)] {
        // The work may outlive this call when the time limit passes; the server outlives its thread.
        auto fetched = server->perform([server = server.get(), end](GCancellable *cancellable) {
            Reminders due;
            const bool read = server->readEachSource(EvolutionSourceKind::taskList, cancellable,
                [&](ESource *list, GCancellable *listCancellable) {
                    return readDueTasks(*server, list, end, listCancellable, due);
                });
            // An empty list means the read worked and found nothing due; the inner nothing means
            // there were lists and none could be read.
            return read ? std::optional<Reminders>(std::move(due)) : std::nullopt;
        });
        if (!fetched || !*fetched) {
            // Must follow perform, which marks the service as answering whenever the work came
            // back, even with a failed read inside.
            server->noteFailedRead();
            completion(std::nullopt);
            return;
        }
        completion(std::move(*fetched));
    });
}

std::optional<EventStoreReminder> EvolutionReminderStore::reminder(
    const std::string &calendarItemIdentifier)
{
    // The identifier is copied into the work, since the caller's string may be gone if the work
    // runs after the time limit.
    auto found = m_server->perform([server = m_server.get(), calendarItemIdentifier](
                                       GCancellable *cancellable) {
        std::optional<EventStoreReminder> reminder;
        auto stored = storedTask(*server, calendarItemIdentifier, cancellable);
        if (!stored)
            return reminder;
        reminder = EvolutionComponents::reminderOf(stored->task,
            EvolutionComponents::validText(libecal().e_source_get_uid(stored->list)),
            EvolutionComponents::calendarOf(stored->list, E_SOURCE_EXTENSION_TASK_LIST),
            libecal().e_cal_client_tzlookup_cb, stored->client)
                       .reminder;
        release(*stored);
        return reminder;
    });
    // A missing task and a service that did not answer look the same here; serviceState tells them
    // apart.
    return found.value_or(std::nullopt);
}

bool EvolutionReminderStore::save(const EventStoreReminder &reminder)
{
    // Only ticking off is written: the task's other properties stay as the user left them.
    const auto saved = m_server->perform([server = m_server.get(), reminder](
                                             GCancellable *cancellable) {
        auto stored = storedTask(*server, reminder.calendarItemIdentifier, cancellable);
        if (!stored)
            return false;
        if (reminder.completed)
            EvolutionComponents::markCompleted(stored->task);
        const bool written = libecal().e_cal_client_modify_object_sync(stored->client, stored->task,
            E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, cancellable, nullptr);
        release(*stored);
        // The library's gboolean is an int, and both returns of the lambda must have the same
        // type.
        return static_cast<bool>(written);
    });
    return saved.value_or(false);
}

Subscription EvolutionReminderStore::observeChanges(std::function<void()> handler)
{
    return m_server->observeChanges(EvolutionSourceKind::taskList, std::move(handler));
}

} // namespace tarnwick
