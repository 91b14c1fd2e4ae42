#pragma once

#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <TarnwickPlatform/Calendar/CalendarLibraries.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {

// The two kinds of source the program reads: calendars of events and task lists.
enum class EvolutionSourceKind { calendar, taskList };

// The session's evolution-data-server: the source registry, one client per source and a live
// view per source, all owned by one thread running a GLib main context of its own, so the
// caller's loop never waits on the bus longer than the time limit. Every libecal object below
// is touched on that thread only.
class EvolutionDataServer : public std::enable_shared_from_this<EvolutionDataServer>
{
public:
    // How long a read or a write may take before the service counts as not answering.
    static constexpr double defaultTimeLimit = 5;
    // The part of the time limit a read gives its sources, read one after another; the rest is
    // for turning what they gave into events.
    static constexpr double sourceShareOfTimeLimit = 0.6;
    // The registry's well-known name on the session bus (evolution-data-server 3.46).
    static constexpr const char *registryBusName = "org.gnome.evolution.dataserver.Sources5";

    // Whether the session bus has the service, running or startable on demand. Asks the bus
    // only, so it is quick enough for the start of the program.
    static bool isReachable();

    // The service's thread starts, and connects to the registry, with the first call or
    // observer, so a program that reads no calendars leaves the service asleep and unloaded.
    static std::shared_ptr<EvolutionDataServer> start(double timeLimit = defaultTimeLimit);
    ~EvolutionDataServer();
    EvolutionDataServer(const EvolutionDataServer &) = delete;
    EvolutionDataServer &operator=(const EvolutionDataServer &) = delete;

    // Runs the work on the service's thread and waits for it up to the time limit. Nothing when
    // the client libraries or the registry could not be reached or the limit passed (the work's
    // cancellable is then cancelled); either way the service counts as not answering until a
    // later call succeeds.
    template<typename Work>
    auto perform(Work work) -> std::optional<std::invoke_result_t<Work &, GCancellable *>>
    {
        using Result = std::invoke_result_t<Work &, GCancellable *>;
        if (!CalendarLibraries::load()) {
            m_answering = false;
            return std::nullopt;
        }
        auto promise = std::make_shared<std::promise<std::optional<Result>>>();
        auto future = promise->get_future();
        GCancellable *cancellable = libecal().g_cancellable_new();
        g_object_ref(cancellable);
        post([this, promise, cancellable, work = std::move(work)]() mutable {
            if (m_registry && hasOpenBus() && !libecal().g_cancellable_is_cancelled(cancellable))
                promise->set_value(work(cancellable));
            else
                promise->set_value(std::nullopt);
            g_object_unref(cancellable);
        });
        std::optional<Result> result;
        if (future.wait_for(std::chrono::duration<double>(m_timeLimit))
            == std::future_status::ready) {
            try {
                result = future.get();
            } catch (const std::future_error &) {
                // The thread ended with the work unrun.
            }
        } else {
            libecal().g_cancellable_cancel(cancellable);
        }
        g_object_unref(cancellable);
        m_answering = result.has_value();
        return result;
    }

    // Whether the last call came back in time with the registry reached and read what it asked.
    bool isAnswering() const { return m_answering; }
    // The last call came back but its read failed: the service counts as not answering.
    void noteFailedRead() { m_answering = false; }

    // Service thread only: the enabled sources of the kind, each with a reference the caller
    // drops (g_list_free_full with g_object_unref).
    GList *enabledSources(EvolutionSourceKind kind) const;
    // Service thread only: the enabled source of the kind with the uid, with a reference the
    // caller drops; nothing when there is none.
    ESource *enabledSource(const std::string &uid, EvolutionSourceKind kind) const;
    // Service thread only: the source's client, connected on first use and kept until its
    // backend dies or a call through it fails; nothing when the source cannot be opened, with the
    // service's error.
    ECalClient *client(ESource *source, EvolutionSourceKind kind, GCancellable *cancellable,
        GError **error = nullptr);
    // What reading one source says: nothing when it was read, else why not.
    using SourceFailure = std::optional<std::string>;
    // The service's error as a source's failure; the error is freed.
    static std::string failureOf(GError *&error);
    // Service thread only: reads each enabled source of the kind apart, those that were read the
    // last time first, each with a cancellable of its own that is cancelled once the read's share
    // of the time limit for sources has passed. A source that cannot be opened, fails or does not
    // answer in time adds nothing, and is said in the journal once, as it starts failing; those
    // after it are read all the same. False when there were sources and none was read.
    bool readEachSource(EvolutionSourceKind kind, GCancellable *cancellable,
        const std::function<SourceFailure(ESource *source, GCancellable *sourceCancellable)> &read);
    // Service thread only: a call through the client failed, so the next use connects afresh
    // (a backend that ended is started again by the bus).
    void forgetClient(ECalClient *client);
    // Service thread only: the addresses under which the user takes part in meetings.
    std::vector<std::string> userAddresses(ECalClient *client, GCancellable *cancellable);

    // Calls the handler on the main queue whenever events (or tasks) of the kind change: an
    // object added, changed or removed in any enabled source, or a source added, removed,
    // enabled, disabled or renamed. Many changes at once give one call.
    [[nodiscard]] Subscription observeChanges(
        EvolutionSourceKind kind, std::function<void()> handler);

private:
    struct Watch;
    using SourceKey = std::pair<std::string, EvolutionSourceKind>;

    explicit EvolutionDataServer(double timeLimit);

    // Hands the work to the service's thread, starting it on first use.
    void post(std::function<void()> work);
    void attach(std::function<void()> work);
    void run();
    void connectRegistry();
    bool hasOpenBus();
    void sourcesChanged(ESource *source);
    void watchSources(EvolutionSourceKind kind);
    void watchSource(ECalClient *client, EvolutionSourceKind kind, const std::string &uid);
    void stopWatching(ECalClientView *view, EvolutionSourceKind kind);
    void announce(EvolutionSourceKind kind);
    void forgetClients();
    void backendDied(ECalClient *client);
    void noteSourceRead(ESource *source, const SourceKey &key, const SourceFailure &failure);

    static void onSourceEvent(ESourceRegistry *, ESource *source, gpointer self);
    static void onObjectsEvent(ECalClientView *view, gpointer, gpointer watch);
    static void onBackendDied(EClient *client, gpointer self);

    double m_timeLimit;
    std::atomic<bool> m_answering { true };
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::once_flag m_threadStarted;
    std::thread m_thread;

    // Service thread only. The session bus connection is held for the server's life: GLib's
    // shared connection is made anew, ending the process when the bus closes, once the last
    // reference goes.
    GDBusConnection *m_bus = nullptr;
    bool m_saidBusClosed = false;
    ESourceRegistry *m_registry = nullptr;
    std::map<SourceKey, ECalClient *> m_clients;
    // The live view of each watched kind's sources, by source uid.
    std::map<EvolutionSourceKind, std::map<std::string, ECalClientView *>> m_views;

    // Service thread only: the sources whose last read failed, said once as they started failing.
    std::set<SourceKey> m_failingSources;
    // Cancels a source's read once its time is out: the service's thread is then waiting on it.
    SerialQueue m_sourceDeadlines { "app.hollowmarsh.bar.calendar-limit" };

    std::mutex m_watchLock;
    std::map<EvolutionSourceKind, std::shared_ptr<Watch>> m_watches;
};

} // namespace tarnwick
