#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The state and the actions of the first-run welcome: the flow, the login-item choice, the
// modules step's group tab and the module added last. Every welcome view reads the one shared
// instance and calls its actions; the choices reach the settings only when the flow is at done.
// Main thread only.
class BarWelcome : public std::enable_shared_from_this<BarWelcome>
{
public:
    static constexpr double launchDelay = 0.5;

    // What the welcome reaches outside itself; the shared instance wires the program's own.
    struct Services
    {
        std::function<BarModuleRegistry &()> registry;
        // Whether the program is registered as login item now.
        std::function<bool()> loginItemEnabled;
        std::function<void(bool)> setOpensAtLogin;
        // The root controller's live item context for a time.
        std::function<BarItemComposer::Context(Date)> liveContext;
        std::function<BarEverydayState(Date)> everydayDemo;
        std::function<void()> refreshDesktopPicture;
        std::function<void()> showWindow;
        std::function<void()> closeWindow;
    };

    static BarWelcome &shared();
    static std::shared_ptr<BarWelcome> make(Services services);
    BarWelcome(const BarWelcome &) = delete;
    BarWelcome &operator=(const BarWelcome &) = delete;

    // The published state. Views subscribe to these; only the done step's login switch writes
    // one directly (`opensAtLogin`), every other change goes through the actions below.
    Published<BarWelcomeFlow> &flow() { return m_flow; }
    Published<bool> &isShowing() { return m_isShowing; }
    Published<bool> &opensAtLogin() { return m_opensAtLogin; }
    Published<BarModuleGroup> &tab() { return m_tab; }
    Published<bool> &tabForward() { return m_tabForward; }
    Published<std::optional<BarModuleID>> &lastAdded() { return m_lastAdded; }

    // Shows the welcome half a second from now unless it shows already or has been finished.
    void showAfterLaunch();
    // Starts the flow afresh from the current settings, before the window shows.
    void reset();
    // Moves on one step (animated by the views); reaching done applies the flow.
    void next();
    // Moves on one step; at done it closes the welcome.
    void advance();
    void back();
    void toggle(BarModuleID id);
    void chooseStarter(BarWelcomeStarter starter);
    void chooseLook(BarWelcomeLook look);
    void selectTab(BarModuleGroup group);
    // Ends the welcome: applies the choices when at done, then hides the window.
    void close();
    // The context the welcome's item previews are composed from: sample figures until the
    // welcome has been finished once, then the live one.
    BarItemComposer::Context previewContext(Date now);

    // The sample context on its own, for a given registry state.
    static BarItemComposer::Context sampleContext(Date now, const BarSettings &settings,
        const BarEverydayState &everyday);
    // The group tabs in the order the welcome lists them.
    static constexpr std::array<BarModuleGroup, 4> groupOrder { BarModuleGroup::system,
        BarModuleGroup::developer, BarModuleGroup::family, BarModuleGroup::everyday };

    explicit BarWelcome(Services services);

private:
    BarModuleRegistry &registry() const { return m_services.registry(); }
    void applyFlow();

    Services m_services;
    Published<BarWelcomeFlow> m_flow;
    Published<bool> m_isShowing { false };
    Published<bool> m_opensAtLogin { true };
    Published<BarModuleGroup> m_tab { BarModuleGroup::system };
    Published<bool> m_tabForward { true };
    Published<std::optional<BarModuleID>> m_lastAdded;
};

} // namespace tarnwick
