#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>
#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class BarEveryday;

// The appearance module's engine: keeps the state's `isDark` and `appearanceDenied` current and
// switches the desktop between light and dark on a click. Main thread only.
class BarAppearanceEngine final : public BarEverydayEngine,
                                  public std::enable_shared_from_this<BarAppearanceEngine>
{
public:
    // Where light and dark are chosen by hand when the program may not switch them.
    static constexpr DesktopSettingsPanel settingsPanel = DesktopSettingsPanel::appearance;
    // The desktop announces a change before every reader sees it.
    static constexpr double changeDelay = 0.2;
    // After a switch that worked, before the real mode is read back.
    static constexpr double settleDelay = 1;
    // A switch still under way by then is given up, so a hung desktop never blocks toggling for
    // good: longer than the two tool runs and the settle of a switch that works.
    static constexpr double switchTimeLimit = 2 * GnomeColourScheme::toolTimeLimit + settleDelay + 4;

    using NoticeSource = std::function<Subscription(std::function<void()>)>;

    struct Services
    {
        DesktopColourScheme *scheme = nullptr;
        // Told when an application becomes active, which may follow a change of permission.
        NoticeSource activations;
        std::function<void(DesktopSettingsPanel)> openSystemSettings;
    };

    explicit BarAppearanceEngine(Services services);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;
    // Switches the desktop to the opposite of its current mode; ignored while a switch runs.
    void toggle();
    bool isSwitching() const { return m_switching; }

private:
    void readIntoState();
    void schemeChanged();
    void applicationActivated();
    void switchTo(bool target, std::uint64_t generation);
    void switchFailed(std::uint64_t generation);
    void finishSwitch(std::uint64_t generation);
    bool isCurrent(std::uint64_t generation) const;
    void setState(const std::function<void(BarEverydayState &)> &change) const;

    Services m_services;
    std::weak_ptr<BarEveryday> m_hub;
    Subscription m_themeObserver;
    Subscription m_activation;
    bool m_switching = false;
    // Tells a switch's late answers from those of the switch under way.
    std::uint64_t m_generation = 0;
    WorkItemHandle m_switchLimit;
};

} // namespace tarnwick
