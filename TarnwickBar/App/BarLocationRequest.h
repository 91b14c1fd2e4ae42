#pragma once

#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>
#include <TarnwickPlatform/Network/GeoClueLocation.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>

namespace tarnwick {

// The settings side of the location permission: shows the status, asks for it, or sends the
// user to the desktop's location settings when it was refused. Main thread only.
class BarLocationRequest
{
public:
    static constexpr DesktopSettingsPanel settingsPanel = DesktopSettingsPanel::location;

    struct Setup
    {
        LocationManagerFactory makeManager;
        // The program's routine for the desktop's own settings panel of a purpose.
        std::function<void(DesktopSettingsPanel)> openSystemSettings;
    };

    // The one instance, over this machine's location service and the root controller.
    static BarLocationRequest &shared();

    explicit BarLocationRequest(Setup setup);
    BarLocationRequest(const BarLocationRequest &) = delete;
    BarLocationRequest &operator=(const BarLocationRequest &) = delete;

    // Asks when nothing is decided, opens the settings when refused, and does nothing when
    // allowed or when the desktop has no location service.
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
