#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class DBusConnection;

// Notifications that reach every process of the user's session: a notification "a.b.c.member"
// travels as the session-bus signal of path /a/b/c, interface a.b.c, member "member", with the
// notification's object as its one string argument. Observers are called on the main queue.
// Without a bus nothing leaves the process, but the process's own observers are still told.
class DistributedNotifications
{
public:
    // An object that is absent or not a text reaches the handler as nothing.
    using Handler = std::function<void(const std::optional<std::string> &object)>;

    // The session bus's centre, connected on first use.
    static std::shared_ptr<DistributedNotifications> shared();

    // With no bus (nullptr) the centre stays within this process.
    explicit DistributedNotifications(std::shared_ptr<DBusConnection> bus);
    ~DistributedNotifications();
    DistributedNotifications(const DistributedNotifications &) = delete;
    DistributedNotifications &operator=(const DistributedNotifications &) = delete;

    // Sent on the bus, whose echo tells this process's observers; when it cannot be sent they
    // are told directly, so each observer hears each post once.
    void post(std::string_view name, std::string_view object);

    // The handler runs on the main queue for every post of the name from any process, until the
    // subscription is cancelled; none runs after cancellation on the main thread.
    [[nodiscard]] Subscription observe(std::string_view name, Handler handler);

    bool isConnected() const { return m_bus != nullptr; }

private:
    struct Observer;
    struct Registry;

    bool send(std::string_view name, std::string_view object);
    void listenOnBus(const std::string &name);

    std::shared_ptr<DBusConnection> m_bus;
    std::shared_ptr<Registry> m_registry;
    std::map<std::string, Subscription, std::less<>> m_busMatches;
    std::mutex m_matchesMutex;
};

} // namespace tarnwick
