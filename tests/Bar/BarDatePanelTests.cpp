/*
 * Drives the month panel and its options with fixed dates, so the results do not depend on the day
 * the tests run. BarDatePanel gets one function for the present moment and one for the calendar,
 * and its offset counts months from the current one. Paging, Today and reevaluate are checked
 * through that offset and the model, while other tests use the real buttons, the fade and the
 * switches, whose flags are read back from the registry.
 */
#include <QtSupport/Children.h>
#include <TarnwickBar/Panels/BarDatePanel.h>

#include <Bar/ProgramShell.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Monday first, weeks numbered as ISO 8601 counts them, as `ncal -M -w` does.
IcuCalendar isoCalendar()
{
    // In ICU's numbering Sunday is 1, so 2 is Monday; 4 is the fewest days a year's first week may
    // have.
    return IcuCalendar({ "gregorian", "UTC", "en_GB", 2, 4 });
}

Date utc(int year, int month, int day, int hour = 12)
{
    // value() throws if the calendar has no such day, so a mistyped date fails the test at once.
    return isoCalendar().date(year, month, day).value().adding(hour * 3600.0);
}

TEST(BarDatePanel, TheButtonsPageAndTodayReturnsToTheCurrentMonth)
{
    BarDatePanel panel([] { return utc(2026, 3, 10); }, isoCalendar, true);
    const auto current = panel.model().title;

    panel.nextMonth();
    EXPECT_EQ(panel.offset(), 1);
    EXPECT_TRUE(panel.model().showsToday);
    EXPECT_NE(panel.model().title, current);

    panel.goToToday();
    EXPECT_EQ(panel.offset(), 0);
    EXPECT_FALSE(panel.model().showsToday);
    EXPECT_EQ(panel.model().title, current);

    for (int click = 0; click < 12; ++click)
        panel.previousMonth();
    // Twelve pages back from March 2026 is March 2025: the offset runs on across the year's end.
    EXPECT_EQ(panel.offset(), -12);
}

class BarDatePanelMotionTest : public test::VirtualTimeTest
{
};

TEST_F(BarDatePanelMotionTest, PagingFadesTheOldMonthOut)
{
    // Set explicitly because the setting is shared by the whole process and a fade is expected
    // below.
    KitMotion::setReducesMotion(false);
    BarDatePanel panel([] { return utc(2026, 3, 10); }, isoCalendar, true);
    panel.show();
    const BarPanel *frame = BarPanel::find(panel);
    ASSERT_NE(frame, nullptr);
    panel.nextMonth();
    EXPECT_NE(frame->changeFade(), nullptr);
    advance(1);
    EXPECT_EQ(frame->changeFade(), nullptr);
}

// The paging buttons keep the keyboard: the month they bring is their description, which a screen
// reader says as it changes; Today, gone once pressed, hands the keyboard to the next-month button.
TEST(BarDatePanel, ThePagingButtonsSayTheMonthShownAndKeepTheKeyboard)
{
    BarDatePanel panel([] { return utc(2026, 3, 10); }, isoCalendar, true);
    panel.show();
    QApplication::setActiveWindow(&panel);
    const auto buttons = test::childrenOfType<BarRoundButton>(panel);
    ASSERT_EQ(buttons.size(), 2u);
    // The search returns const pointers, but focus and key presses need a mutable widget. The last
    // of the two round buttons is the one that pages forward.
    auto *next = const_cast<BarRoundButton *>(buttons.back());
    EXPECT_EQ(next->accessibleDescription().toStdString(), panel.model().title);

    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next, Qt::Key_Space);
    EXPECT_EQ(panel.offset(), 1);
    EXPECT_EQ(next->accessibleDescription().toStdString(), panel.model().title);

    // Looked up after paging, because Today is offered only away from the current month.
    auto *today = const_cast<BarPanelButton *>(test::childOfType<BarPanelButton>(panel));
    ASSERT_NE(today, nullptr);
    ASSERT_TRUE(today->isVisible());
    today->setFocus(Qt::TabFocusReason);
    QTest::keyClick(today, Qt::Key_Space);
    EXPECT_EQ(panel.offset(), 0);
    EXPECT_TRUE(next->hasFocus()) << "the keyboard stays on the paging buttons";
}

TEST(BarDatePanel, AnInertPanelDoesNotPage)
{
    BarDatePanel panel([] { return utc(2026, 3, 10); }, isoCalendar, false);
    panel.nextMonth();
    panel.previousMonth();
    EXPECT_EQ(panel.offset(), 0);
}

TEST(BarDatePanel, AtMidnightTheTodayMarkAndTheMonthMoveOn)
{
    // 23:00 plus 3540 seconds is 23:59. The panel's function captures this variable by reference,
    // so changing it moves the panel's present.
    Date now = utc(2026, 3, 31, 23).adding(3540);
    BarDatePanel panel([&now] { return now; }, isoCalendar, true);
    const auto march = panel.model();

    // 120 seconds later it is 00:01 on 1 April.
    now = now.adding(120);
    panel.reevaluate();

    EXPECT_NE(panel.model().title, march.title);
    // At offset 0 the whole model must equal one made afresh for the new day.
    EXPECT_EQ(panel.model(), BarDatePanelModel::make(now, 0, isoCalendar()));
    // 1 April 2026 is a Wednesday.
    EXPECT_TRUE(panel.model().weeks.front().days[2]->isToday);
}

TEST(BarDateOptions, EachSwitchWritesItsOwnFlag)
{
    auto registry = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability {});
    BarDateOptions options(*registry);
    const auto switches = test::childrenOfType<BarSwitch>(options);
    ASSERT_EQ(switches.size(), 2);

    // Both flags start out true, so this click must clear the weekday and leave the week alone.
    switches[0]->click();
    EXPECT_FALSE(registry->options().everyday.dateShowsWeekday);
    EXPECT_TRUE(registry->options().everyday.dateShowsWeek);

    // Leaves the two flags the opposite way round, so a switch that wrote the other's flag would
    // show up.
    switches[1]->click();
    switches[0]->click();
    EXPECT_TRUE(registry->options().everyday.dateShowsWeekday);
    EXPECT_FALSE(registry->options().everyday.dateShowsWeek);
}

} // namespace
} // namespace tarnwick
