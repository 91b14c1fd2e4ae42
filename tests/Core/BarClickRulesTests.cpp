/*
 * Pins down what a click on each bar module does and which window the program shows at launch or
 * when reopened. Modules that react to a click are listed in a table with both gestures and the
 * hint, while the glance modules are checked in a loop over all module ids. The secondary click is
 * then compared with the plain one, so those expectations build on the answers the table has
 * fixed.
 */
#include <TarnwickBarCore/Items/BarClickRules.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

using enum BarClick;

// One module with its expected answers. The hint is a view, so it has to refer to text that
// outlives the row, as the string literals below do.
struct ClickRow
{
    BarModuleID id;
    BarClick plain;
    BarClick alternate;
    std::string_view hint;

    // GoogleTest picks this up to print a row by its module name in a failure message instead of
    // dumping its bytes.
    friend void PrintTo(const ClickRow &row, std::ostream *os) { *os << toString(row.id); }
};

class BarClickRulesTable : public testing::TestWithParam<ClickRow> { };

TEST_P(BarClickRulesTable, AnswersBothGesturesAndTheHint)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarClickRules::click(row.id, false), row.plain);
    EXPECT_EQ(BarClickRules::click(row.id, true), row.alternate);
    EXPECT_EQ(BarClickRules::hint(row.id), row.hint);
    // Only the plain click decides this. Colours has the panel as its alternate but picks a colour
    // on a plain click, so opensPanel must be false for it.
    EXPECT_EQ(BarClickRules::opensPanel(row.id), row.plain == panel);
}

// The two gestures differ only for the stopwatch, which toggles or resets, and for colours, which
// picks or opens the panel.
INSTANTIATE_TEST_SUITE_P(NonGlanceModules, BarClickRulesTable,
    testing::Values(ClickRow { BarModuleID::calendar, panel, panel, "Shows today's events" },
        ClickRow { BarModuleID::clocks, panel, panel, "Shows every city's time" },
        ClickRow { BarModuleID::timers, panel, panel, "Shows your timers" },
        ClickRow { BarModuleID::keepAwake, toggleKeepAwake, toggleKeepAwake, "Turns it on or off" },
        ClickRow { BarModuleID::nowPlaying, panel, panel, "Shows play and pause" },
        ClickRow { BarModuleID::deviceBatteries, panel, panel, "Shows every device" },
        ClickRow { BarModuleID::eject, panel, panel, "Shows drives to eject" },
        ClickRow { BarModuleID::appearance, toggleAppearance, toggleAppearance, "Switches light and dark" },
        ClickRow { BarModuleID::date, panel, panel, "Shows the month" },
        ClickRow { BarModuleID::weather, panel, panel, "Shows today and 3 days" },
        ClickRow { BarModuleID::sunMoon, panel, panel, "Shows the sun and moon" },
        ClickRow { BarModuleID::notes, panel, panel, "Shows your note" },
        ClickRow { BarModuleID::todos, panel, panel, "Shows your list" },
        ClickRow { BarModuleID::reminders, panel, panel, "Shows what's due" },
        ClickRow { BarModuleID::countdown, panel, panel, "Shows your dates" },
        ClickRow { BarModuleID::stopwatch, toggleStopwatch, resetStopwatch, "Starts or pauses it" },
        ClickRow { BarModuleID::shelf, panel, panel, "Shows your files" },
        ClickRow { BarModuleID::colours, pickColour, panel, "Picks a colour" },
        ClickRow { BarModuleID::aiUsage, panel, panel, "Shows each tool's limits" },
        ClickRow { BarModuleID::git, panel, panel, "Shows your repositories" },
        ClickRow { BarModuleID::devServers, panel, panel, "Shows each server's port" },
        ClickRow { BarModuleID::docker, panel, panel, "Shows your containers" }),
    [](const testing::TestParamInfo<ClickRow> &info) {
        // The module name becomes part of the test name, which GoogleTest requires to be unique,
        // so a module can have just one row here.
        return std::string(toString(info.param.id));
    });

TEST(BarClickRules, GlanceModulesDoNothingForEitherGesture)
{
    const std::vector<BarModuleID> glances { BarModuleID::overview, BarModuleID::cpu,
        BarModuleID::memory, BarModuleID::disk, BarModuleID::network, BarModuleID::battery,
        BarModuleID::gpu, BarModuleID::sensors, BarModuleID::ping, BarModuleID::vpn,
        BarModuleID::wifi, BarModuleID::uptime };
    // Going through all ids checks isGlance in both directions: a module in the list must be a
    // glance, and one outside it must not be. A newly added id therefore counts as clickable until
    // it is listed above.
    for (const auto id : allCases<BarModuleID>()) {
        const bool glance = std::ranges::find(glances, id) != glances.end();
        EXPECT_EQ(BarClickRules::isGlance(id), glance) << toString(id);
        if (!glance)
            continue;
        EXPECT_EQ(BarClickRules::click(id, false), nothing) << toString(id);
        EXPECT_EQ(BarClickRules::click(id, true), nothing) << toString(id);
        EXPECT_EQ(BarClickRules::hint(id), "Just a glance") << toString(id);
        EXPECT_FALSE(BarClickRules::opensPanel(id)) << toString(id);
    }
}

// The right-click reaches the colours panel where the window manager keeps Alt-click for itself;
// it never resets the stopwatch, whose second gesture is a held press.
TEST(BarClickRules, TheSecondaryClickOpensAPanelOnlyWhereTheAlternateDoes)
{
    for (const auto id : allCases<BarModuleID>()) {
        // Colours is the one exception: its plain click gives pickColour, but the secondary click
        // gives panel.
        const BarClick expected = id == BarModuleID::colours ? panel : BarClickRules::click(id, false);
        EXPECT_EQ(BarClickRules::secondaryClick(id), expected) << toString(id);
    }
    // The loop only compares two answers of the rules with each other; this line fixes the
    // stopwatch's answer to a literal value.
    EXPECT_EQ(BarClickRules::secondaryClick(BarModuleID::stopwatch), toggleStopwatch);
}

TEST(BarClickLaunch, ReopenRule)
{
    BarSettings finished;
    finished.welcomeFinished = true;
    const BarSettings unfinished;
    // A true first argument wins whatever the welcome flag says. Only when it is false does the
    // flag choose between the welcome and the settings.
    EXPECT_EQ(BarLaunch::reopen(true, finished), BarLaunch::Reopen::welcomeInFront);
    EXPECT_EQ(BarLaunch::reopen(true, unfinished), BarLaunch::Reopen::welcomeInFront);
    EXPECT_EQ(BarLaunch::reopen(false, unfinished), BarLaunch::Reopen::welcome);
    EXPECT_EQ(BarLaunch::reopen(false, finished), BarLaunch::Reopen::settings);
}

TEST(BarClickLaunch, LaunchWindowPassesTheWelcomeFlag)
{
    BarSettings settings;
    // Both calls pass the same arguments apart from the welcome flag, so the change from welcome
    // to settings can only come from that flag.
    EXPECT_EQ(BarLaunch::launchWindow(settings, true, LaunchReason::opened), LaunchWindow::welcome);
    settings.welcomeFinished = true;
    EXPECT_EQ(BarLaunch::launchWindow(settings, true, LaunchReason::opened), LaunchWindow::settings);
}

} // namespace
} // namespace tarnwick
