#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Feeds/BarFeeding.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/System/BarSampler.h>
#include <TarnwickPlatform/Desktop/DesktopSettingsPanels.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// Seconds since boot that stop while the machine sleeps: the sampler's clock.
double systemUptime();

// The root of the menu-bar program: owns the registry, the sampler and the feeds, and turns the
// settings, the open panel, the previewed module and the machine's activity into the sampler's
// demand and the feeds' wants. Main thread only.
class BarController : public std::enable_shared_from_this<BarController>
{
public:
    static constexpr std::string_view samplerQueueLabel = "app.hollowmarsh.bar.sampler";
    static constexpr std::string_view loginItemLogPrefix = "Tarnwick Pennant: login item: ";
    static constexpr std::string_view settingsLogPrefix = "Tarnwick Pennant: desktop settings: ";

    // A feed left empty is one this program does not run yet: its wants go nowhere and its
    // state reads empty.
    struct Feeds
    {
        std::shared_ptr<BarFamilyFeeding> family;
        std::shared_ptr<BarEverydayFeeding> everyday;
        std::shared_ptr<BarAIUsageFeeding> aiUsage;
        std::shared_ptr<BarGitFeeding> git;
    };

    // What the controller does to the world outside it.
    struct Actions
    {
        // Follow the system (`system`), or force light or dark on the program's windows.
        std::function<void(BarAppearance)> applyAppearance;
        // Registers (true) or unregisters the login item; the error's description on failure.
        std::function<std::optional<std::string>(bool)> setLoginItem;
        std::function<void(const std::string &)> logError;
        // Opens the application with this bundle identifier; nothing when none has it.
        std::function<void(const std::string &)> openApplication;
        std::function<void(const std::string &)> openURL;
        // The desktop entry of this desktop's own settings panel for a purpose; none where no
        // settings program here has one.
        std::function<std::optional<std::filesystem::path>(DesktopSettingsPanel)> findSettingsPanel;
        // Starts an installed program from its desktop entry.
        std::function<void(const std::filesystem::path &)> launchDesktopEntry;
    };

    struct Setup
    {
        std::shared_ptr<BarSettingsStore> store;
        BarModuleAvailability availability;
        std::shared_ptr<BarProbing> probe;
        // None: reads run within the tick, on the main thread.
        std::unique_ptr<Queue> samplerQueue;
        std::function<double()> clock;
        std::function<BarSampler::RunningApps()> runningApps;
        TarnwickActivity *activity = nullptr;
        Feeds feeds;
        Actions actions;
    };

    // The program's controller over this machine; made on first use, never released.
    static BarController &shared();
    static std::shared_ptr<BarController> make(Setup setup);
    BarController(const BarController &) = delete;
    BarController &operator=(const BarController &) = delete;
    ~BarController();

    void start();
    void updateDemand();
    void updateWants();
    bool isShown(BarModuleID id) const;
    void setPreviewModule(std::optional<BarModuleID> id);
    void setOpenPanel(BarModuleID id);
    void clearOpenPanel();
    BarItemComposer::Context itemContext(Date now) const;
    BarItemComposer::Context previewContext(Date now) const { return itemContext(now); }
    void setOpensAtLogin(bool on);
    void openApplication(const std::string &bundleIdentifier);
    // Whether this desktop has a settings panel for the purpose, so a way there may be offered.
    bool hasSystemSettings(DesktopSettingsPanel panel) const;
    // Opens the desktop's own settings panel for the purpose; nothing where it has none.
    void openSystemSettings(DesktopSettingsPanel panel);
    // For callers that hold a panel by its name ("appearance", "location"): any other text, an
    // address of another system's settings among them, opens nothing and is logged.
    void openSystemSettings(const std::string &panelName);
    // The shut-down: the demand withdrawn, then the feeds stopped.
    void stop();

    BarModuleRegistry &registry() { return *m_registry; }
    const BarModuleRegistry &registry() const { return *m_registry; }
    const std::shared_ptr<BarModuleRegistry> &sharedRegistry() const { return m_registry; }
    BarSampler &sampler() { return *m_sampler; }
    const Feeds &feeds() const { return m_feeds; }
    const std::optional<BarModuleID> &openPanel() const { return m_openPanel.value(); }
    [[nodiscard]] Subscription subscribeToOpenPanel(
        Published<std::optional<BarModuleID>>::Handler handler);
    const std::optional<BarModuleID> &previewModule() const { return m_previewModule; }
    // Told before the open panel changes, and after a login-item change, so that views read
    // what they show again.
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> handler);
    bool isStarted() const { return m_started; }
    bool isAwake() const;

private:
    explicit BarController(Setup setup);

    void applySettings(BarAppearance appearance);
    void applyAppearance(BarAppearance appearance);
    void updateFeedWants();
    std::vector<BarModuleConfig> demandedModules() const;

    std::shared_ptr<BarModuleRegistry> m_registry;
    std::unique_ptr<Queue> m_samplerQueue;
    std::shared_ptr<BarSampler> m_sampler;
    Feeds m_feeds;
    Published<std::optional<BarModuleID>> m_openPanel;
    std::optional<BarModuleID> m_previewModule;
    SubscriptionSet m_subscriptions;
    bool m_started = false;
    TarnwickActivity *m_activity;
    Actions m_actions;
    // The look last handed to the windows; none before the first, which is always handed on, so
    // that following the system is set up as surely as a chosen light or dark.
    std::optional<BarAppearance> m_appearance;
    std::optional<BarSettings> m_lastSettings;
    Signal<> m_willChange;
};

} // namespace tarnwick
