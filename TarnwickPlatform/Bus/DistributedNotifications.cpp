/*
 * Carries named notifications between processes as session-bus signals. A post goes out on the bus
 * and comes back to this process through a match, while a post that cannot be sent goes straight
 * to the registry, so both ways end in the registry's deliver(). That copies the list of observers
 * and queues each handler on the main queue. The registry is shared with the bus callbacks, so it
 * can outlive the centre, and it has a mutex of its own, apart from the one guarding the bus
 * matches.
 */
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <atomic>
#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

// What a signal is addressed by. Sending and matching both derive it from the name through
// signalAddress(), so the two sides agree.
struct SignalAddress
{
    std::string path;
    std::string interface;
    std::string member;
};

// "app.hollowmarsh.shared.changed" → /app/hollowmarsh/shared, app.hollowmarsh.shared, changed.
SignalAddress signalAddress(std::string_view name)
{
    const auto dot = name.rfind('.');
    // Without a dot there is nothing to split: "changed" gives path "/", an empty interface and
    // member "changed".
    if (dot == std::string_view::npos)
        return { "/", "", std::string(name) };
    // The split is at the last dot. The path starts as "/" and the interface, with its dots turned
    // into slashes, is appended to it below.
    SignalAddress address { "/", std::string(name.substr(0, dot)),
        std::string(name.substr(dot + 1)) };
    std::string path = address.interface;
    std::replace(path.begin(), path.end(), '.', '/');
    address.path += path;
    return address;
}

} // namespace

// Held jointly by the registry, the subscription and any delivery still queued. The flag is atomic
// because a subscription may be cancelled on another thread than the main one, which reads it.
struct DistributedNotifications::Observer
{
    Handler handler;
    std::atomic<bool> active { true };
};

struct DistributedNotifications::Registry
{
    std::mutex mutex;
    // Guarded by the mutex. The transparent comparison lets a string_view be looked up without
    // building a string.
    std::map<std::string, std::vector<std::shared_ptr<Observer>>, std::less<>> observers;

    // Runs on any thread; the handlers run later on the main queue.
    void deliver(std::string_view name, const std::optional<std::string> &object)
    {
        // Copied so that the lock is not held while the handlers are queued. The copies also keep
        // an observer alive if it is removed before its turn on the main queue.
        std::vector<std::shared_ptr<Observer>> targets;
        {
            std::lock_guard lock(mutex);
            if (const auto it = observers.find(name); it != observers.end())
                targets = it->second;
        }
        for (auto &observer : targets) {
            Queue::main().async([observer, object] {
                // Tested when the handler is about to run and not when it is queued, so cancelling
                // between the two still silences it.
                if (observer->active)
                    observer->handler(object);
            });
        }
    }

    void remove(const std::shared_ptr<Observer> &observer)
    {
        std::lock_guard lock(mutex);
        // An observer does not know its name, so every list is searched. A list left empty keeps
        // its place in the map.
        for (auto &[name, list] : observers)
            std::erase(list, observer);
    }
};

std::shared_ptr<DistributedNotifications> DistributedNotifications::shared()
{
    // Made once, on the first call. If the session bus cannot be reached then, the centre keeps
    // its null connection and stays within the process from then on.
    static const auto centre
        = std::make_shared<DistributedNotifications>(DBusConnection::open(BusKind::session));
    return centre;
}

DistributedNotifications::DistributedNotifications(std::shared_ptr<DBusConnection> bus)
    : m_bus(std::move(bus))
    , m_registry(std::make_shared<Registry>())
{
}

DistributedNotifications::~DistributedNotifications() = default;

void DistributedNotifications::post(std::string_view name, std::string_view object)
{
    // Once sent, the signal comes back through the match made by observe(); delivering here as
    // well would tell this process's observers twice.
    if (send(name, object))
        return;
    m_registry->deliver(name, std::string(object));
}

bool DistributedNotifications::send(std::string_view name, std::string_view object)
{
    if (!m_bus)
        return false;
    const auto address = signalAddress(name);
    // Capturing by reference works because performAndWait() returns only after the closure has run
    // or been dropped. No result at all, when the bus has gone, counts as not sent.
    const auto sent = m_bus->performAndWait([&](sd_bus *bus) {
        return sd_bus_emit_signal(bus, address.path.c_str(), address.interface.c_str(),
                   address.member.c_str(), "s", std::string(object).c_str())
            >= 0;
    });
    return sent.value_or(false);
}

Subscription DistributedNotifications::observe(std::string_view name, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->handler = std::move(handler);
    {
        // The observer is registered before the match is made, so the first signal to arrive
        // already finds it.
        std::lock_guard lock(m_registry->mutex);
        auto it = m_registry->observers.find(name);
        if (it == m_registry->observers.end())
            it = m_registry->observers
                     .emplace(std::string(name), std::vector<std::shared_ptr<Observer>> {})
                     .first;
        it->second.push_back(observer);
    }
    // The registry's mutex must be free by now. Adding a match waits for the bus thread, and that
    // thread may itself be waiting for the mutex in deliver(); holding it here would lock both up.
    if (m_bus)
        listenOnBus(std::string(name));
    std::weak_ptr<Registry> registry = m_registry;
    return Subscription([registry, observer] {
        // The flag goes first, which silences deliveries already queued; the removal then keeps
        // later ones from being queued.
        observer->active = false;
        if (const auto strong = registry.lock())
            strong->remove(observer);
    });
}

// One match per name, kept for the centre's life, fans each signal out to the observers.
void DistributedNotifications::listenOnBus(const std::string &name)
{
    // Held until the match is stored, so two threads observing the same new name cannot both add
    // one. A second match would deliver each signal twice.
    std::lock_guard lock(m_matchesMutex);
    if (m_busMatches.contains(name))
        return;
    const auto address = signalAddress(name);
    // For "app.hollowmarsh.shared.changed" this asks for path /app/hollowmarsh/shared, interface
    // app.hollowmarsh.shared and member changed.
    const std::string rule = "type='signal',path='" + address.path + "',interface='"
        + address.interface + "',member='" + address.member + "'";
    // The callback captures the registry and not the centre, so a signal handled while the centre
    // is being destroyed still has something valid to deliver to.
    m_busMatches.emplace(
        name, m_bus->addMatch(rule, [registry = m_registry, name](sd_bus_message *message) {
            const char *text = nullptr;
            std::optional<std::string> object;
            // The text belongs to the message, so it is copied before delivery. An argument that
            // is no string fails the read and leaves the object empty.
            if (sd_bus_message_read(message, "s", &text) >= 0 && text)
                object = text;
            registry->deliver(name, object);
        }));
}

} // namespace tarnwick
