/*
 * Checks the month grid, its titles, today mark and footer against fixed dates and against the
 * output of the ncal command. The helpers run ncal, slice its fixed-width text into the same
 * column-by-column shape as the model's weeks, and use 0 for a blank slot so that both sides
 * compare directly. The remaining tests need no outside tool and cover paging by month offset and
 * the effect of the calendar's first weekday.
 */
#include <TarnwickBarCore/Panels/BarDatePanelModel.h>

#include <gtest/gtest.h>

#include <Bar/ProgramShell.h>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Monday first, weeks numbered as ISO 8601 counts them, as `ncal -M -w` does.
IcuCalendar isoCalendar()
{
    return IcuCalendar({ "gregorian", "UTC", "en_GB", 2, 4 });
}

IcuCalendar sundayFirstCalendar()
{
    // Zone and calendar system match isoCalendar, so differences in the grid come from the week
    // rules or the locale.
    return IcuCalendar({ "gregorian", "UTC", "en_US", 1, 1 });
}

Date utc(int year, int month, int day, int hour = 12)
{
    // UTC has no clock changes, so adding hours as seconds stays on the intended day for hours 0
    // to 23.
    return isoCalendar().date(year, month, day).value().adding(hour * 3600.0);
}

// One month as ncal lays it out: the title, then per week column its number and seven day
// slots (0 for a blank).
struct NcalMonth
{
    std::string title;
    std::vector<std::int64_t> weekNumbers;
    std::vector<std::vector<std::int64_t>> weeks;
};

std::int64_t slotNumber(const std::string &line, std::size_t column)
{
    // Two characters of weekday label come first, then three per column: column 0 starts at 2,
    // column 1 at 5.
    const std::size_t start = 2 + 3 * column;
    // A line may end before its last columns, and those slots count as blank.
    if (start >= line.size())
        return 0;
    const auto slot = line.substr(start, 3);
    // std::stoll skips leading blanks but throws on a slot with no digits, so blank slots are
    // caught first.
    return slot.find_first_not_of(' ') == std::string::npos ? 0 : std::stoll(slot);
}

NcalMonth ncalMonth(int month, int year)
{
    std::istringstream output(
        test::output("ncal -M -w " + std::to_string(month) + " " + std::to_string(year)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    NcalMonth result;
    // The title, seven weekday lines and the week numbers make nine lines. With fewer, the result
    // stays empty and the calling test stops on its empty weeks.
    if (lines.size() < 9)
        return result;
    const auto &title = lines[0];
    result.title = title.substr(title.find_first_not_of(' '));
    result.title.erase(result.title.find_last_not_of(' ') + 1);
    std::string weekLine = lines[8];
    // Trailing blanks would otherwise be counted as extra columns below.
    weekLine.erase(weekLine.find_last_not_of(' ') + 1);
    // Rounds up after the two-character label: a trimmed line of 17 characters gives (17 - 2 + 2)
    // / 3 = 5 columns.
    const std::size_t columns = (weekLine.size() - 2 + 2) / 3;
    for (std::size_t column = 0; column < columns; ++column) {
        result.weekNumbers.push_back(slotNumber(weekLine, column));
        std::vector<std::int64_t> week;
        for (std::size_t weekday = 1; weekday <= 7; ++weekday)
            week.push_back(slotNumber(lines[weekday], column));
        result.weeks.push_back(std::move(week));
    }
    return result;
}

TEST(BarDatePanelModel, TheMonthGridMatchesNcalForThreeMonths)
{
    if (!test::hasTool("ncal"))
        GTEST_SKIP() << "ncal is not installed, so there is no grid to compare with";
    struct Month
    {
        int month;
        int year;
    };
    // Across a year with 53 weeks into the next, whose first days belong to week 53.
    const std::vector<Month> months { { 11, 2026 }, { 12, 2026 }, { 1, 2027 } };
    // The offsets are counted from this month, so the index into the list doubles as the month
    // offset: 0 is November, 2 is January 2027.
    const Date now = utc(2026, 11, 15);
    for (std::size_t offset = 0; offset < months.size(); ++offset) {
        const auto expected = ncalMonth(months[offset].month, months[offset].year);
        ASSERT_FALSE(expected.weeks.empty()) << "ncal gave no month";
        const auto model = BarDatePanelModel::make(
            now, static_cast<std::int64_t>(offset), isoCalendar(), "en_GB");
        EXPECT_EQ(model.title, expected.title);
        std::vector<std::int64_t> weekNumbers;
        std::vector<std::vector<std::int64_t>> weeks;
        for (const auto &week : model.weeks) {
            weekNumbers.push_back(week.number);
            std::vector<std::int64_t> days;
            for (const auto &day : week.days)
                days.push_back(day ? day->number : 0);
            weeks.push_back(std::move(days));
        }
        EXPECT_EQ(weekNumbers, expected.weekNumbers) << expected.title;
        EXPECT_EQ(weeks, expected.weeks) << expected.title;
    }
}

TEST(BarDatePanelModel, TheCurrentMonthMarksTodayAndOffersNoWayBack)
{
    const auto model = BarDatePanelModel::make(utc(2026, 12, 13), 0, isoCalendar(), "en_GB");

    EXPECT_EQ(model.title, "December 2026");
    EXPECT_FALSE(model.showsToday);
    // Marked days are gathered from the whole grid, so a second mark would fail as surely as a
    // missing one.
    std::vector<BarDatePanelModel::Day> today;
    for (const auto &week : model.weeks)
        for (const auto &day : week.days)
            if (day && day->isToday)
                today.push_back(*day);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today.front().number, 13);
    EXPECT_TRUE(today.front().isWeekend);
    EXPECT_EQ(today.front().accessibilityLabel, "Sunday, 13 December, today");
    // This Sunday closes ISO week 50. A calendar whose weeks begin on Sunday would start a new
    // week here.
    EXPECT_EQ(model.footer, "Sunday, 13 December, week 50");
}

TEST(BarDatePanelModel, PagingMovesTheMonthButNeitherTodayNorTheFooter)
{
    struct Case
    {
        std::int64_t offset;
        std::string title;
    };
    const Date now = utc(2026, 3, 10);
    const auto current = BarDatePanelModel::make(now, 0, isoCalendar(), "en_GB");
    // Offsets cross the year in both directions: March plus 10 is January 2027, and minus 12 is
    // the same month a year earlier. That month also has a 10th, so comparing day and month
    // without the year would wrongly mark it as today.
    for (const auto &entry : std::vector<Case> {
             { 1, "April 2026" }, { -1, "February 2026" }, { -12, "March 2025" }, { 10, "January 2027" } }) {
        const auto model = BarDatePanelModel::make(now, entry.offset, isoCalendar(), "en_GB");
        EXPECT_EQ(model.title, entry.title);
        EXPECT_TRUE(model.showsToday);
        EXPECT_EQ(model.footer, current.footer);
        for (const auto &week : model.weeks)
            for (const auto &day : week.days)
                EXPECT_FALSE(day && day->isToday) << entry.title;
    }
}

TEST(BarDatePanelModel, ColumnsFollowTheCalendarsFirstWeekday)
{
    // June 2026 begins on a Monday: no blank before it in a Monday-first grid, one in a
    // Sunday-first one.
    const Date june = utc(2026, 6, 10);
    const auto monday = BarDatePanelModel::make(june, 0, isoCalendar(), "en_GB");
    const auto sunday = BarDatePanelModel::make(june, 0, sundayFirstCalendar(), "en_GB");

    EXPECT_EQ(monday.symbols.front(), "M");
    EXPECT_EQ(sunday.symbols.front(), "S");
    // The next line dereferences this slot, so a blank has to end the test first.
    ASSERT_TRUE(monday.weeks.front().days.front());
    EXPECT_EQ(monday.weeks.front().days.front()->number, 1);
    EXPECT_FALSE(sunday.weeks.front().days.front());
    for (const auto &week : monday.weeks)
        EXPECT_EQ(week.days.size(), 7u);
    // 30 June 2026 is a Tuesday, so the last row is blank from Wednesday on while still holding
    // seven slots.
    EXPECT_FALSE(monday.weeks.back().days.back());
    // The weekend is muted wherever its columns fall.
    EXPECT_TRUE(monday.weeks[1].days[5]->isWeekend);
    EXPECT_TRUE(monday.weeks[1].days[6]->isWeekend);
    EXPECT_FALSE(monday.weeks[1].days[0]->isWeekend);
    // The second Sunday-first row starts on 7 June, whereas the second Monday-first row runs from
    // 8 to 14 June with its weekend in the last two slots.
    EXPECT_TRUE(sunday.weeks[1].days[0]->isWeekend);
}

} // namespace
} // namespace tarnwick
