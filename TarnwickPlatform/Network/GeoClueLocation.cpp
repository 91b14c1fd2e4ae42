/*
 * Gets one location fix per request from the GeoClue2 service over D-Bus. requestLocation() starts
 * a timeout on the main queue, subscribes to LocationUpdated and queues start() on the bus thread.
 * The signal brings the path of a location object; its coordinates are read, the client is stopped
 * and the result goes to the delegate on the main queue. `waiting` ties the steps together: the
 * first fix, failure or timeout clears it, and what comes after finds nothing to answer.
 */
#include <TarnwickPlatform/Network/GeoClueLocation.h>

#include <TarnwickPlatform/Bus/BusNames.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tarnwick {

namespace {

constexpr const char *managerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char *managerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char *clientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char *locationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char *accessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// The service may be running, or started by the bus when first called.
bool serviceReachable(sd_bus *bus)
{
    return BusNames::isReachable(bus, GeoClueLocation::serviceName);
}

// `refused` is kept apart from `failed` because it also changes what authorization() answers.
enum class StartOutcome { started, refused, failed };

// Gives both coordinates or nothing, so a failed read of either leaves no half-filled fix.
std::optional<LocationFix> readFix(sd_bus *bus, const char *locationPath)
{
    const std::string service(GeoClueLocation::serviceName);
    LocationFix fix;
    if (sd_bus_get_property_trivial(bus, service.c_str(), locationPath, locationInterface,
            "Latitude", nullptr, 'd', &fix.latitude)
            < 0
        || sd_bus_get_property_trivial(bus, service.c_str(), locationPath, locationInterface,
               "Longitude", nullptr, 'd', &fix.longitude)
            < 0)
        return std::nullopt;
    return fix;
}

} // namespace

// What the bus thread's work and the main queue's deliveries share; it never owns the bus, so
// the connection is never released on its own thread.
struct GeoClueLocation::Shared : std::enable_shared_from_this<Shared>
{
    double fixTimeout = 0;
    bool reachable = false;
    // Written on the bus thread and read by authorization() on the caller's, hence atomic.
    std::atomic<bool> refused { false };

    // Main thread only.
    Delegate delegate;
    // Set by the destructor. A bus task may keep Shared alive a little longer, so a weak pointer
    // that still locks does not prove that the owner exists.
    bool closed = false;
    // True from requestLocation() until the request is answered or the owner goes.
    bool waiting = false;
    WorkItemHandle timeout;
    Subscription updates;

    // Bus thread only.
    std::string clientPath;

    // Carries a step from any thread to the main queue, where the delegate and the waiting state
    // may be touched.
    void deliver(std::function<void(Shared &)> step)
    {
        std::weak_ptr<Shared> weak = weak_from_this();
        Queue::main().async([weak, step = std::move(step)] {
            if (const auto self = weak.lock(); self && !self->closed)
                step(*self);
        });
    }

    void finishWaiting()
    {
        waiting = false;
        if (timeout)
            timeout->cancel();
        timeout.reset();
    }

    void fail()
    {
        if (!waiting)
            return;
        // Ended before the delegate is told, so that it can call requestLocation() from its
        // callback; with `waiting` still true that call would be ignored.
        finishWaiting();
        if (delegate.didFail)
            delegate.didFail();
    }

    void arrived(LocationFix fix)
    {
        if (!waiting)
            return;
        finishWaiting();
        if (delegate.didUpdateLocations)
            delegate.didUpdateLocations({ fix });
    }

    // Bus thread: a client with our identity and accuracy, started.
    StartOutcome start(sd_bus *connection)
    {
        const std::string service(GeoClueLocation::serviceName);
        if (clientPath.empty()) {
            sd_bus_message *reply = nullptr;
            if (sd_bus_call_method(connection, service.c_str(), managerPath, managerInterface,
                    "GetClient", nullptr, &reply, "")
                < 0)
                return StartOutcome::failed;
            const char *path = nullptr;
            // The string belongs to the reply, so it is copied before the reply is released.
            if (sd_bus_message_read(reply, "o", &path) > 0)
                clientPath = path;
            sd_bus_message_unref(reply);
            if (clientPath.empty())
                return StartOutcome::failed;
            const std::string identity(GeoClueLocation::desktopId);
            if (sd_bus_set_property(connection, service.c_str(), clientPath.c_str(), clientInterface,
                    "DesktopId", nullptr, "s", identity.c_str())
                    < 0
                || sd_bus_set_property(connection, service.c_str(), clientPath.c_str(),
                       clientInterface, "RequestedAccuracyLevel", nullptr, "u",
                       GeoClueLocation::neighbourhoodAccuracy)
                    < 0)
                return StartOutcome::failed;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result = sd_bus_call_method(connection, service.c_str(), clientPath.c_str(),
            clientInterface, "Start", &error, nullptr, "");
        // The error's name is what separates a refusal from other failures, so it is read before
        // the error is freed.
        const bool denied = result < 0 && sd_bus_error_has_name(&error, accessDenied);
        sd_bus_error_free(&error);
        if (result >= 0)
            return StartOutcome::started;
        return denied ? StartOutcome::refused : StartOutcome::failed;
    }

    // Bus thread: one fix per request, so the client stops after each.
    void stopClient(sd_bus *connection) const
    {
        if (clientPath.empty())
            return;
        const std::string service(GeoClueLocation::serviceName);
        // The result is ignored, since no request depends on it.
        sd_bus_call_method(connection, service.c_str(), clientPath.c_str(), clientInterface, "Stop",
            nullptr, nullptr, "");
    }

    void locationUpdated(sd_bus *connection, sd_bus_message *message)
    {
        // The match rule names no object path, so signals meant for other clients can arrive too;
        // only those from our own client's path count.
        const char *path = sd_bus_message_get_path(message);
        if (clientPath.empty() || !path || clientPath != path)
            return;
        const char *oldPath = nullptr;
        const char *newPath = nullptr;
        if (sd_bus_message_read(message, "oo", &oldPath, &newPath) <= 0)
            return;
        // These calls wait for the service, so they run here on the bus thread and only the
        // finished result crosses to the main queue.
        const auto fix = readFix(connection, newPath);
        stopClient(connection);
        deliver([fix](Shared &self) {
            if (fix)
                self.arrived(*fix);
            else
                self.fail();
        });
    }
};

LocationManagerFactory GeoClueLocation::systemFactory()
{
    return [] {
        // Opened at the first call and shared by every manager the factory makes, so destroying
        // one manager does not end the connection.
        static const auto bus = DBusConnection::open(BusKind::system);
        return std::make_unique<GeoClueLocation>(bus);
    };
}

GeoClueLocation::GeoClueLocation(std::shared_ptr<DBusConnection> bus, double fixTimeout)
    : m_bus(std::move(bus))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->fixTimeout = fixTimeout;
    // Waits for the bus thread's answer. Without a bus, or without an answer, the service counts
    // as unreachable.
    if (m_bus)
        m_shared->reachable = m_bus->performAndWait(serviceReachable).value_or(false);
}

GeoClueLocation::~GeoClueLocation()
{
    // Set first, so that steps and timeouts already on the main queue do nothing when they run.
    m_shared->closed = true;
    m_shared->finishWaiting();
    m_shared->updates.cancel();
    // Holds Shared strongly, unlike the other tasks: m_shared goes with this object, and a weak
    // pointer could be empty before the client was stopped.
    if (m_bus)
        m_bus->perform([shared = m_shared](sd_bus *connection) { shared->stopClient(connection); });
}

// Whether the user allows it shows only when Start is called, so a reachable service counts as
// authorized until a start is refused.
LocationAuthorization GeoClueLocation::authorization() const
{
    if (!m_shared->reachable)
        return LocationAuthorization::restricted;
    if (m_shared->refused)
        return LocationAuthorization::denied;
    return LocationAuthorization::authorizedWhenInUse;
}

void GeoClueLocation::requestLocation()
{
    Shared &shared = *m_shared;
    // A request made while one is running joins it, and a single answer serves both.
    if (shared.waiting)
        return;
    shared.waiting = true;
    std::weak_ptr<Shared> weak = m_shared;
    // Also covers a client that starts well but never sends a location.
    shared.timeout = Queue::main().asyncAfter(shared.fixTimeout, [weak] {
        if (const auto self = weak.lock(); self && !self->closed)
            self->fail();
    });
    // `reachable` can be true only if there was a bus to ask, so m_bus needs no null check past
    // this point.
    if (!shared.reachable) {
        // Queued instead of called directly, so the delegate is not entered from inside
        // requestLocation().
        shared.deliver([](Shared &self) { self.fail(); });
        return;
    }
    // Subscribed before Start is queued, or a fix sent right after it could be missed. The
    // subscription stays for later requests.
    if (!shared.updates.isActive()) {
        shared.updates = m_bus->addMatch(
            "type='signal',interface='org.freedesktop.GeoClue2.Client',member='LocationUpdated'",
            [weak](sd_bus_message *message) {
                if (const auto self = weak.lock())
                    self->locationUpdated(sd_bus_message_get_bus(message), message);
            });
    }
    const bool queued = m_bus->perform([weak](sd_bus *connection) {
        const auto self = weak.lock();
        if (!self)
            return;
        const StartOutcome outcome = self->start(connection);
        // Nothing is delivered yet: the answer comes with the signal or the timeout.
        if (outcome == StartOutcome::started)
            return;
        if (outcome == StartOutcome::refused)
            self->refused = true;
        self->deliver([](Shared &shared) { shared.fail(); });
    });
    // No start will run and report back, so the failure is delivered from here instead of leaving
    // the request to its timeout.
    if (!queued)
        shared.deliver([](Shared &self) { self.fail(); });
}

void GeoClueLocation::requestWhenInUseAuthorization()
{
    // The service's agent asks at each start; there is nothing to ask beforehand.
    m_shared->deliver([](Shared &self) {
        if (self.delegate.didChangeAuthorization)
            self.delegate.didChangeAuthorization();
    });
}

void GeoClueLocation::setDelegate(Delegate delegate)
{
    m_shared->delegate = std::move(delegate);
}

} // namespace tarnwick
