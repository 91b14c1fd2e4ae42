/*
 * Checks the fixed choices behind the everyday panels without opening one: which panel a module
 * gets, which time the date panel shows, and which modules have an options section or a note. The
 * expected panel is worked out from the lists the code itself publishes, so a module added to them
 * is covered too.
 */
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Everyday/BarEverydayPanelToday.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BarEverydayPanel, ModulesWithoutAPanelOfTheirOwnShowOnlyTheirTitle)
{
    using Choice = BarEverydayPanel::Choice;
    for (const BarModuleID id :
        { BarModuleID::appearance, BarModuleID::stopwatch, BarModuleID::cpu, BarModuleID::git }) {
        EXPECT_EQ(BarEverydayPanel::choice(id), Choice::titleOnly) << toString(id);
    }
    for (const BarModuleID id : BarEveryday::modules()) {
        // A module listed in panels() must get its own panel. Of the rest, appearance and
        // stopwatch show their title, and another one is expected to have no panel at all.
        const Choice expected = BarEverydayPanel::panels().contains(id) ? Choice::ownPanel
            : (id == BarModuleID::appearance || id == BarModuleID::stopwatch) ? Choice::titleOnly
                                                                               : Choice::none;
        EXPECT_EQ(BarEverydayPanel::choice(id), expected) << toString(id);
    }
}

TEST(BarEverydayPanel, TheDatePanelKeepsTheStampWhenTheClockWasSetBack)
{
    const Date stamp { 1'800'000'000.0 };
    // The later of the two times wins: a clock 3600 seconds behind the stamp gives the stamp, one
    // 5 seconds ahead gives the clock.
    EXPECT_EQ(BarEverydayPanel::dateNow(stamp, stamp.adding(-3600)), stamp);
    EXPECT_EQ(BarEverydayPanel::dateNow(stamp, stamp.adding(5)), stamp.adding(5));
}

TEST(BarEverydayPanel, DeviceBatteriesEjectAndOtherModulesHaveNoOptionsSection)
{
    for (const BarModuleID id : { BarModuleID::deviceBatteries, BarModuleID::eject, BarModuleID::cpu })
        EXPECT_FALSE(BarEverydayOptionsView::sections().contains(id)) << toString(id);
}

TEST(BarEverydayPanel, EveryEverydayModuleHasItsNoteAndNoOtherModuleHasOne)
{
    for (const BarModuleID id : BarEveryday::modules())
        EXPECT_TRUE(BarEverydayNote::text(id, CalendarServiceState::answering)) << toString(id);
    // Compared word for word, so a new wording must be changed here as well.
    EXPECT_EQ(BarEverydayNote::text(BarModuleID::countdown, CalendarServiceState::answering),
        "Your dates are shared with Marram and Jetty. With none, it counts to the New Year.");
    EXPECT_EQ(BarEverydayNote::text(BarModuleID::date, CalendarServiceState::answering),
        "The first day of the week and how weeks are numbered follow the system's language and region.");
    EXPECT_FALSE(BarEverydayNote::text(BarModuleID::memory, CalendarServiceState::answering));
    EXPECT_EQ(BarEverydayNote::make(BarModuleID::memory), nullptr);

    // The caller owns the widget that make() returns; for a module without a note it returns null,
    // as checked above.
    const std::unique_ptr<QWidget> footnote(BarEverydayNote::make(BarModuleID::stopwatch));
    EXPECT_NE(footnote, nullptr);
}

} // namespace
} // namespace tarnwick
