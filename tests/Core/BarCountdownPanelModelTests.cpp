/*
 * Checks how countdown dates become panel rows, a summary line and, when there are no dates, a New
 * Year title. Each test fixes the current date, the UTC calendar and the locale, so the expected
 * wording does not depend on the machine or the day it runs. The last test also feeds a yearly
 * date to the options list, which words the same countdown slightly differently.
 */
#include <TarnwickBarCore/Panels/BarCountdownPanelModel.h>
#include <TarnwickBarCore/Settings/BarCountdownOptionsModel.h>

#include <gtest/gtest.h>

#include <Core/SharedCountdowns.h>
#include <Kit/SharedDocumentTestSupport.h>
#include <algorithm>

namespace tarnwick {
namespace {

constexpr const char *english = "en_US";

using test::countdown;
using test::day;
using test::noon;
using test::utcCalendar;

TEST(BarCountdownPanelModel, WithoutCountdownsItCountsToTheNewYear)
{
    const struct
    {
        // The cases cover one day before, the day itself and a longer wait. On 1 January the count
        // is zero rather than a year to the next one, and from 1 December it is 30 days to the
        // 31st plus one, so 31.
        Date now;
        std::string title;
    } cases[] {
        { noon(2026, 12, 31), "Tomorrow to the New Year" },
        { noon(2027, 1, 1), "Today to the New Year" },
        { noon(2026, 12, 1), "31 days to go to the New Year" },
    };
    for (const auto &each : cases) {
        const auto model = BarCountdownPanelModel::make({}, each.now, utcCalendar(), english);
        EXPECT_EQ(model.newYearTitle, each.title);
        EXPECT_EQ(model.detail, std::nullopt);
        EXPECT_TRUE(model.rows.empty());
    }
}

TEST(BarCountdownPanelModel, TenDatesAreCountedAndTheFirstEightListedInDisplayOrder)
{
    const Date now = noon(2026, 6, 1);
    std::vector<SharedCountdown> countdowns;
    // The offsets are shuffled so that the order of the rows must come from the model and not from
    // the input.
    for (const int days : { 7, 2, 9, 4, 10, 1, 6, 3, 8, 5 })
        countdowns.push_back(countdown("In " + std::to_string(days), now.adding(days * day)));

    const auto model = BarCountdownPanelModel::make(countdowns, now, utcCalendar(), english);

    // The detail counts the whole list, including the two dates that get no row.
    EXPECT_EQ(model.detail, "10 dates");
    EXPECT_EQ(model.newYearTitle, std::nullopt);
    std::vector<std::string> shown;
    for (const auto &row : model.rows)
        shown.push_back(row.title);
    EXPECT_EQ(shown, (std::vector<std::string> { "In 1", "In 2", "In 3", "In 4", "In 5", "In 6",
                         "In 7", "In 8" }));
    EXPECT_EQ(BarCountdownPanelModel::make({ countdowns.front() }, now, utcCalendar(), english).detail,
        "1 dates")
        << "the word is the same for one";
}

TEST(BarCountdownPanelModel, RowsMarkTodayPastAndYearlyDates)
{
    using Tone = BarCountdownPanelModel::Tone;
    const Date now = noon(2026, 6, 10);
    // Yearly dates are moved to their next occurrence: 20 June 2020 becomes 20 June 2026, ten days
    // after now. The past date is given second but expected last, after the upcoming ones.
    const auto model = BarCountdownPanelModel::make({ countdown("Today", now),
                                                        countdown("Gone", now.adding(-3 * day)),
                                                        countdown("Birthday", noon(2020, 6, 20), true) },
        now, utcCalendar(), english);
    // The rows are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(model.rows.size(), 3u);
    const auto &today = model.rows[0];
    EXPECT_EQ(today.figure, "Today");
    EXPECT_EQ(today.iconTone, Tone::accent);
    EXPECT_EQ(today.figureTone, Tone::ink);
    EXPECT_EQ(today.symbol, "calendar");

    const auto &birthday = model.rows[1];
    EXPECT_EQ(birthday.symbol, "repeat");
    EXPECT_EQ(birthday.caption, "Jun 20, 2026, every year");
    EXPECT_EQ(birthday.figure, "10 days to go");
    EXPECT_EQ(birthday.iconTone, Tone::ink);

    const auto &gone = model.rows[2];
    EXPECT_EQ(gone.figure, "3 days ago");
    EXPECT_EQ(gone.figureTone, Tone::faintInk);
    EXPECT_EQ(gone.iconTone, Tone::ink);

    const auto options = BarCountdownOptionsModel::make(
        { countdown("Birthday", noon(2020, 6, 20), true) }, now, utcCalendar(), english);
    ASSERT_EQ(options.rows.size(), 1u);
    EXPECT_EQ(options.rows.front().detail, "Jun 20, 2026") << "no yearly suffix in the list";
    EXPECT_EQ(options.rows.front().figure, "10 days to go");
    EXPECT_EQ(options.rows.front().removeHelp, "Remove Birthday");
}

} // namespace
} // namespace tarnwick
