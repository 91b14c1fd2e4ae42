/*
 * Tests how the controller turns settings, previews, open panels and pauses into a demand for the
 * sampler and orders for the feeds. Tests give it a settings document held in memory, a probe that
 * records what it is asked to read, and fake feeds that note what they are told. Starting,
 * previewing and opening a panel act at once, while a changed setting is applied on the next turn
 * of the main queue, so advance(0) follows such a change. make() replaces the controller and the
 * fakes together, and the fixture's bare feed pointers are good only as long as that controller
 * holds the feeds.
 */
#include <Support/VirtualTime.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

using namespace tarnwick;

namespace {

using Modules = std::set<BarModuleID>;

// Records every read; reads nothing.
class RecordingProbe final : public BarProbing
{
public:
    BarProbeResult read(BarParts parts, const BarProbeContext &) override
    {
        reads.push_back(parts);
        return BarProbeResult(parts);
    }
    void forget(BarParts) override { }

    std::vector<BarParts> reads;
};

// The feeds record what they are told in one shared journal, so tests can check the order.
struct Journal
{
    std::vector<std::string> entries;
    // Asked at the moment the family feed stops. It has to be set by then, since calling an empty
    // function throws.
    std::function<bool()> demandWithdrawn;
};

class FakeFamily final : public BarFamilyFeeding
{
public:
    explicit FakeFamily(Journal &journal) : m_journal(journal) { }
    void setWanted(const Modules &modules) override { wanted.push_back(modules); }
    void stop() override
    {
        // Whether the demand was already gone is written into the entry, because once the
        // controller's stop() has returned the order can no longer be told from its state.
        m_journal.entries.push_back(
            m_journal.demandWithdrawn() ? "family stop, demand withdrawn" : "family stop");
    }
    BarFamilyState state() const override { return family; }

    std::vector<Modules> wanted;
    BarFamilyState family;

private:
    Journal &m_journal;
};

// Keeps every wanted set but only the latest options, and notes its stop in the journal.
class FakeEveryday final : public BarEverydayFeeding
{
public:
    explicit FakeEveryday(Journal &journal) : m_journal(journal) { }
    void setWanted(const Modules &modules, const BarEverydayOptions &options) override
    {
        wanted.push_back(modules);
        lastOptions = options;
    }
    // Keeps the callback so that a test can save options the way the feed would.
    void setSaveOptions(SaveOptions save) override { saveOptions = std::move(save); }
    void stop() override { m_journal.entries.push_back("everyday stop"); }
    BarEverydayState state() const override { return {}; }

    std::vector<Modules> wanted;
    BarEverydayOptions lastOptions;
    SaveOptions saveOptions;

private:
    Journal &m_journal;
};

class FakeAIUsage final : public BarAIUsageFeeding
{
public:
    explicit FakeAIUsage(Journal &journal) : m_journal(journal) { }
    // This fake has no stop(): being told it is unwanted is what marks its end in the journal, so
    // both values are noted there.
    void setWanted(bool on) override
    {
        wanted = on;
        m_journal.entries.push_back(on ? "ai usage wanted" : "ai usage unwanted");
    }
    AIUsageSnapshot snapshot() const override { return {}; }

    // Empty until the controller has said something, which keeps "never told" apart from "told
    // no".
    std::optional<bool> wanted;

private:
    Journal &m_journal;
};

class FakeGit final : public BarGitFeeding
{
public:
    explicit FakeGit(Journal &journal) : m_journal(journal) { }
    // Only the latest order is kept, and nothing goes into the journal; for this feed just stop()
    // is noted.
    void setWanted(bool on, const std::vector<std::string> &folders) override
    {
        wanted = on;
        paths = folders;
    }
    void refreshStale() override { ++staleRefreshes; }
    void stop() override { m_journal.entries.push_back("git stop"); }
    std::vector<BarGitRepository> repositories() const override
    {
        // Always the same repository, whatever folders are wanted, so a test can recognise it in
        // the item context.
        return { BarGitRepository("/src/pennant") };
    }

    std::optional<bool> wanted;
    std::vector<std::string> paths;
    int staleRefreshes = 0;

private:
    Journal &m_journal;
};

// Sets each default module on or off explicitly, so a test depends on its own list and not on what
// is on by default. Styles are changed only for the modules named.
std::string settingsDocument(const Modules &on, bool welcomeFinished,
    const std::map<BarModuleID, BarItemStyle> &styles = {})
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, on.contains(config.id));
    for (const auto &[id, style] : styles)
        settings.setStyle(style, id);
    settings.welcomeFinished = welcomeFinished;
    return *settings.encode();
}

// Holds the controller and all it reports to. `controller` is declared last and so released first,
// while the activity, the journal and the lists its callbacks write to still exist.
class BarControllerTest : public test::VirtualTimeTest
{
protected:
    void make(const std::string &document, BarModuleAvailability availability = BarModuleAvailability::all())
    {
        // `controller` is looked up when the function is called, so it can be set here before
        // there is one.
        journal.demandWithdrawn = [this] { return !controller->sampler().demand().has_value(); };
        auto family = std::make_shared<FakeFamily>(journal);
        auto everyday = std::make_shared<FakeEveryday>(journal);
        auto aiUsage = std::make_shared<FakeAIUsage>(journal);
        auto git = std::make_shared<FakeGit>(journal);
        // The shared pointers here are locals and the controller takes over the ownership; the
        // fixture only keeps addresses to look into the fakes.
        this->family = family.get();
        this->everyday = everyday.get();
        this->aiUsage = aiUsage.get();
        this->git = git.get();
        // The order of the entries matters, as they are matched by position. The login action
        // returns an error text or nothing. Those that open something all write to `opened`, where
        // the prefixes "app " and "launch " tell which one was used.
        BarController::Actions actions {
            [this](BarAppearance appearance) { appearances.push_back(appearance); },
            [this](bool on) {
                loginRequests.push_back(on);
                return loginError;
            },
            [this](const std::string &line) { logged.push_back(line); },
            [this](const std::string &id) { opened.push_back("app " + id); },
            [this](const std::string &url) { opened.push_back(url); },
            [](DesktopSettingsPanel panel) -> std::optional<std::filesystem::path> {
                // The only panel with an entry on this desktop. For others the empty result means
                // there is nothing to launch.
                if (panel == DesktopSettingsPanel::appearance)
                    return "/usr/share/applications/gnome-background-panel.desktop";
                return std::nullopt;
            },
            [this](const std::filesystem::path &entry) { opened.push_back("launch " + entry.string()); },
        };
        controller = BarController::make({ std::make_shared<BarMemoryStore>(document), availability,
            probe, nullptr, [this] { return loop.elapsed(); }, [] { return BarSampler::RunningApps {}; },
            &activity, { family, everyday, aiUsage, git }, std::move(actions) });
    }

    void startWith(const Modules &on, bool welcomeFinished = true,
        const std::map<BarModuleID, BarItemStyle> &styles = {})
    {
        make(settingsDocument(on, welcomeFinished, styles));
        controller->start();
    }

    // Keeps the order of the demand. The list is empty both without a demand and with one that
    // shows no module, so tests that need the difference look at demand() itself.
    std::vector<BarModuleID> demandedIDs() const
    {
        std::vector<BarModuleID> ids;
        if (const auto &demand = controller->sampler().demand()) {
            for (const auto &config : demand->shown)
                ids.push_back(config.id);
        }
        return ids;
    }

    std::shared_ptr<RecordingProbe> probe = std::make_shared<RecordingProbe>();
    TarnwickActivity activity { nullptr };
    Journal journal;
    FakeFamily *family = nullptr;
    FakeEveryday *everyday = nullptr;
    FakeAIUsage *aiUsage = nullptr;
    FakeGit *git = nullptr;
    std::vector<BarAppearance> appearances;
    std::vector<bool> loginRequests;
    std::optional<std::string> loginError;
    std::vector<std::string> logged;
    std::vector<std::string> opened;
    std::shared_ptr<BarController> controller;
};

TEST_F(BarControllerTest, NothingIsDemandedBeforeStart)
{
    make(settingsDocument({ BarModuleID::cpu }, true));
    EXPECT_FALSE(controller->sampler().demand().has_value());
    EXPECT_TRUE(family->wanted.empty());
    EXPECT_TRUE(probe->reads.empty());
}

TEST_F(BarControllerTest, StartDemandsTheBarModulesAndTellsTheFeeds)
{
    startWith({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::timers });
    const auto &demand = controller->sampler().demand();
    ASSERT_TRUE(demand.has_value());
    EXPECT_EQ(demandedIDs(),
        (std::vector { BarModuleID::cpu, BarModuleID::memory, BarModuleID::timers }));
    EXPECT_EQ(demand->openPanel, std::nullopt);
    EXPECT_EQ(demand->rate, BarSamplingRate::normal);
    ASSERT_FALSE(family->wanted.empty());
    EXPECT_EQ(family->wanted.back(), (Modules { BarModuleID::cpu, BarModuleID::memory, BarModuleID::timers }));
    EXPECT_EQ(everyday->wanted.back(), family->wanted.back());
    // An empty optional does not equal false, so these two checks also prove that the feeds were
    // told and not just left alone.
    EXPECT_EQ(aiUsage->wanted, false);
    EXPECT_EQ(git->wanted, false);
    ASSERT_FALSE(probe->reads.empty());
    EXPECT_TRUE(probe->reads.front().contains(BarParts::cpu));

    // Starting again must tell the feeds nothing new, so the number of calls is taken first.
    const auto calls = family->wanted.size();
    controller->start();
    EXPECT_EQ(family->wanted.size(), calls);
}

TEST_F(BarControllerTest, BeforeTheWelcomeIsFinishedOnlyThePreviewIsDemanded)
{
    startWith({ BarModuleID::cpu, BarModuleID::memory }, false);
    EXPECT_TRUE(demandedIDs().empty());
    // The feed is told an empty set even though two modules are on in the settings; unfinished,
    // the welcome keeps both out of the demand and out of the feeds.
    EXPECT_EQ(family->wanted.back(), Modules {});

    controller->setPreviewModule(BarModuleID::memory);
    EXPECT_EQ(demandedIDs(), std::vector { BarModuleID::memory });
    EXPECT_EQ(family->wanted.back(), Modules { BarModuleID::memory });
}

TEST_F(BarControllerTest, SettingsChangesApplyOneMainQueueTurnLater)
{
    startWith({ BarModuleID::cpu });
    controller->registry().setOn(BarModuleID::network, true);
    // Checked before the queue has had its turn, so applying the change right away would fail
    // here.
    EXPECT_EQ(demandedIDs(), std::vector { BarModuleID::cpu });
    advance(0);
    EXPECT_EQ(demandedIDs(), (std::vector { BarModuleID::cpu, BarModuleID::network }));
    EXPECT_EQ(family->wanted.back(), (Modules { BarModuleID::cpu, BarModuleID::network }));

    controller->registry().update([](BarSettings &settings) { settings.sampling = BarSamplingRate::fast; });
    advance(0);
    EXPECT_EQ(controller->sampler().demand()->rate, BarSamplingRate::fast);
}

TEST_F(BarControllerTest, APauseWithdrawsTheDemandAndWakingHandsItBack)
{
    startWith({ BarModuleID::cpu });
    const auto before = controller->sampler().demand();
    activity.pause(Pause::locked);
    EXPECT_FALSE(controller->sampler().demand().has_value());
    EXPECT_FALSE(controller->sampler().isRunning());

    // The pauses overlap and the first is lifted while the second still holds. The demand may come
    // back only when no pause is left, and then unchanged.
    activity.pause(Pause::asleep);
    activity.resume(Pause::locked);
    EXPECT_FALSE(controller->sampler().demand().has_value());

    activity.resume(Pause::asleep);
    EXPECT_EQ(controller->sampler().demand(), before);
    EXPECT_TRUE(controller->sampler().isRunning());
}

TEST_F(BarControllerTest, APreviewAddsItsModuleWhileItShows)
{
    struct Case
    {
        const char *name;
        BarModuleID preview;
        bool availableHere;
        std::vector<BarModuleID> demanded;
    };
    BarModuleAvailability noBattery = BarModuleAvailability::all();
    noBattery.hasBattery = false;
    // In the second row cpu must be demanded once and not twice. In the third the battery stays
    // out of the sampler's demand, since the machine has none to read.
    const Case cases[] = {
        { "module that is off", BarModuleID::memory, true, { BarModuleID::cpu, BarModuleID::memory } },
        { "module already shown", BarModuleID::cpu, true, { BarModuleID::cpu } },
        { "module this machine lacks", BarModuleID::battery, false, { BarModuleID::cpu } },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a new controller and new fakes, so nothing wanted in an earlier row is
        // left in the lists.
        make(settingsDocument({ BarModuleID::cpu }, true), noBattery);
        controller->start();
        controller->setPreviewModule(row.preview);
        EXPECT_EQ(demandedIDs(), row.demanded);
        EXPECT_TRUE(family->wanted.back().contains(row.preview)); // the feeds want it anyway

        // Ending the preview must leave exactly what the bar itself shows, in the demand and in
        // the feeds.
        controller->setPreviewModule(std::nullopt);
        EXPECT_EQ(demandedIDs(), std::vector { BarModuleID::cpu });
        EXPECT_EQ(family->wanted.back(), Modules { BarModuleID::cpu });
    }
}

TEST_F(BarControllerTest, APreviewedModuleIsReadAtOnce)
{
    startWith({ BarModuleID::cpu });
    // Drops the reads made while starting, so whatever is found below was caused by the preview.
    probe->reads.clear();
    controller->setPreviewModule(BarModuleID::memory);
    ASSERT_FALSE(probe->reads.empty());
    EXPECT_TRUE(probe->reads.back().contains(BarParts::memory));
}

TEST_F(BarControllerTest, SettingTheSamePreviewOrClearingNoPanelChangesNothing)
{
    startWith({ BarModuleID::cpu });
    controller->setPreviewModule(BarModuleID::memory);
    const auto calls = family->wanted.size();
    int changes = 0;
    // Subscribed after the first preview, so only the two calls below could be counted.
    auto subscription = controller->subscribeToChanges([&] { ++changes; });
    controller->setPreviewModule(BarModuleID::memory);
    controller->clearOpenPanel();
    EXPECT_EQ(family->wanted.size(), calls);
    EXPECT_EQ(changes, 0);
}

TEST_F(BarControllerTest, AnOpenPanelJoinsTheDemandOnlyWhenItShowsSampledFigures)
{
    startWith({ BarModuleID::cpu });
    // The calendar has no sampled figures. The controller reports its panel as open and the feeds
    // are told, but the sampler's demand names no panel.
    controller->setOpenPanel(BarModuleID::calendar);
    EXPECT_EQ(controller->openPanel(), BarModuleID::calendar);
    EXPECT_EQ(controller->sampler().demand()->openPanel, std::nullopt);
    EXPECT_TRUE(family->wanted.back().contains(BarModuleID::calendar));

    probe->reads.clear();
    // Replaces the calendar without a clear in between. This panel does show sampled figures, so
    // the demand names it and its part is read at once, though the module is not in the bar.
    controller->setOpenPanel(BarModuleID::devServers);
    EXPECT_EQ(controller->sampler().demand()->openPanel, BarModuleID::devServers);
    ASSERT_FALSE(probe->reads.empty());
    EXPECT_TRUE(probe->reads.back().contains(BarParts::servers));

    controller->clearOpenPanel();
    EXPECT_EQ(controller->openPanel(), std::nullopt);
    EXPECT_EQ(controller->sampler().demand()->openPanel, std::nullopt);
    EXPECT_EQ(family->wanted.back(), Modules { BarModuleID::cpu });
}

TEST_F(BarControllerTest, OpeningAPanelRereadsTheFiguresItSharesWithTheBar)
{
    startWith({ BarModuleID::cpu });
    probe->reads.clear();
    controller->setOpenPanel(BarModuleID::cpu);
    ASSERT_FALSE(probe->reads.empty());
    // The cpu figures are already in the bar, yet they are read again along with the load and the
    // top apps that the panel adds.
    EXPECT_TRUE(probe->reads.back().contains(BarParts::cpu | BarParts::load | BarParts::topApps));
}

TEST_F(BarControllerTest, OpenPanelObserversAreToldBeforeTheChange)
{
    startWith({ BarModuleID::cpu });
    std::vector<std::optional<BarModuleID>> seenBefore;
    // These observers run while the old value is still in place: on opening they read no panel, on
    // clearing they read cpu. The ones below are handed the new value instead, cpu and then none,
    // and get no call for subscribing.
    auto before = controller->subscribeToChanges([&] { seenBefore.push_back(controller->openPanel()); });
    std::vector<std::optional<BarModuleID>> published;
    auto after = controller->subscribeToOpenPanel([&](const auto &panel) { published.push_back(panel); });
    controller->setOpenPanel(BarModuleID::cpu);
    controller->clearOpenPanel();
    EXPECT_EQ(seenBefore, (std::vector<std::optional<BarModuleID>> { std::nullopt, BarModuleID::cpu }));
    EXPECT_EQ(published, (std::vector<std::optional<BarModuleID>> { BarModuleID::cpu, std::nullopt }));
}

TEST_F(BarControllerTest, TheGitFeedRunsOnlyWhenGitShowsMoreThanASymbol)
{
    // With the glyph style the item shows just a symbol and needs nothing from the repositories,
    // so the feed stays off although the module is on.
    startWith({ BarModuleID::git }, true, { { BarModuleID::git, BarItemStyle::glyph } });
    controller->registry().updateOptions([](BarOptions &options) { options.git.repositories = { "/src/pennant" }; });
    advance(0);
    EXPECT_EQ(git->wanted, false);
    EXPECT_TRUE(family->wanted.back().contains(BarModuleID::git)); // a symbol still counts as wanted

    controller->setOpenPanel(BarModuleID::git);
    EXPECT_EQ(git->wanted, true);
    EXPECT_EQ(git->paths, std::vector<std::string> { "/src/pennant" });
    // Besides turning the feed on, opening the panel asks once for stale repositories to be
    // refreshed.
    EXPECT_EQ(git->staleRefreshes, 1);
    controller->clearOpenPanel();
    EXPECT_EQ(git->wanted, false);

    controller->setPreviewModule(BarModuleID::git);
    EXPECT_EQ(git->wanted, true);
    // Cleared first, so that the preview cannot be what keeps the feed wanted after the change of
    // style.
    controller->setPreviewModule(std::nullopt);

    controller->registry().setStyle(BarItemStyle::value, BarModuleID::git);
    advance(0);
    EXPECT_EQ(git->wanted, true);
}

TEST_F(BarControllerTest, TheAIUsageFeedFollowsItsModule)
{
    startWith({ BarModuleID::cpu });
    EXPECT_EQ(aiUsage->wanted, false);
    controller->registry().setOn(BarModuleID::aiUsage, true);
    advance(0);
    EXPECT_EQ(aiUsage->wanted, true);
}

TEST_F(BarControllerTest, AppearanceIsAppliedAtStartAndThenOnlyWhenItChanges)
{
    startWith({ BarModuleID::cpu });
    // Following the system is handed on too: the windows' palette follows the desktop only once told.
    EXPECT_EQ(appearances, std::vector { BarAppearance::system });
    const auto setAppearance = [&](BarAppearance appearance) {
        controller->registry().update([=](BarSettings &settings) { settings.appearance = appearance; });
        advance(0);
    };
    setAppearance(BarAppearance::dark);
    controller->registry().setOn(BarModuleID::memory, true); // another change, same appearance
    advance(0);
    setAppearance(BarAppearance::system);
    setAppearance(BarAppearance::light);
    // Turning memory on added no entry. System is there twice because a new appearance is compared
    // with the last one applied, not with all earlier ones.
    EXPECT_EQ(appearances,
        (std::vector { BarAppearance::system, BarAppearance::dark, BarAppearance::system, BarAppearance::light }));
}

TEST_F(BarControllerTest, TheEverydayHubSavesItsOptionsThroughTheRegistry)
{
    startWith({ BarModuleID::cpu });
    ASSERT_TRUE(everyday->saveOptions);
    auto options = controller->registry().options().everyday;
    // Flipping the flag makes these options differ from the ones the feed was told at the start,
    // so the last check cannot pass on old values.
    options.dateShowsWeek = !options.dateShowsWeek;
    everyday->saveOptions(options);
    // The registry has the new options at once; the feed hears of them a turn later, like any
    // other change of settings.
    EXPECT_EQ(controller->registry().options().everyday, options);
    advance(0);
    EXPECT_EQ(everyday->lastOptions, options);
}

TEST_F(BarControllerTest, TheItemContextGathersTheRegistryAndTheFeeds)
{
    startWith({ BarModuleID::cpu });
    controller->registry().update([](BarSettings &settings) { settings.temperatureUnit = BarTemperatureUnit::fahrenheit; });
    // Taken once, so the time in the context can be compared for equality.
    const Date now = clock().now();
    const auto context = controller->itemContext(now);
    EXPECT_EQ(context.temperatureUnit, BarTemperatureUnit::fahrenheit);
    EXPECT_EQ(context.options, controller->registry().options());
    EXPECT_EQ(context.snapshot, controller->sampler().snapshot());
    EXPECT_EQ(context.dev.repositories, std::vector { BarGitRepository("/src/pennant") });
    EXPECT_EQ(context.now, now);
    EXPECT_EQ(context.locale, "");
}

TEST_F(BarControllerTest, WithoutFeedsTheControllerStillRuns)
{
    // The feeds and the actions are all left empty, so each step from start to stop has to do
    // without them.
    controller = BarController::make({ std::make_shared<BarMemoryStore>(settingsDocument({ BarModuleID::git }, true)),
        BarModuleAvailability::all(), probe, nullptr, [this] { return loop.elapsed(); },
        [] { return BarSampler::RunningApps {}; }, &activity, {}, {} });
    controller->start();
    // With a git feed this would turn it on and ask for a refresh, so it is the step most likely
    // to need a feed that is not there.
    controller->setOpenPanel(BarModuleID::git);
    controller->stop();
    EXPECT_TRUE(controller->itemContext(clock().now()).dev.repositories.empty());
    EXPECT_FALSE(controller->sampler().demand().has_value());
}

TEST_F(BarControllerTest, ALoginItemFailureIsLoggedAndObserversRereadEitherWay)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> error;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        { "registered", std::nullopt, {} },
        { "refused", "Permission denied", { "Tarnwick Pennant: login item: Permission denied" } },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        startWith({ BarModuleID::cpu });
        // Drops lines from starting and from the row before, so only the login request's own line
        // is compared.
        logged.clear();
        // What the login action will return: nothing for success, otherwise the reason, which the
        // controller logs behind its own prefix.
        loginError = row.error;
        int changes = 0;
        auto subscription = controller->subscribeToChanges([&] { ++changes; });
        controller->setOpensAtLogin(true);
        EXPECT_EQ(loginRequests.back(), true);
        EXPECT_EQ(logged, row.logged);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(BarControllerTest, SystemSettingsOpenOnlyTheDesktopsOwnPanels)
{
    startWith({ BarModuleID::cpu });
    EXPECT_TRUE(controller->hasSystemSettings(DesktopSettingsPanel::appearance));
    EXPECT_FALSE(controller->hasSystemSettings(DesktopSettingsPanel::location));
    controller->openSystemSettings(DesktopSettingsPanel::appearance);
    controller->openSystemSettings(DesktopSettingsPanel::location);
    // A panel can also be given by name. "appearance" leads to the same entry as the enum value,
    // hence the two equal launches below.
    controller->openSystemSettings(std::string("appearance"));
    // Another system's settings addresses name no panel here: nothing reaches the opener.
    controller->openSystemSettings(std::string("com.apple.preference.security?Privacy_Reminders"));
    controller->openSystemSettings(std::string("x-apple.systempreferences:com.apple.preference.security"));
    controller->openApplication("app.hollowmarsh.orrery");
    EXPECT_EQ(opened, (std::vector<std::string> { "launch /usr/share/applications/gnome-background-panel.desktop",
        "launch /usr/share/applications/gnome-background-panel.desktop", "app app.hollowmarsh.orrery" }));
    // The three are the location panel, which has no entry here, and the two addresses that name
    // no panel.
    EXPECT_EQ(logged.size(), 3U) << "each request that opened nothing is logged";
}

TEST_F(BarControllerTest, ShutDownWithdrawsTheDemandThenStopsTheFeedsInOrder)
{
    startWith({ BarModuleID::cpu, BarModuleID::aiUsage });
    // Starting with the AI usage module on has already written "ai usage wanted", so the journal
    // is emptied to hold the shutdown alone.
    journal.entries.clear();
    controller->stop();
    EXPECT_FALSE(controller->sampler().isRunning());
    // The first entry shows that the sampler's demand was gone before any feed was stopped. The
    // rest fixes the order of the feeds, with AI usage ended by being unwanted.
    EXPECT_EQ(journal.entries, (std::vector<std::string> { "family stop, demand withdrawn",
        "everyday stop", "ai usage unwanted", "git stop" }));
}

} // namespace
