/*
 * Keeps one conversation with the desktop's calendar service on a thread of its own, which the
 * first posted work starts. That thread connects to the source registry, then runs a private GLib
 * loop where posted work, client calls and service signals take turns, so the clients, views and
 * registry need no lock. Signals from sources, backends and views all end in a notice on the main
 * queue, where the observers' handlers run. What crosses threads is the watch of a kind, with its
 * handlers under a lock. Teardown runs backwards: views, clients, registry, then the bus.
 */
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

#include <TarnwickPlatform/Bus/BusNames.h>
#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>

#include <syslog.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Without a bus answer in this time the service counts as absent at start.
constexpr std::uint64_t busQuestionMicroseconds = 2'000'000;
// A remote calendar is read from its cache rather than waited for. Zero would wait without end
// for a connection notice that only this thread's own, then blocked, context could deliver.
constexpr auto dontWaitForConnection = static_cast<guint32>(-1);
// Changes only: the views never send the objects they start with.
constexpr const char *everyObject = "#t";

const char *extensionOf(EvolutionSourceKind kind)
{
    return kind == EvolutionSourceKind::calendar ? E_SOURCE_EXTENSION_CALENDAR
                                                 : E_SOURCE_EXTENSION_TASK_LIST;
}

// Has to name the same kind as extensionOf does: the extension picks the source, this picks what
// is opened on it.
ECalClientSourceType clientTypeOf(EvolutionSourceKind kind)
{
    return kind == EvolutionSourceKind::calendar ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS
                                                 : E_CAL_CLIENT_SOURCE_TYPE_TASKS;
}

} // namespace

// The observers of one kind. It is shared so that a notice still waiting on the main queue can
// outlive the server, while subscriptions hold it weakly.
struct EvolutionDataServer::Watch
{
    // Read by view signals on the server's thread, which are disconnected before that thread ends.
    // A queued notice must not use it, as the server may be gone by then.
    EvolutionDataServer *server = nullptr;
    EvolutionSourceKind kind = EvolutionSourceKind::calendar;
    // Set while a notice waits on the main queue, so a burst of changes gives one notice.
    std::atomic<bool> pending { false };
    // Guards the handlers and the next id: observers come and go on their callers' threads while a
    // notice looks them up on the main queue.
    std::mutex lock;
    // Ids rise and are not reused, so the ordered map runs handlers in the order they were added,
    // and cancelling an old subscription cannot remove a newer handler.
    std::uint64_t nextHandler = 0;
    std::map<std::uint64_t, std::function<void()>> handlers;
};

// Asks over a connection of its own, so the short time limit touches no other bus user and no
// server thread is needed. A user bus that cannot be opened counts as unreachable.
bool EvolutionDataServer::isReachable()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_set_method_call_timeout(bus, busQuestionMicroseconds);
    const bool reachable = BusNames::isReachable(bus, registryBusName);
    sd_bus_flush_close_unref(bus);
    return reachable;
}

std::shared_ptr<EvolutionDataServer> EvolutionDataServer::start(double timeLimit)
{
    return std::shared_ptr<EvolutionDataServer>(new EvolutionDataServer(timeLimit));
}

// Both watches are made before any thread exists, and the methods here only look them up
// afterwards, so the map itself is read without a lock. The thread waits for the first post.
EvolutionDataServer::EvolutionDataServer(double timeLimit)
    : m_timeLimit(timeLimit)
    , m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
{
    for (const auto kind : { EvolutionSourceKind::calendar, EvolutionSourceKind::taskList }) {
        auto watch = std::make_shared<Watch>();
        watch->server = this;
        watch->kind = kind;
        m_watches[kind] = std::move(watch);
    }
}

// The thread exists only if something was posted. It must be joined before the loop and context
// are released, since it uses both until its last step. For the same reason the last owner must
// not let go on the server's own thread, which cannot join itself.
EvolutionDataServer::~EvolutionDataServer()
{
    if (m_thread.joinable()) {
        // Quits the loop once it runs, should the thread not have reached it yet.
        attach([loop = m_loop] { g_main_loop_quit(loop); });
        // Stops a loop that already runs without waiting for the idle source's turn. Alone it
        // would not do: a quit that comes before g_main_loop_run is forgotten when the loop
        // starts.
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

// May be called from several threads; the thread is started once. Work posted early waits in the
// context until run() reaches the loop, so it finds the registry either connected or known to be
// missing.
void EvolutionDataServer::post(std::function<void()> work)
{
    std::call_once(m_threadStarted, [this] { m_thread = std::thread([this] { run(); }); });
    attach(std::move(work));
}

// The source owns the boxed function and deletes it when destroyed, whether it ran or was dropped
// with the context.
void EvolutionDataServer::attach(std::function<void()> work)
{
    auto *boxed = new std::function<void()>(std::move(work));
    GSource *source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    g_source_attach(source, m_context);
    // The context took its own reference on attaching; this gives back the one from creation.
    g_source_unref(source);
}

void EvolutionDataServer::run()
{
    // GDBus delivers signals to the context that was the thread's default when they were
    // subscribed to. This must therefore come before the registry, clients and views are made, or
    // their signals would go to a loop this thread does not run.
    g_main_context_push_thread_default(m_context);
    connectRegistry();
    g_main_loop_run(m_loop);
    for (auto &[kind, views] : m_views) {
        for (auto &[uid, view] : views)
            stopWatching(view, kind);
    }
    // stopWatching released the views but left their pointers in the map. They must be gone before
    // work still queued runs in the drain below; that work finds no registry, and so no sources to
    // open.
    m_views.clear();
    forgetClients();
    if (m_registry) {
        g_signal_handlers_disconnect_by_data(m_registry, this);
        g_object_unref(m_registry);
        m_registry = nullptr;
    }
    // Let the clients' and views' last messages go before the context goes.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    if (m_bus) {
        g_object_unref(m_bus);
        m_bus = nullptr;
    }
    g_main_context_pop_thread_default(m_context);
}

// On failure the registry stays null, which enabledSources and enabledSource turn into "no
// sources". They and hasOpenBus test their pointers before calling into the library, since it may
// not have loaded.
void EvolutionDataServer::connectRegistry()
{
    if (!CalendarLibraries::load())
        return;
    GCancellable *cancellable = libecal().g_cancellable_new();
    GError *error = nullptr;
    // The library's shared session connection would end the whole program when the bus goes;
    // losing the calendars is enough. Held, so the clients and registry made on it keep it.
    m_bus = libecal().g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
    if (m_bus)
        libecal().g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    m_registry = libecal().e_source_registry_new_sync(cancellable, &error);
    g_object_unref(cancellable);
    if (!m_registry) {
        g_clear_error(&error);
        return;
    }
    for (const char *signal :
        { "source-added", "source-removed", "source-enabled", "source-disabled", "source-changed" })
        g_signal_connect(m_registry, signal, G_CALLBACK(onSourceEvent), this);
}

// Every call into the library over a closed connection only prints its complaints: once the
// session bus has gone, nothing is asked of it, and that is said once.
bool EvolutionDataServer::hasOpenBus()
{
    // True also when no connection was obtained, so the answer says only that none is known to
    // have closed.
    if (!m_bus || !libecal().g_dbus_connection_is_closed(m_bus))
        return true;
    if (!m_saidBusClosed)
        sd_journal_print(LOG_WARNING, "calendar service not read: the session bus has closed");
    m_saidBusClosed = true;
    return false;
}

void EvolutionDataServer::onSourceEvent(ESourceRegistry *, ESource *source, gpointer self)
{
    static_cast<EvolutionDataServer *>(self)->sourcesChanged(source);
}

// A source may be both a calendar and a task list, so each kind is checked by itself.
void EvolutionDataServer::sourcesChanged(ESource *source)
{
    for (const auto kind : { EvolutionSourceKind::calendar, EvolutionSourceKind::taskList }) {
        if (!libecal().e_source_has_extension(source, extensionOf(kind)))
            continue;
        // An entry for the kind means someone has observed it, even if it holds no views yet.
        // Without observers no views are opened.
        if (m_views.contains(kind))
            watchSources(kind);
        announce(kind);
    }
}

// The caller owns the list and a reference on each source in it, and frees both with
// g_list_free_full. Null is the empty list.
GList *EvolutionDataServer::enabledSources(EvolutionSourceKind kind) const
{
    return m_registry ? libecal().e_source_registry_list_enabled(m_registry, extensionOf(kind))
                      : nullptr;
}

// The caller owns the returned reference. A source that is disabled or of the other kind gives
// null, with the reference released here.
ESource *EvolutionDataServer::enabledSource(const std::string &uid, EvolutionSourceKind kind) const
{
    ESource *source
        = m_registry ? libecal().e_source_registry_ref_source(m_registry, uid.c_str()) : nullptr;
    if (source && libecal().e_source_registry_check_enabled(m_registry, source)
        && libecal().e_source_has_extension(source, extensionOf(kind)))
        return source;
    if (source)
        g_object_unref(source);
    return nullptr;
}

// Connects on first use and keeps the client by source and kind. The returned pointer is borrowed
// from m_clients: callers must not release it, nor hold it past forgetClient. On failure the
// reason is left in `error`.
ECalClient *EvolutionDataServer::client(
    ESource *source, EvolutionSourceKind kind, GCancellable *cancellable, GError **error)
{
    const SourceKey key { std::string(libecal().e_source_get_uid(source)), kind };
    if (const auto found = m_clients.find(key); found != m_clients.end())
        return found->second;
    EClient *made = libecal().e_cal_client_connect_sync(
        source, clientTypeOf(kind), dontWaitForConnection, cancellable, error);
    if (!made) {
        // Not kept: the next read tries again.
        return nullptr;
    }
    auto *client = reinterpret_cast<ECalClient *>(made);
    g_signal_connect(made, "backend-died", G_CALLBACK(onBackendDied), this);
    m_clients[key] = client;
    // A source watched before its backend ended is watched again on the new connection.
    if (const auto views = m_views.find(kind); views != m_views.end() && !views->second.contains(key.first))
        watchSource(client, kind, key.first);
    return client;
}

// Reads sources one after another, each allowed whatever time is left: of 8 seconds, a first
// source that takes 3 leaves 5 for the second. Sources not reached are left out and keep their
// failing mark as it was.
bool EvolutionDataServer::readEachSource(EvolutionSourceKind kind, GCancellable *cancellable,
    const std::function<SourceFailure(ESource *source, GCancellable *sourceCancellable)> &read)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration<double>(m_timeLimit * sourceShareOfTimeLimit);
    std::vector<ESource *> sources;
    GList *enabled = enabledSources(kind);
    for (GList *entry = enabled; entry; entry = entry->next)
        sources.push_back(reinterpret_cast<ESource *>(entry->data));
    const auto keyOf = [kind](ESource *source) {
        return SourceKey { EvolutionComponents::validText(libecal().e_source_get_uid(source)), kind };
    };
    // A source that failed is likely to fail again, maybe slowly: the others go first.
    std::stable_partition(sources.begin(), sources.end(),
        [&](ESource *source) { return !m_failingSources.contains(keyOf(source)); });
    std::size_t readCount = 0;
    for (ESource *source : sources) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (libecal().g_cancellable_is_cancelled(cancellable) || left <= left.zero())
            break;
        // Each source has its own cancellable, so one that runs out of time does not cancel the
        // caller's. The timer shares it, which keeps it alive should the timer fire just as the
        // read returns.
        const std::shared_ptr<GCancellable> own(libecal().g_cancellable_new(), g_object_unref);
        const auto limit = m_sourceDeadlines.asyncAfter(
            std::chrono::duration<double>(left).count(),
            [own] { libecal().g_cancellable_cancel(own.get()); });
        SourceFailure failure = read(source, own.get());
        limit->cancel();
        // Looked at only after a failure, so a read that succeeded just as time ran out still
        // counts.
        if (failure && libecal().g_cancellable_is_cancelled(own.get()))
            failure = "no answer within the read's time";
        noteSourceRead(source, keyOf(source), failure);
        readCount += failure ? 0 : 1;
    }
    g_list_free_full(enabled, g_object_unref);
    // No sources is a success with nothing in it. Otherwise one good read is enough: two failures
    // out of three still give true.
    return sources.empty() || readCount > 0;
}

// Copies the message before freeing it and leaves the error null, ready for the next call.
std::string EvolutionDataServer::failureOf(GError *&error)
{
    std::string failure = error ? EvolutionComponents::validText(error->message) : "no reason given";
    g_clear_error(&error);
    return failure;
}

// Logs a source when it starts failing, not at each read: failed, failed, read, failed gives two
// lines, because the good read takes the mark away.
void EvolutionDataServer::noteSourceRead(ESource *source, const SourceKey &key, const SourceFailure &failure)
{
    if (!failure) {
        m_failingSources.erase(key);
        return;
    }
    if (!m_failingSources.insert(key).second)
        return;
    const char *what = key.second == EvolutionSourceKind::calendar ? "calendar" : "task list";
    sd_journal_print(LOG_WARNING, "%s \"%s\" not read: %s", what,
        EvolutionComponents::validText(libecal().e_source_get_display_name(source)).c_str(),
        failure->c_str());
}

void EvolutionDataServer::onBackendDied(EClient *client, gpointer self)
{
    static_cast<EvolutionDataServer *>(self)->backendDied(reinterpret_cast<ECalClient *>(client));
}

void EvolutionDataServer::backendDied(ECalClient *client)
{
    for (const auto &[key, kept] : m_clients) {
        if (kept != client)
            continue;
        // Copied, because forgetClient erases the entry that `key` refers to. That also ends the
        // walk's validity, hence the return right after the notice.
        const EvolutionSourceKind kind = key.second;
        forgetClient(client);
        // What the reader showed may be stale: it reads again, which reconnects.
        announce(kind);
        return;
    }
}

void EvolutionDataServer::forgetClient(ECalClient *client)
{
    for (auto entry = m_clients.begin(); entry != m_clients.end(); ++entry) {
        if (entry->second != client)
            continue;
        // Copies, as the entry is erased below. The kind's own entry in m_views stays, which is
        // how client() knows to watch the source again when it reconnects.
        const auto [uid, kind] = entry->first;
        if (auto views = m_views.find(kind); views != m_views.end()) {
            if (const auto view = views->second.find(uid); view != views->second.end()) {
                stopWatching(view->second, kind);
                views->second.erase(view);
            }
        }
        g_signal_handlers_disconnect_by_data(client, this);
        g_object_unref(client);
        m_clients.erase(entry);
        return;
    }
}

// The calendar's own address, if it has one, then those of the enabled mail identities. Duplicates
// stay, and a failed question just leaves that address out.
std::vector<std::string> EvolutionDataServer::userAddresses(
    ECalClient *client, GCancellable *cancellable)
{
    std::vector<std::string> addresses;
    gchar *calendarAddress = nullptr;
    if (libecal().e_client_get_backend_property_sync(reinterpret_cast<EClient *>(client),
            E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &calendarAddress, cancellable, nullptr)
        && calendarAddress && *calendarAddress)
        addresses.push_back(EvolutionComponents::normalisedAddress(calendarAddress));
    g_free(calendarAddress);
    GList *identities = m_registry
        ? libecal().e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_MAIL_IDENTITY)
        : nullptr;
    for (GList *entry = identities; entry; entry = entry->next) {
        auto *identity = static_cast<ESourceMailIdentity *>(libecal().e_source_get_extension(
            reinterpret_cast<ESource *>(entry->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        if (const gchar *address = libecal().e_source_mail_identity_get_address(identity);
            address && *address)
            addresses.push_back(EvolutionComponents::normalisedAddress(address));
    }
    g_list_free_full(identities, g_object_unref);
    return addresses;
}

// The handler is stored before the views are asked for, so it is in place for their first notice.
// Cancelling does not wait for a handler already taken out to run, and does nothing once the watch
// is gone.
Subscription EvolutionDataServer::observeChanges(
    EvolutionSourceKind kind, std::function<void()> handler)
{
    const auto watch = m_watches.at(kind);
    std::uint64_t id = 0;
    {
        std::lock_guard guard(watch->lock);
        id = watch->nextHandler++;
        watch->handlers[id] = std::move(handler);
    }
    post([this, kind] {
        if (!m_views.contains(kind) && hasOpenBus())
            watchSources(kind);
    });
    std::weak_ptr<Watch> weak = watch;
    return Subscription([weak, id] {
        if (const auto held = weak.lock()) {
            std::lock_guard guard(held->lock);
            held->handlers.erase(id);
        }
    });
}

// Rebuilds the views of a kind from nothing. Using m_views[kind] also creates the kind's entry,
// which marks it as observed and makes client() watch what it newly connects; the check in the
// loop keeps such a source from getting a second view.
void EvolutionDataServer::watchSources(EvolutionSourceKind kind)
{
    for (auto &[uid, view] : m_views[kind])
        stopWatching(view, kind);
    m_views[kind].clear();
    GList *sources = enabledSources(kind);
    for (GList *entry = sources; entry; entry = entry->next) {
        auto *source = reinterpret_cast<ESource *>(entry->data);
        // A newly connected client is watched as it connects.
        if (ECalClient *opened = client(source, kind, nullptr);
            opened && !m_views[kind].contains(libecal().e_source_get_uid(source)))
            watchSource(opened, kind, libecal().e_source_get_uid(source));
    }
    g_list_free_full(sources, g_object_unref);
}

// Expects no view under this uid, since storing the new one would drop the old without stopping
// it. If the view cannot be had, the source stays unwatched until a rebuild or a reconnection.
void EvolutionDataServer::watchSource(
    ECalClient *client, EvolutionSourceKind kind, const std::string &uid)
{
    ECalClientView *view = nullptr;
    if (!libecal().e_cal_client_get_view_sync(client, everyObject, &view, nullptr, nullptr))
        return;
    libecal().e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    Watch *watch = m_watches.at(kind).get();
    for (const char *signal : { "objects-added", "objects-modified", "objects-removed" })
        g_signal_connect(view, signal, G_CALLBACK(onObjectsEvent), watch);
    // Started after the signals are connected, so no change falls in between.
    libecal().e_cal_client_view_start(view, nullptr);
    m_views[kind][uid] = view;
}

// Matches the handlers by the watch pointer they were connected with, not by the server. The
// caller must then remove the view from m_views, as the reference is released here.
void EvolutionDataServer::stopWatching(ECalClientView *view, EvolutionSourceKind kind)
{
    g_signal_handlers_disconnect_by_data(view, m_watches.at(kind).get());
    libecal().e_cal_client_view_stop(view, nullptr);
    g_object_unref(view);
}

void EvolutionDataServer::onObjectsEvent(ECalClientView *, gpointer, gpointer watch)
{
    auto *held = static_cast<Watch *>(watch);
    held->server->announce(held->kind);
}

// Ten changes before the main queue gets its turn make one notice: the first sets the flag and the
// other nine return.
void EvolutionDataServer::announce(EvolutionSourceKind kind)
{
    const auto watch = m_watches.at(kind);
    if (watch->pending.exchange(true))
        return;
    Queue::main().async([watch] {
        // Cleared before the handlers run, so a change that arrives while they read queues another
        // notice instead of being lost.
        watch->pending = false;
        std::vector<std::uint64_t> ids;
        {
            std::lock_guard guard(watch->lock);
            for (const auto &[id, handler] : watch->handlers)
                ids.push_back(id);
        }
        // A handler may cancel another one before its turn: look each up as it comes.
        for (const auto id : ids) {
            // Copied out and called without the lock, so a handler may itself subscribe or cancel.
            // One added meanwhile waits for the next notice.
            std::function<void()> handler;
            {
                std::lock_guard guard(watch->lock);
                if (const auto found = watch->handlers.find(id); found != watch->handlers.end())
                    handler = found->second;
            }
            if (handler)
                handler();
        }
    });
}

// Leaves the views alone, so they must have been stopped before, as run() does.
void EvolutionDataServer::forgetClients()
{
    for (auto &[key, client] : m_clients) {
        g_signal_handlers_disconnect_by_data(client, this);
        g_object_unref(client);
    }
    m_clients.clear();
}

} // namespace tarnwick
