// Bus: the D-Bus connections, names on the bus, notifications to every process of the session.
#pragma once
#include <TarnwickPlatform/Runtime/Signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;
typedef struct sd_bus_slot sd_bus_slot;

namespace tarnwick {

enum class BusKind { system, session };

// One D-Bus connection served by a thread of its own. An sd-bus connection is not thread-safe,
// so everything that touches it (calls, matches, exported objects, signals) runs on that thread;
// handlers that feed the app's state post their results to the main queue themselves.
class DBusConnection : public std::enable_shared_from_this<DBusConnection>
{
public:
    // The bus named by DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS or the standard
    // sockets; nothing when it cannot be reached (no daemon, no session).
    static std::shared_ptr<DBusConnection> open(BusKind kind);
    ~DBusConnection();
    DBusConnection(const DBusConnection &) = delete;
    DBusConnection &operator=(const DBusConnection &) = delete;

    // Runs the work on the bus thread; false (and the work dropped) once the bus has gone.
    bool perform(std::function<void(sd_bus *)> work);

    // Runs the work on the bus thread and waits for its result (runs at once when called there);
    // nothing once the bus has gone.
    template<typename Work>
    auto performAndWait(Work work) -> std::optional<decltype(work(static_cast<sd_bus *>(nullptr)))>
    {
        using Result = decltype(work(static_cast<sd_bus *>(nullptr)));
        if (isBusThread())
            return work(m_bus);
        // The bus thread runs the task, or drops it unrun when the bus goes, which breaks the
        // promise: so only the task may hold it, or a dropped task would leave this waiting for ever.
        auto promise = std::make_shared<std::promise<Result>>();
        auto result = promise->get_future();
        if (!perform([promise = std::move(promise), work = std::move(work)](sd_bus *bus) {
                promise->set_value(work(bus));
            }))
            return std::nullopt;
        try {
            return result.get();
        } catch (const std::future_error &) {
            return std::nullopt;
        }
    }

    // Calls the handler on the bus thread for every message that matches the rule, from the
    // moment this returns until the subscription is cancelled.
    [[nodiscard]] Subscription addMatch(std::string rule,
                                        std::function<void(sd_bus_message *)> handler);

    // The bus's own name for this connection (":1.42"); empty once the bus has gone.
    std::string uniqueName();
    bool isBusThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    explicit DBusConnection(sd_bus *bus, int wakeFd);
    void run();
    void close();
    void wake();

    struct Match
    {
        std::function<void(sd_bus_message *)> handler;
        sd_bus_slot *slot = nullptr;
    };

    sd_bus *m_bus;
    int m_wakeFd;
    std::mutex m_mutex;
    std::vector<std::function<void(sd_bus *)>> m_work;
    std::map<std::uint64_t, std::unique_ptr<Match>> m_matches;
    std::vector<std::unique_ptr<Match>> m_retiredMatches;
    std::uint64_t m_nextMatch = 0;
    std::atomic<bool> m_stopping { false };
    bool m_closed = false;
    std::thread m_thread;
};

} // namespace tarnwick
