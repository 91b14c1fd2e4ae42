/*
 * Checks the settings page's view of the usage snapshot: which body it shows, one entry per
 * installed tool, and the width of each bar. Figures and captions are compared with the rows of
 * the panel's own module, so the two places cannot drift apart unnoticed.
 */
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Settings/BarAIUsageSettingsModel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

using Model = BarAIUsageSettingsModel;

// Passed to both the model and the panel rows, so the one-hour resets read the same in both.
const Date now = Date::fromReferenceSeconds(800'000'000);

AIUsageLimit sessionLimit(double used)
{
    AIUsageLimit limit;
    limit.used = used;
    limit.windowMinutes = AIUsageLimit::sessionMinutes;
    limit.resetsAt = now.adding(3600);
    return limit;
}

AIUsageSnapshot snapshot(std::vector<AIUsageTool> installed)
{
    AIUsageSnapshot made;
    made.looked = true;
    made.installed = std::move(installed);
    return made;
}

TEST(BarAIUsageSettingsModel, BodyBeforeAndAfterTheFirstLook)
{
    AIUsageSnapshot unlooked = snapshot({ AIUsageTool::claude });
    // A tool is listed, yet the body must still be "looking" and show no tools: the first look
    // decides, not the list.
    unlooked.looked = false;
    EXPECT_EQ(Model::make(unlooked, now).body, Model::Body::looking);
    EXPECT_TRUE(Model::make(unlooked, now).tools.empty());
    EXPECT_EQ(Model::make(snapshot({}), now).body, Model::Body::noTools);
}

TEST(BarAIUsageSettingsModel, OneRowPerInstalledToolInTheEngineOrder)
{
    auto tools = snapshot({ AIUsageTool::codex, AIUsageTool::claude, AIUsageTool::gemini, AIUsageTool::droid });
    tools.reports[AIUsageTool::claude] = AIUsageReport(AIUsageTool::claude, "Pro", { sessionLimit(95) }, now);
    tools.reports[AIUsageTool::codex] = AIUsageReport(AIUsageTool::codex, "Plus", { sessionLimit(50) }, now);
    const auto model = Model::make(tools, now);
    const auto rows = BarAIUsageModule::rows(tools, now);

    ASSERT_EQ(model.body, Model::Body::tools);
    ASSERT_EQ(model.tools.size(), 4u);
    const auto &codex = model.tools[0];
    EXPECT_EQ(codex.name, "Codex");
    EXPECT_EQ(codex.badge, "C");
    EXPECT_TRUE(codex.hasRow);
    // Comparing by index works only because Codex is first in both lists; tools without a row
    // would shift the panel's later indexes.
    EXPECT_EQ(codex.figure, rows[0].value);
    EXPECT_EQ(codex.caption, rows[0].caption);
    // 50% of the full width of 84.
    EXPECT_EQ(codex.fill, 42);
    EXPECT_FALSE(codex.nearlyGone);

    const auto &claude = model.tools[1];
    EXPECT_EQ(claude.name, "Claude Code");
    EXPECT_TRUE(claude.nearlyGone);

    // Token tools without use this week have no row in the panel.
    for (const auto &unused : { model.tools[2], model.tools[3] }) {
        EXPECT_FALSE(unused.hasRow) << unused.name;
        EXPECT_EQ(unused.caption, "Not used this week, so not in the panel");
        EXPECT_EQ(unused.figure, "—");
        EXPECT_FALSE(unused.fill);
    }
    EXPECT_EQ(model.tools[2].badge, "G");
    EXPECT_EQ(model.tools[3].name, "Droid");
}

TEST(BarAIUsageSettingsModel, ALimitToolWithoutFiguresHasARowButNoBar)
{
    const auto model = Model::make(snapshot({ AIUsageTool::claude }), now);
    ASSERT_EQ(model.tools.size(), 1u);
    EXPECT_TRUE(model.tools[0].hasRow);
    // This tests that no width is set at all, which is not the same as a bar of the smallest
    // width.
    EXPECT_FALSE(model.tools[0].fill);
    EXPECT_EQ(model.tools[0].caption, BarAIUsageModule::rows(snapshot({ AIUsageTool::claude }), now)[0].caption);
}

TEST(BarAIUsageSettingsModel, FillWidths)
{
    // The width is the fraction of 84, held between 6 and 84: 0.02 gives 1.68 and is raised to 6,
    // while 1.3 is cut to 84. Zero, negative and NaN fractions also end at 6.
    const std::vector<std::pair<double, double>> cases { { 0.02, 6 }, { 0.5, 42 }, { 1, 84 }, { 1.3, 84 },
        { 0, 6 }, { -0.2, 6 }, { std::numeric_limits<double>::quiet_NaN(), 6 } };
    for (const auto &[fraction, width] : cases)
        EXPECT_DOUBLE_EQ(Model::fillWidth(fraction), width) << fraction;
}

} // namespace
