/*
 * Exercises three kinds of control from the bar's settings and welcome code: starter chips, module
 * tabs and the look switch. They share one contract: a click reports the choice through the
 * callback given at construction, and the control's own state changes when refresh() hands it the
 * new choice. Checks, badges, the tab marker and the pill then move over time, so the tests step
 * the clock with advance(1) to compare the state before and after a movement.
 */
#include <TarnwickBar/Settings/BarGeneralPage.h>
#include <TarnwickBar/Settings/BarLookSwitch.h>
#include <TarnwickBar/Welcome/BarStarterChips.h>

#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Adds nothing of its own; the base class supplies advance(), without which the animated values
// below would depend on real time.
class BarStarterChipsTest : public test::VirtualTimeTest
{
};

TEST_F(BarStarterChipsTest, ChipReadsAsTitleAndCountAndCallsChooseOncePerClick)
{
    int chosen = 0;
    BarStarterChip chip(BarWelcomeStarter::essentials, 4, false, [&chosen] { ++chosen; });
    chip.resize(chip.sizeHint());
    chip.show();
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Essentials, 4 modules"));
    chip.click();
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(chip.isChecked()) << "the flow, not the click, chooses";
}

TEST_F(BarStarterChipsTest, AChosenChipTakesTheAccentLookAndItsCheckMarkComesIn)
{
    // The first argument of look() is the check progress, so 0 and 1 give the two ends of the
    // fade. Colours are compared through rgba(), which ignores differences in how a QColor stores
    // the same 8-bit colour.
    const auto appearance = BarAppearanceState::light();
    const auto plain = BarStarterChip::look(0, appearance);
    const auto chosen = BarStarterChip::look(1, appearance);
    EXPECT_EQ(plain.ink.rgba(), BarPalette::ink().color(appearance).rgba());
    EXPECT_EQ(plain.countInk.rgba(), BarPalette::quietInk().color(appearance).rgba());
    EXPECT_EQ(plain.border.alpha(), 0);
    EXPECT_EQ(chosen.ink.rgba(), BarPalette::accentInk().color(appearance).rgba());
    EXPECT_EQ(chosen.countInk.rgba(), BarPalette::accentInk().color(appearance).rgba());
    EXPECT_EQ(chosen.fill.rgba(), BarPalette::chosenWash().color(appearance).rgba());
    EXPECT_EQ(chosen.border.rgba(), BarPalette::chosenEdge().color(appearance).rgba());

    BarStarterChip chip(BarWelcomeStarter::developer, 5, false, [] { });
    const int plainWidth = chip.sizeHint().width();
    chip.refresh(5, true);
    EXPECT_TRUE(chip.isChecked());
    // The checked state flips at once while the check mark is still on its way in; the two must
    // not be confused when reading the chip.
    EXPECT_LT(chip.checkProgress(), 1);
    advance(1);
    EXPECT_DOUBLE_EQ(chip.checkProgress(), 1);
    EXPECT_GT(chip.sizeHint().width(), plainWidth) << "the check mark takes room";
    chip.refresh(5, false);
    advance(1);
    EXPECT_DOUBLE_EQ(chip.checkProgress(), 0);
    EXPECT_EQ(chip.sizeHint().width(), plainWidth);
}

TEST_F(BarStarterChipsTest, TabsReadTheirTitleAndWhatIsPicked)
{
    struct Case
    {
        BarModuleGroup group;
        std::size_t count;
        const char *label;
    };
    // A count of 0 leaves the title alone, without a picked part. The family group is titled
    // Glance, so the enum name cannot be used as the label.
    const Case cases[] = {
        { BarModuleGroup::system, 0, "Your computer" },
        { BarModuleGroup::developer, 2, "Developer, 2 picked" },
        { BarModuleGroup::family, 1, "Glance, 1 picked" },
        { BarModuleGroup::everyday, 12, "Everyday, 12 picked" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarWelcomeTab::accessibilityLabel(c.group, c.count), QString::fromUtf8(c.label));
}

TEST_F(BarStarterChipsTest, TabsStandInDisplayOrderAndBadgeOnlyPickedGroups)
{
    // Only developer has an entry in the counts, which lets the same tabs show both a group with a
    // badge and one without.
    BarWelcomeTabs tabs(BarModuleGroup::system, { { BarModuleGroup::developer, 3 } }, [](BarModuleGroup) { });
    const auto shown = tabs.tabs();
    // Stops the test here on a wrong size, because the loop below indexes up to 3.
    ASSERT_EQ(shown.size(), 4);
    const BarModuleGroup order[] = { BarModuleGroup::system, BarModuleGroup::developer, BarModuleGroup::family,
        BarModuleGroup::everyday };
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(shown[index]->group(), order[index]);
    EXPECT_FALSE(shown[0]->showsBadge()) << "a missing group counts 0";
    EXPECT_TRUE(shown[1]->showsBadge());
    EXPECT_TRUE(shown[0]->isSelected());
    EXPECT_EQ(shown[0]->titleColor(BarAppearanceState::light()), BarPalette::ink().color(BarAppearanceState::light()));
    EXPECT_EQ(shown[1]->titleColor(BarAppearanceState::light()),
        BarPalette::softInk().color(BarAppearanceState::light()));
}

TEST_F(BarStarterChipsTest, BadgeIsAtLeastSixteenWideAndWidensForTwoDigits)
{
    // One digit fits the minimum of 16; 10 needs two digits and must push the badge beyond it.
    EXPECT_DOUBLE_EQ(BarWelcomeTab::badgeWidth(3), 16);
    EXPECT_GT(BarWelcomeTab::badgeWidth(10), 16);
}

TEST_F(BarStarterChipsTest, ABadgeRollsToANewCountButNotWhenItComesOrGoes)
{
    // Walks the count through 0, 2, 3 and 0. Only the step from 2 to 3 has a number on both sides,
    // so only that one rolls.
    BarWelcomeTab tab(BarModuleGroup::developer, 0, false, [] { });
    tab.resize(140, 30);
    tab.refresh(2, false);
    EXPECT_FALSE(tab.isRollingCount()) << "a badge that comes shows its number at once";
    advance(1);
    tab.refresh(3, false);
    EXPECT_TRUE(tab.isRollingCount());
    // Renders the tab in the middle of the roll, so the painting of a half-rolled number runs too,
    // although no pixel is checked.
    tab.grab();
    advance(1);
    EXPECT_FALSE(tab.isRollingCount());
    tab.refresh(0, false);
    EXPECT_FALSE(tab.isRollingCount()) << "a leaving badge keeps its last number as it shrinks";
}

TEST_F(BarStarterChipsTest, ClickingATabChoosesItsGroupAndTheMarkerSlidesOnceSelected)
{
    std::vector<BarModuleGroup> chosen;
    BarWelcomeTabs tabs(BarModuleGroup::system, {}, [&chosen](BarModuleGroup group) { chosen.push_back(group); });
    tabs.resize(480, 30);
    tabs.show();
    // Index 2 is the family group in display order, the one titled Glance.
    auto *glance = tabs.tabs()[2];
    glance->click();
    tabs.tabs()[0]->click();
    EXPECT_EQ(chosen, (std::vector { BarModuleGroup::family, BarModuleGroup::system }))
        << "the selected tab is chosen again too";

    // Taken after both clicks and before refresh(), so it is the frame the slide must start from.
    const QRectF start = tabs.markerFrame();
    tabs.refresh(BarModuleGroup::family, {});
    EXPECT_EQ(tabs.markerFrame(), start) << "the marker sets off from the old tab";
    advance(1);
    EXPECT_EQ(tabs.markerFrame(), QRectF(glance->geometry()));
    EXPECT_TRUE(glance->isSelected());
}

TEST_F(BarStarterChipsTest, LookSwitchCallsChooseWithTheClickedLookAndThePillFollowsTheFlow)
{
    std::vector<BarWelcomeLook> chosen;
    BarWelcomeLookSwitch look(BarWelcomeLook::symbols, [&chosen](BarWelcomeLook each) { chosen.push_back(each); });
    look.resize(look.sizeHint());
    look.show();
    EXPECT_EQ(look.toolTip(), QStringLiteral("How figures show in the menu bar"));
    EXPECT_EQ(look.accessibleName(), QStringLiteral("How the items look"));
    auto *symbols = look.segments()[0];
    auto *labelled = look.segments()[1];
    EXPECT_EQ(symbols->text(), QStringLiteral("Symbols"));
    EXPECT_EQ(labelled->text(), QStringLiteral("Labelled"));

    symbols->click();
    labelled->click();
    EXPECT_EQ(chosen, (std::vector { BarWelcomeLook::symbols, BarWelcomeLook::labelled }));
    EXPECT_EQ(look.pillFrame(), QRectF(symbols->geometry())) << "nothing moves until the flow changes";

    // Stands in for the flow answering the click: this call, not the click above, sends the pill
    // to the other segment.
    look.refresh(BarWelcomeLook::labelled);
    advance(1);
    EXPECT_EQ(look.pillFrame(), QRectF(labelled->geometry()));
    const auto appearance = BarAppearanceState::dark();
    EXPECT_EQ(labelled->titleColor(appearance), BarPalette::ink().color(appearance));
    EXPECT_EQ(symbols->titleColor(appearance), BarPalette::softInk().color(appearance));
    EXPECT_NE(test::childOfType<BarLabelGlyph>(*labelled), nullptr) << "the CPU glyph stands before Labelled";
    EXPECT_EQ(test::childOfType<BarLabelGlyph>(*symbols), nullptr);
}

} // namespace
} // namespace tarnwick
