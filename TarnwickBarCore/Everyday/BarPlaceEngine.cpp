/*
 * Keeps the day state's place and its status in step with the chosen place. An automatic place or
 * a city is resolved at once from the table, while the current location is requested from a
 * location manager and arrives later through its delegate. Delegate calls and stale checks first
 * confirm that the current location is still chosen and the hub still exists, so late answers
 * change nothing.
 */
#include <TarnwickBarCore/Everyday/BarPlaceEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarPlace.h>

namespace tarnwick {

namespace {

bool isRefusal(LocationAuthorization status)
{
    return status == LocationAuthorization::denied || status == LocationAuthorization::restricted;
}

// A refusal, told apart from a machine that has no service to ask.
BarPlaceStatus refusalStatus(LocationAuthorization status)
{
    return isServiceMissing(status) ? BarPlaceStatus::noLocationService : BarPlaceStatus::locationDenied;
}

} // namespace

BarPlaceEngine::BarPlaceEngine(Setup setup) : m_setup(std::move(setup)) { }

void BarPlaceEngine::update(const BarPlace &place, const std::shared_ptr<BarEveryday> &hub, bool force)
{
    m_hub = hub;
    // An unchanged place is skipped unless forced, but the hub above is taken in either way.
    if (!force && m_place == place)
        return;
    m_place = place;
    if (place.kind() == BarPlace::Kind::currentLocation) {
        locate(*hub);
        return;
    }
    // A fixed place needs no manager, and forgetting the last fix makes a later return to the
    // current location start afresh.
    m_manager.reset();
    m_lastFix.reset();
    const auto resolved = BarPlaceRules::resolve(place, m_setup.currentTimeZone());
    hub->update([&resolved](BarEverydayState &state) {
        state.place = resolved;
        state.placeStatus = resolved ? BarPlaceStatus::known : BarPlaceStatus::noCity;
    });
}

void BarPlaceEngine::stop()
{
    // With no place remembered, the next update runs even for the same place, and a late callback
    // finds no hub.
    m_place.reset();
    m_manager.reset();
    m_lastFix.reset();
}

void BarPlaceEngine::refreshIfStale()
{
    const auto hub = hubForCurrentLocation();
    if (!hub)
        return;
    // Without a fix this asks every time; with one, only once its age exceeds the limit.
    if (!m_lastFix || m_setup.clock->now().secondsSince(*m_lastFix) > staleFixAge)
        locate(*hub);
}

void BarPlaceEngine::locate(BarEveryday &hub)
{
    // One manager serves repeated requests, with its delegate set before the first of them.
    if (!m_manager) {
        m_manager = m_setup.makeManager();
        m_manager->setDelegate({
            [this](const std::vector<LocationFix> &fixes) { didUpdateLocations(fixes); },
            [this] { didFail(); },
            [this] { authorizationChanged(); },
        });
    }
    const LocationAuthorization status = m_manager->authorization();
    if (status == LocationAuthorization::notDetermined) {
        // The settings side asks for the permission; the engine only waits for it.
        hub.update([](BarEverydayState &state) {
            state.place.reset();
            state.placeStatus = BarPlaceStatus::locating;
        });
    } else if (isAuthorized(status)) {
        // A place already shown stays up until the new fix replaces it, so a refresh does not
        // blank the item.
        hub.update([](BarEverydayState &state) {
            if (!state.place)
                state.placeStatus = BarPlaceStatus::locating;
        });
        // The answer comes back through didUpdateLocations or didFail.
        m_manager->requestLocation();
    } else {
        hub.update([refused = refusalStatus(status)](BarEverydayState &state) {
            state.place.reset();
            state.placeStatus = refused;
        });
    }
}

std::shared_ptr<BarEveryday> BarPlaceEngine::hubForCurrentLocation() const
{
    if (!m_place || m_place->kind() != BarPlace::Kind::currentLocation)
        return nullptr;
    return m_hub.lock();
}

void BarPlaceEngine::didUpdateLocations(const std::vector<LocationFix> &fixes)
{
    if (fixes.empty())
        return;
    const auto hub = hubForCurrentLocation();
    if (!hub)
        return;
    // Age counts from when the fix arrived here, not from a time carried by the fix.
    m_lastFix = m_setup.clock->now();
    const LocationFix &fix = fixes.back();
    const auto place = BarPlaceRules::placeNear(fix.latitude, fix.longitude, m_setup.currentTimeZone());
    hub->update([&place](BarEverydayState &state) {
        state.place = place;
        state.placeStatus = BarPlaceStatus::known;
    });
}

void BarPlaceEngine::didFail()
{
    const auto hub = hubForCurrentLocation();
    if (!hub || !m_manager)
        return;
    const LocationAuthorization status = m_manager->authorization();
    const bool refused = isRefusal(status);
    // Only a refusal clears the place. After any other failure a shown place and its status stay,
    // and without a place the status remains locating. The last fix time is untouched, so
    // refreshIfStale can ask again.
    hub->update([refused, refusedStatus = refusalStatus(status)](BarEverydayState &state) {
        if (refused)
            state.place.reset();
        if (!state.place)
            state.placeStatus = refused ? refusedStatus : BarPlaceStatus::locating;
    });
}

void BarPlaceEngine::authorizationChanged()
{
    // Running locate again covers each outcome: a grant requests a fix, a refusal clears the
    // place.
    if (const auto hub = hubForCurrentLocation())
        locate(*hub);
}

} // namespace tarnwick
