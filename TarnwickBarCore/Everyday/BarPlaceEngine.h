#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Network/GeoClueLocation.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class BarEveryday;

// Turns the everyday options' place into the day state's place and status: a city or the time
// zone's city through the place rules, the current location as one rough fix named after the
// nearest city. Owned by the hub for its whole life; main thread only.
class BarPlaceEngine
{
public:
    // A fix older than this is asked for again when the weather engine plans its next fetch.
    static constexpr double staleFixAge = 1800;

    struct Setup
    {
        LocationManagerFactory makeManager = GeoClueLocation::systemFactory();
        const Clock *clock = &Clock::system();
        // The tz identifier of the system's zone now.
        std::function<std::string()> currentTimeZone = TimeZones::current;
    };

    explicit BarPlaceEngine(Setup setup);
    BarPlaceEngine(const BarPlaceEngine &) = delete;
    BarPlaceEngine &operator=(const BarPlaceEngine &) = delete;

    // Unless forced, does nothing while the place asked for is the one already in hand.
    void update(const BarPlace &place, const std::shared_ptr<BarEveryday> &hub, bool force);
    // Forgets the place and the location manager; the state is left to the hub.
    void stop();
    // Asks for a new fix when the current location is wanted and the last fix is stale.
    void refreshIfStale();

    const std::optional<BarPlace> &place() const { return m_place; }
    const std::optional<Date> &lastFix() const { return m_lastFix; }
    bool hasManager() const { return m_manager != nullptr; }

private:
    void locate(BarEveryday &hub);
    std::shared_ptr<BarEveryday> hubForCurrentLocation() const;
    void didUpdateLocations(const std::vector<LocationFix> &fixes);
    void didFail();
    void authorizationChanged();

    Setup m_setup;
    std::optional<BarPlace> m_place;
    std::weak_ptr<BarEveryday> m_hub;
    std::unique_ptr<LocationManager> m_manager;
    std::optional<Date> m_lastFix;
};

} // namespace tarnwick
