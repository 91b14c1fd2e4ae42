#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class DBusConnection;

// Whether the program may learn where the machine is. The numbers are the ones the settings and
// the place rules were written against.
enum class LocationAuthorization {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

// Both granted answers allow a fix; a program that asks only while in use gets the second.
inline bool isAuthorized(LocationAuthorization status)
{
    return status == LocationAuthorization::authorizedAlways
        || status == LocationAuthorization::authorizedWhenInUse;
}

// Here nothing but a missing location service restricts: no user or policy setting says so.
inline bool isServiceMissing(LocationAuthorization status)
{
    return status == LocationAuthorization::restricted;
}

struct LocationFix
{
    double latitude = 0; // degrees north
    double longitude = 0; // degrees east
};

// One rough position on request. The delegate's handlers run on the main queue and never after
// the manager is destroyed.
class LocationManager
{
public:
    struct Delegate
    {
        std::function<void(const std::vector<LocationFix> &)> didUpdateLocations;
        std::function<void()> didFail;
        std::function<void()> didChangeAuthorization;
    };

    virtual ~LocationManager() = default;
    virtual LocationAuthorization authorization() const = 0;
    // Asks once; the answer is one update or one failure.
    virtual void requestLocation() = 0;
    // Asks the user where the system has such a question; the answer comes as an authorisation
    // change.
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void setDelegate(Delegate delegate) = 0;
};

using LocationManagerFactory = std::function<std::unique_ptr<LocationManager>()>;

// The current location from GeoClue2 on the system bus. The service's agent decides on every
// start, so a reachable service counts as allowed while in use until a start is refused; a
// machine without the service (or without a system bus) is restricted.
class GeoClueLocation final : public LocationManager
{
public:
    static constexpr std::string_view serviceName = "org.freedesktop.GeoClue2";
    static constexpr std::string_view desktopId = "app.hollowmarsh.bar";
    // GeoClue2's neighbourhood level: a few kilometres, enough for the nearest city and the sun.
    static constexpr unsigned neighbourhoodAccuracy = 5;
    static constexpr double defaultFixTimeout = 60;

    // Managers over the system bus, opened on the first call and shared by later managers.
    static LocationManagerFactory systemFactory();

    // Nothing reachable without a bus: every request fails as restricted.
    GeoClueLocation(std::shared_ptr<DBusConnection> bus, double fixTimeout = defaultFixTimeout);
    ~GeoClueLocation() override;
    GeoClueLocation(const GeoClueLocation &) = delete;
    GeoClueLocation &operator=(const GeoClueLocation &) = delete;

    LocationAuthorization authorization() const override;
    void requestLocation() override;
    void requestWhenInUseAuthorization() override;
    void setDelegate(Delegate delegate) override;

private:
    struct Shared;

    std::shared_ptr<DBusConnection> m_bus;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarnwick
