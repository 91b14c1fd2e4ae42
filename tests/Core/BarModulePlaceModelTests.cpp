/*
 * Checks the sentences and arrow states that tell a user where a module sits in the menu bar and
 * what a click on it does. The first tests cover the text functions one at a time, with the locale
 * passed in as an argument. The last one calls make, which puts a heading, a click text and an
 * optional place row together from the module, two flags and the list of shown modules.
 */
#include <TarnwickBarCore/Settings/BarModulePlaceModel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(BarModulePlaceTextTest, PositionSentences)
{
    struct Case
    {
        // Counted from zero, while the sentence counts from one: index 2 of 3 reads as "Third of
        // three".
        std::size_t index;
        std::size_t count;
        std::string text;
    };
    // A count of 0 reads the same as a count of 1. Otherwise index 0 gets the left ending, the
    // last index gets the right ending, and those between get none: index 11 of 25 is just "12th
    // of twenty-five."
    const std::vector<Case> cases {
        { 0, 1, "Your only Tarnwick Pennant item." },
        { 0, 0, "Your only Tarnwick Pennant item." },
        { 0, 3, "First of three, on the left of your Tarnwick Pennant items." },
        { 1, 3, "Second of three." },
        { 2, 3, "Third of three, on the right of them." },
        { 1, 2, "Second of two, on the right of them." },
        { 20, 21, "21st of twenty-one, on the right of them." },
        { 11, 25, "12th of twenty-five." },
    };
    for (const auto &[index, count, text] : cases)
        EXPECT_EQ(BarModulePlaceModel::positionText(index, count, "en"), text) << index << " of " << count;
}

TEST(BarModulePlaceTextTest, OnlyTheCountFollowsTheLocale)
{
    // The ordinal and the sentence around it stay English; the locale reaches only the spelled-out
    // count.
    EXPECT_EQ(BarModulePlaceModel::positionText(1, 3, "de"), "Second of drei.");
}

TEST(BarModulePlaceTextTest, Ordinals)
{
    // Positions count from one here. Up to ten they are words, after that digits with a suffix.
    // The last two digits decide first, so 11, 12, 13 and 111 take "th"; otherwise the last digit
    // does, which gives 21st, 22nd and 1,001st.
    const std::vector<std::pair<std::size_t, std::string>> cases { { 1, "First" }, { 3, "Third" }, { 10, "Tenth" },
        { 11, "11th" }, { 12, "12th" }, { 13, "13th" }, { 21, "21st" }, { 22, "22nd" }, { 23, "23rd" },
        { 24, "24th" }, { 30, "30th" }, { 31, "31st" }, { 111, "111th" }, { 1001, "1,001st" } };
    for (const auto &[position, word] : cases)
        EXPECT_EQ(BarModulePlaceModel::ordinal(position, "en"), word) << position;
}

TEST(BarModulePlaceTextTest, ClickTextsOfEveryModule)
{
    // The apostrophe is the typographic one, so a text with a plain one would not compare equal.
    const std::string glance = "Nothing: it\u2019s a glance";
    const std::string panel = "Shows its small panel";
    const std::vector<std::pair<BarModuleID, std::string>> cases {
        { BarModuleID::overview, glance }, { BarModuleID::cpu, glance }, { BarModuleID::memory, glance },
        { BarModuleID::disk, glance }, { BarModuleID::network, glance }, { BarModuleID::battery, glance },
        { BarModuleID::gpu, glance }, { BarModuleID::sensors, glance }, { BarModuleID::ping, glance },
        { BarModuleID::vpn, glance }, { BarModuleID::wifi, glance }, { BarModuleID::uptime, glance },
        { BarModuleID::keepAwake, "Turns it on or off" }, { BarModuleID::appearance, "Switches light and dark" },
        { BarModuleID::stopwatch, "Starts or pauses it" }, { BarModuleID::colours, "Picks a colour" },
        { BarModuleID::calendar, panel }, { BarModuleID::clocks, panel }, { BarModuleID::timers, panel },
        { BarModuleID::nowPlaying, panel }, { BarModuleID::deviceBatteries, panel }, { BarModuleID::eject, panel },
        { BarModuleID::date, panel }, { BarModuleID::weather, panel }, { BarModuleID::sunMoon, panel },
        { BarModuleID::notes, panel }, { BarModuleID::todos, panel }, { BarModuleID::reminders, panel },
        { BarModuleID::countdown, panel }, { BarModuleID::shelf, panel }, { BarModuleID::aiUsage, panel },
        { BarModuleID::git, panel }, { BarModuleID::devServers, panel }, { BarModuleID::docker, panel },
    };
    // Guards the table against a lost row. A new module needs a row above and a higher number
    // here.
    ASSERT_EQ(cases.size(), 34u);
    for (const auto &[id, text] : cases)
        EXPECT_EQ(BarModulePlaceModel::describeClick(id), text) << static_cast<int>(id);
}

TEST(BarModulePlaceModelTest, HeadingRowsAndArrows)
{
    // The order matters: cpu is first and uptime last, which decides the arrows and the sentences
    // below.
    const std::vector<BarModuleID> shown { BarModuleID::cpu, BarModuleID::memory, BarModuleID::uptime };

    // The first flag asks for the figure row and changes the heading with it; the second says
    // whether the module is on.
    const auto withFigure = BarModulePlaceModel::make(BarModuleID::cpu, true, true, shown, "en");
    EXPECT_EQ(withFigure.heading, "Figure and place");
    EXPECT_TRUE(withFigure.showsFigureRow);
    // The row is optional, so it has to be present before the lines below look inside it.
    ASSERT_TRUE(withFigure.placeRow);
    EXPECT_FALSE(withFigure.placeRow->leftEnabled);
    EXPECT_TRUE(withFigure.placeRow->rightEnabled);
    // The help text names the module even while the arrow is disabled, as it is here for the first
    // item.
    EXPECT_EQ(withFigure.placeRow->leftHelp, "Move CPU left");

    const auto last = BarModulePlaceModel::make(BarModuleID::uptime, false, true, shown, "en");
    EXPECT_EQ(last.heading, "In the menu bar");
    EXPECT_FALSE(last.showsFigureRow);
    ASSERT_TRUE(last.placeRow);
    EXPECT_TRUE(last.placeRow->leftEnabled);
    EXPECT_FALSE(last.placeRow->rightEnabled);
    EXPECT_EQ(last.placeRow->detail, "Third of three, on the right of them.");

    // A module that is off has no place to describe, but its click text is still filled in.
    const auto off = BarModulePlaceModel::make(BarModuleID::disk, false, false, shown, "en");
    EXPECT_FALSE(off.placeRow);
    EXPECT_EQ(off.clickText, "Nothing: it\u2019s a glance");

    // On but not available here: not among the shown items.
    EXPECT_FALSE(BarModulePlaceModel::make(BarModuleID::battery, false, true, shown, "en").placeRow);

    // The sole item is first and last at once, so neither arrow has anywhere to move it.
    const auto only = BarModulePlaceModel::make(BarModuleID::cpu, false, true, { BarModuleID::cpu }, "en");
    ASSERT_TRUE(only.placeRow);
    EXPECT_EQ(only.placeRow->detail, "Your only Tarnwick Pennant item.");
    EXPECT_FALSE(only.placeRow->leftEnabled);
    EXPECT_FALSE(only.placeRow->rightEnabled);
}

} // namespace
} // namespace tarnwick
