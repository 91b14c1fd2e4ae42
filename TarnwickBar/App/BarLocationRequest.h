#pragma once

#include <TarnwickPlatform/GeoClueLocation.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

// The settings side of the location permission: shows the status, asks for it, or sends the
// user to the system's settings when it was refused. Main thread only.
class BarLocationRequest
{
public:
    static constexpr std::string_view locationServicesAnchor
        = "com.apple.preference.security?Privacy_LocationServices";

    struct Setup
    {
        LocationManagerFactory makeManager;
        // The program's routine for a page of the system's settings, given its anchor.
        std::function<void(const std::string &)> openSystemSettings;
    };

    // The one instance, over this machine's location service and the root controller.
    static BarLocationRequest &shared();

    explicit BarLocationRequest(Setup setup);
    BarLocationRequest(const BarLocationRequest &) = delete;
    BarLocationRequest &operator=(const BarLocationRequest &) = delete;

    // Asks when nothing is decided, opens the settings when refused, and does nothing when
    // allowed.
    void request();
    // Reads the status again; publishes only a change.
    void refresh();

    LocationAuthorization status() const { return m_status.value(); }
    [[nodiscard]] Subscription subscribe(Published<LocationAuthorization>::Handler handler)
    {
        return m_status.subscribe(std::move(handler));
    }
    bool isAsking() const { return m_manager != nullptr; }

private:
    void authorizationChanged();

    Setup m_setup;
    Published<LocationAuthorization> m_status;
    std::unique_ptr<LocationManager> m_manager;
};

} // namespace tarnwick
