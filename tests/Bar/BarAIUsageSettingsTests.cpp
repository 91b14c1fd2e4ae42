/*
 * Drives the AI usage settings page through a real feed and controller, with only the engine
 * behind the feed replaced. A test puts a snapshot in the engine, the feed carries it to the page
 * once the loop has run, and the test reads the page's rows and texts. The fixture's make comes
 * first, as the page and controller do not exist before it.
 */
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarAIUsageSettings.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// An engine whose snapshot the test sets.
class SnapshotEngine final : public BarAIUsageFeed::Engine
{
public:
    void setDemand(std::optional<AIUsageEngine::Demand>, const std::string &) override { }
    void reset() override { }
    AIUsageSnapshot visibleSnapshot() const override { return snapshot; }
    Subscription subscribeToChanges(std::function<void()> changed) override
    {
        // Called at once so that a subscriber learns of a snapshot set before it came. It must
        // precede the move below, which leaves the function unusable.
        changed();
        return changes.subscribe(std::move(changed));
    }

    void publish(AIUsageSnapshot next)
    {
        // Stored before the signal goes out, because listeners read the new state back through
        // visibleSnapshot.
        snapshot = std::move(next);
        changes.emit();
    }

    AIUsageSnapshot snapshot;
    Signal<> changes;
};

class AIUsageSettingsTest : public test::SettingsPageTest
{
protected:
    // Builds the chain from the engine outwards: feed, controller, page. The loop runs before the
    // page is made, so the page opens on what the engine already holds.
    void make(const std::set<BarModuleID> &on)
    {
        feed = BarAIUsageFeed::make(engine, clock());
        feed->setWanted(true);
        loop.runUntilIdle();
        BarController::Setup setup { std::make_shared<BarMemoryStore>(document(on)), BarModuleAvailability::all(),
            std::make_shared<IdleProbe>(), nullptr, [] { return 0.0; }, [] { return BarSampler::RunningApps {}; },
            nullptr, {}, {} };
        setup.feeds.aiUsage = feed;
        controller = BarController::make(std::move(setup));
        page = std::make_unique<BarAIUsageSettings>(*controller, clock());
    }

    void publish(AIUsageSnapshot snapshot)
    {
        engine->publish(std::move(snapshot));
        // Lets work queued by the change finish, so the test can check the page right after this
        // returns.
        loop.runUntilIdle();
    }

    static AIUsageSnapshot looked(std::vector<AIUsageTool> installed)
    {
        AIUsageSnapshot snapshot;
        snapshot.looked = true;
        snapshot.installed = std::move(installed);
        return snapshot;
    }

    std::shared_ptr<SnapshotEngine> engine = std::make_shared<SnapshotEngine>();
    std::shared_ptr<BarAIUsageFeed> feed;
    // Declared last and so destroyed first, while the feed and the inherited controller it was
    // built on still stand.
    std::unique_ptr<BarAIUsageSettings> page;
};

TEST_F(AIUsageSettingsTest, ToolListFollowsTheFeed)
{
    // A tool is listed but the look is not finished: the page must go by the flag, showing the
    // searching text and no tool rows.
    auto before = looked({ AIUsageTool::claude });
    before.looked = false;
    engine->snapshot = before;
    make({ BarModuleID::aiUsage });
    ASSERT_NE(page->statusRow(), nullptr);
    EXPECT_TRUE(showsText(*page, "Looking for your AI tools…"));
    EXPECT_TRUE(page->toolRows().empty());

    publish(looked({}));
    EXPECT_TRUE(showsText(*page, "None of the AI tools yet"));
    EXPECT_TRUE(showsText(*page,
        "Claude Code, Codex, Gemini CLI, OpenCode, Copilot CLI and Droid show here once one is on this computer."));

    // Two tools installed but a report for one only. Codex at 95 used counts as nearly gone;
    // Gemini, with no report, still gets a row, with a dash for its figure.
    auto tools = looked({ AIUsageTool::codex, AIUsageTool::gemini });
    AIUsageLimit limit;
    limit.used = 95;
    limit.windowMinutes = AIUsageLimit::sessionMinutes;
    limit.resetsAt = clock().now().adding(3600);
    tools.reports[AIUsageTool::codex] = AIUsageReport(AIUsageTool::codex, "Plus", { limit }, clock().now());
    publish(tools);
    EXPECT_EQ(page->statusRow(), nullptr);
    ASSERT_EQ(page->toolRows().size(), 2u);
    // Compared with the model made from the same snapshot and time, so the page may not alter what
    // the model worked out.
    EXPECT_EQ(page->toolRows()[0]->row(), BarAIUsageSettingsModel::make(tools, clock().now()).tools[0]);
    EXPECT_TRUE(page->toolRows()[0]->row().nearlyGone);
    EXPECT_TRUE(showsText(*page->toolRows()[1], "Not used this week, so not in the panel"));
    EXPECT_TRUE(showsText(*page->toolRows()[1], "—"));
    EXPECT_FALSE(showsText(*page, "None of the AI tools yet"));
}

TEST_F(AIUsageSettingsTest, PlaceRowAndArrows)
{
    // As the only module shown, AI Usage has nowhere to move, so both arrows start disabled.
    make({ BarModuleID::aiUsage });
    ASSERT_NE(page->placeRow(), nullptr);
    EXPECT_FALSE(page->leftArrow()->isEnabled());
    EXPECT_FALSE(page->rightArrow()->isEnabled());
    EXPECT_EQ(page->leftArrow()->toolTip().toStdString(), "Move AI Usage left");
    EXPECT_EQ(page->rightArrow()->toolTip().toStdString(), "Move AI Usage right");
    EXPECT_TRUE(showsText(*page, "The nearest limit"));
    EXPECT_TRUE(showsText(*page, "Shows its small panel"));

    // Git joins to the right, which opens the right arrow. One click takes AI Usage from index 0
    // to 1, the end of the strip, and the arrows swap states.
    controller->registry().setOn(BarModuleID::git, true);
    ASSERT_TRUE(page->rightArrow()->isEnabled());
    page->rightArrow()->click();
    const auto shown = controller->registry().shownModules();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].id, BarModuleID::aiUsage);
    EXPECT_TRUE(page->leftArrow()->isEnabled());
    EXPECT_FALSE(page->rightArrow()->isEnabled());

    // Switching the module off removes its place row, but the choices about its figure and click
    // stay.
    controller->registry().setOn(BarModuleID::aiUsage, false);
    EXPECT_EQ(page->placeRow(), nullptr);
    EXPECT_TRUE(showsText(*page, "The figure follows"));
    EXPECT_TRUE(showsText(*page, "When clicked"));
}

} // namespace
} // namespace tarnwick
