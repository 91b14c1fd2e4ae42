/*
 * Recomputes what the sampler should measure and what each feed should fetch whenever an input
 * changes. Settings, the open panel and the previewed module all end in updateDemand, updateWants
 * and updateFeedWants, which build their result from the current state rather than from the
 * difference, so running one again does no harm to the others. Pausing and waking affect the
 * sampler's demand alone. In the other direction, itemContext collects the latest sample and feed
 * states for drawing. start() must run once before settings or activity changes are followed, and
 * stop() withdraws the demand and the wants.
 */
#include <TarnwickBar/App/BarController.h>

#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/Everyday/BarEverydayEngines.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Settings/BarSystemSettingsOpener.h>
#include <TarnwickBarCore/System/BarLiveProbe.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <algorithm>
#include <ctime>

namespace tarnwick {

double systemUptime()
{
    // Joins whole seconds and nanoseconds: 12 s and 500,000,000 ns give 12.5. The monotonic clock
    // ignores changes to the date and time, so differences between two readings stay usable.
    timespec time {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

namespace {

// The running applications come from no source on Linux: the busiest-apps reading groups the
// processes by their executables alone.
BarSampler::RunningApps noRunningApps()
{
    return {};
}

} // namespace

BarController &BarController::shared()
{
    static const auto controller = [] {
        // The handler calls shared() only when it is run. Running it while this initialiser is
        // still at work would enter the same static's initialisation again, so nothing below may
        // open system settings.
        BarSystemSettingsOpener::set(
            [](const std::string &anchor) { BarController::shared().openSystemSettings(anchor); });
        // Built from an empty owner, this pointer refers to the standard defaults without owning
        // them, so dropping the last copy does not delete them.
        auto defaults = std::shared_ptr<UserDefaults>(
            std::shared_ptr<UserDefaults> {}, &UserDefaults::standard());
        return make({ std::make_shared<BarDefaultsStore>(std::move(defaults)),
            BarLiveProbe::availability(), std::make_shared<BarLiveProbe>(),
            std::make_unique<SerialQueue>(std::string(samplerQueueLabel)), systemUptime,
            noRunningApps, &TarnwickActivity::shared(),
            Feeds {
                .family = BarFamily::shared(),
                .everyday = BarEveryday::makeForThisMachine(BarEverydayEngines::make),
                .aiUsage = BarAIUsageFeed::shared(),
                .git = BarGitFeed::shared(),
            },
            BarDesktopActions::actions() });
    }();
    return *controller;
}

std::shared_ptr<BarController> BarController::make(Setup setup)
{
    // The constructor is private, which rules out make_shared. The object must belong to a shared
    // pointer, because start() takes weak references to it.
    return std::shared_ptr<BarController>(new BarController(std::move(setup)));
}

BarController::BarController(Setup setup)
    : m_registry(BarModuleRegistry::create(std::move(setup.store), setup.availability))
    , m_samplerQueue(std::move(setup.samplerQueue))
    , m_feeds(std::move(setup.feeds))
    , m_activity(setup.activity)
    , m_actions(std::move(setup.actions))
{
    // The sampler asks through the same awake test as the demand, and this object is not shared
    // yet, so the test reads the monitor directly.
    TarnwickActivity *activity = m_activity;
    // The sampler gets a plain pointer to the queue, which may be null. The header declares the
    // queue before the sampler, so the controller lets go of its sampler first; keep that order. A
    // missing activity monitor counts as awake.
    m_sampler = BarSampler::make(std::move(setup.probe), m_samplerQueue.get(),
        std::move(setup.clock), [activity] { return !activity || activity->isActive(); },
        std::move(setup.runningApps));
    if (m_feeds.everyday) {
        // Nothing is shared yet, so the registry is held weakly instead of the controller.
        std::weak_ptr<BarModuleRegistry> registry = m_registry;
        // Only the everyday part of the options is replaced; the rest stays as the registry has
        // it. Once the registry is gone, a late save is dropped.
        m_feeds.everyday->setSaveOptions([registry](const BarEverydayOptions &options) {
            if (const auto owner = registry.lock())
                owner->updateOptions([&](BarOptions &kept) { kept.everyday = options; });
        });
    }
}

BarController::~BarController() = default;

bool BarController::isAwake() const
{
    return !m_activity || m_activity->isActive();
}

void BarController::start()
{
    // A second call would subscribe again and run each handler twice.
    if (m_started)
        return;
    m_started = true;
    // Taken before subscribing, so that a notification carrying the same settings is recognised as
    // no change.
    m_lastSettings = m_registry->settings();
    std::weak_ptr<BarController> weak = weak_from_this();
    m_subscriptions.insert(m_registry->subscribeToSettings([this, weak](const BarSettings &settings) {
        if (settings == m_lastSettings)
            return;
        m_lastSettings = settings;
        // The work is queued instead of being done inside the registry's notification. The block
        // may outlive this object, hence the weak reference. After two quick changes two blocks
        // run: each applies its own appearance, but both read the registry's latest options.
        Queue::main().async([weak, settings] {
            if (const auto self = weak.lock())
                self->applySettings(settings.appearance);
        });
    }));
    if (m_activity) {
        // Pause and wake share one reaction, since updateDemand asks isAwake() itself. The wants
        // of the feeds are left as they are.
        m_activity->onPause([weak] {
            if (const auto self = weak.lock())
                self->updateDemand();
        });
        m_activity->onWake([weak] {
            if (const auto self = weak.lock())
                self->updateDemand();
        });
    }
    // The first application is made directly, so the demand and the wants are set when start()
    // returns.
    applySettings(m_registry->settings().appearance);
}

// Only the appearance comes from the value handed on; the rest reads the current settings.
void BarController::applySettings(BarAppearance appearance)
{
    applyAppearance(appearance);
    updateDemand();
    updateWants();
    updateFeedWants();
}

void BarController::applyAppearance(BarAppearance appearance)
{
    // Light and dark are each one look; everything else follows the system.
    if (appearance == m_appearance)
        return;
    m_appearance = appearance;
    if (m_actions.applyAppearance)
        m_actions.applyAppearance(appearance);
}

// The bar's modules plus the previewed one, unless it is already listed or not available here.
// With git in the bar and an available aiUsage previewed, the result is git and aiUsage;
// previewing git leaves git alone. The added entry takes the style kept in the registry.
std::vector<BarModuleConfig> BarController::demandedModules() const
{
    auto shown = m_registry->barModules();
    if (!m_previewModule)
        return shown;
    const auto preview = *m_previewModule;
    const bool listed = std::any_of(
        shown.begin(), shown.end(), [&](const auto &config) { return config.id == preview; });
    if (!listed && m_registry->availability().isAvailable(preview))
        shown.emplace_back(preview, true, m_registry->config(preview).style);
    return shown;
}

void BarController::updateDemand()
{
    std::optional<BarModuleID> panel = openPanel();
    // A panel that shows no sampled parts is left out, so opening it does not alter what is
    // measured.
    if (panel && BarSamplingPolicy::panelParts(*panel).isEmpty())
        panel.reset();
    const BarDemand demand { demandedModules(), panel, m_registry->options(),
        m_registry->settings().sampling };
    // While the machine is paused the demand is withdrawn altogether, just as in stop().
    m_sampler->setDemand(isAwake() ? std::optional(demand) : std::nullopt);
}

// The set holds a module once even when it is in the bar, previewed and open at the same time.
// Both feeds receive the full set.
void BarController::updateWants()
{
    std::set<BarModuleID> wanted;
    for (const auto &config : m_registry->barModules())
        wanted.insert(config.id);
    if (m_previewModule)
        wanted.insert(*m_previewModule);
    if (openPanel())
        wanted.insert(*openPanel());
    if (m_feeds.family)
        m_feeds.family->setWanted(wanted);
    if (m_feeds.everyday)
        m_feeds.everyday->setWanted(wanted, m_registry->options().everyday);
}

// The AI usage and git wants, which follow `isShown` rather than the wanted set.
void BarController::updateFeedWants()
{
    if (m_feeds.aiUsage)
        m_feeds.aiUsage->setWanted(isShown(BarModuleID::aiUsage));
    if (m_feeds.git)
        m_feeds.git->setWanted(isShown(BarModuleID::git), m_registry->options().git.repositories);
}

bool BarController::isShown(BarModuleID id) const
{
    // An open panel or a preview counts whatever the item's style. Otherwise a glyph item does not
    // count, so a git item drawn as a glyph leaves the git feed unwanted until its panel opens or
    // it is previewed.
    if (openPanel() == id || m_previewModule == id)
        return true;
    const auto modules = m_registry->barModules();
    return std::any_of(modules.begin(), modules.end(), [id](const auto &config) {
        return config.id == id && config.style != BarItemStyle::glyph;
    });
}

void BarController::setPreviewModule(std::optional<BarModuleID> id)
{
    if (id == m_previewModule)
        return;
    m_previewModule = id;
    updateDemand();
    updateWants();
    updateFeedWants();
}

void BarController::setOpenPanel(BarModuleID id)
{
    // Sent before the value changes, so a handler that reads openPanel() at once still sees the
    // old one.
    m_willChange.emit();
    m_openPanel.set(id);
    updateWants();
    updateFeedWants();
    updateDemand();
    // Read after updateDemand(), so that parts the new panel has just asked for are included. Only
    // parts both sampled and shown in the panel are ticked: with A and B sampled and B and C in
    // the panel, B is read now instead of at its next turn.
    const auto overlap = m_sampler->parts() & BarSamplingPolicy::panelParts(id);
    if (!overlap.isEmpty())
        m_sampler->tick(overlap, overlap);
    if (id == BarModuleID::git && m_feeds.git)
        m_feeds.git->refreshStale();
}

void BarController::clearOpenPanel()
{
    // Closing when nothing is open tells no one and recomputes nothing.
    if (!openPanel())
        return;
    m_willChange.emit();
    m_openPanel.set(std::nullopt);
    updateWants();
    updateFeedWants();
    updateDemand();
}

Subscription BarController::subscribeToOpenPanel(
    Published<std::optional<BarModuleID>>::Handler handler)
{
    return m_openPanel.subscribe(std::move(handler));
}

Subscription BarController::subscribeToChanges(std::function<void()> handler)
{
    return m_willChange.subscribe(std::move(handler));
}

BarItemComposer::Context BarController::itemContext(Date now) const
{
    // Built in one go: a context made empty and then filled would make its default options
    // (and clean their host name) only to replace them, on every redraw.
    return BarItemComposer::Context {
        .snapshot = m_sampler->snapshot(),
        .options = m_registry->options(),
        .temperatureUnit = m_registry->settings().temperatureUnit,
        .family = m_feeds.family ? m_feeds.family->state() : BarFamilyState {},
        .everyday = m_feeds.everyday ? m_feeds.everyday->state() : BarEverydayState {},
        .now = now,
        .locale = {}, // the user's current locale
        .dev = BarDevState(m_feeds.aiUsage ? m_feeds.aiUsage->snapshot() : AIUsageSnapshot {},
            m_feeds.git ? m_feeds.git->repositories() : std::vector<BarGitRepository> {}),
    };
}

void BarController::setOpensAtLogin(bool on)
{
    if (const auto error = m_actions.setLoginItem(on))
        m_actions.logError(std::string(loginItemLogPrefix) + *error);
    // Sent on failure as well, so that views read the login item's real state again.
    m_willChange.emit();
}

void BarController::openApplication(const std::string &bundleIdentifier)
{
    m_actions.openApplication(bundleIdentifier);
}

bool BarController::hasSystemSettings(DesktopSettingsPanel panel) const
{
    return m_actions.findSettingsPanel && m_actions.findSettingsPanel(panel).has_value();
}

void BarController::openSystemSettings(DesktopSettingsPanel panel)
{
    // The lookup may be left out of the actions; that is treated like a desktop without the panel,
    // and the request is logged.
    const auto entry = m_actions.findSettingsPanel ? m_actions.findSettingsPanel(panel) : std::nullopt;
    if (!entry) {
        m_actions.logError(std::string(settingsLogPrefix) + "this desktop has no "
            + std::string(DesktopSettingsPanels::nameOf(panel)) + " settings panel");
        return;
    }
    m_actions.launchDesktopEntry(*entry);
}

void BarController::openSystemSettings(const std::string &panelName)
{
    if (const auto panel = DesktopSettingsPanels::panelNamed(panelName))
        openSystemSettings(*panel);
    else
        m_actions.logError(std::string(settingsLogPrefix) + "no settings panel is named \"" + panelName + "\"");
}

void BarController::stop()
{
    // The sampler goes quiet before the feeds are stopped. The AI usage feed is ended by
    // withdrawing its want. m_started stays true, so a later start() returns at once.
    m_sampler->setDemand(std::nullopt);
    if (m_feeds.family)
        m_feeds.family->stop();
    if (m_feeds.everyday)
        m_feeds.everyday->stop();
    if (m_feeds.aiUsage)
        m_feeds.aiUsage->setWanted(false);
    if (m_feeds.git)
        m_feeds.git->stop();
}

} // namespace tarnwick
