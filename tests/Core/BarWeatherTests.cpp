/*
 * Checks the weather rules as plain functions of a report and a given time: when to fetch next,
 * how long a report may be shown, which hours and days are still to come, and how labels and
 * spoken text read. The tests share a fixed noon and a small report, and state times as offsets
 * from that noon. Calendar, zone and locale are arguments, so the same moment can be checked in
 * several of them.
 */
#include <TarnwickBarCore/Everyday/BarWeather.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

// 2026-06-10 12:00:00 UTC, a Wednesday.
constexpr Date noon { 1781092800 };

// Hours and days start empty, and a test that needs them fills them in. 18.4 is shown as 18.
BarWeatherReport reportFetched(Date fetched)
{
    BarWeatherReport report;
    report.temperature = 18.4;
    report.symbol = "cloud.sun";
    report.condition = "Cloudy";
    report.fetched = fetched;
    return report;
}

TEST(BarWeatherRules, NextFetchFollowsStatusReportAndClock)
{
    using enum BarWeatherStatus;
    const auto report = reportFetched(noon.adding(-600));
    struct Row
    {
        const char *name;
        std::optional<BarWeatherReport> report;
        BarWeatherStatus status;
        std::optional<Date> lastTry;
        Date expected;
    };
    // The report is 600 s old, so its refresh after 1800 s is 1200 s away. A try 60 s ago with a
    // retry after 300 s leaves 240 s. Failed without a known try falls back to the report's rule,
    // and without a report the fetch is due now.
    const Row rows[] {
        { "no report: at once", std::nullopt, waiting, std::nullopt, noon },
        { "loaded: a refresh after fetching", report, loaded, noon, noon.adding(1200) },
        { "failed: a retry after the last try", report, failed, noon.adding(-60),
            noon.adding(240) },
        { "failed without a try: the report rule", report, failed, std::nullopt,
            noon.adding(1200) },
        { "failed without a try or report: at once", std::nullopt, failed, std::nullopt, noon },
        // The clock went back: a report stamped later than now is fetched again at once.
        { "fetched in the future", reportFetched(noon.adding(7200)), loaded, std::nullopt, noon },
    };
    for (const auto &row : rows)
        EXPECT_EQ(
            BarWeatherRules::nextFetch(row.report, row.status, row.lastTry, noon), row.expected)
            << row.name;
}

TEST(BarWeatherRules, ReportIsFreshForThreeHours)
{
    EXPECT_TRUE(BarWeatherRules::freshReport(reportFetched(noon.adding(-10799)), noon));
    EXPECT_FALSE(BarWeatherRules::freshReport(reportFetched(noon.adding(-10800)), noon));
    // A report from the future may still be shown, although the fetch rule above asks for a new
    // one at once.
    EXPECT_TRUE(BarWeatherRules::freshReport(reportFetched(noon.adding(600)), noon));
    EXPECT_FALSE(BarWeatherRules::freshReport(std::nullopt, noon));
}

TEST(BarWeatherRules, UpcomingHoursStartWithTheCurrentHour)
{
    auto report = reportFetched(noon);
    const auto hour = [](double offset, const char *symbol) {
        return BarWeatherReport::Hour { noon.adding(offset), 20, symbol, 0 };
    };
    // An hour counts as current until 3600 s after its start, so -3599 stays and -3600 goes. The
    // rest is sorted by time, entries with equal times keep their order, and the limit of three
    // cuts off "last".
    report.hours = { hour(3600, "later"), hour(-3600, "gone"), hour(-3599, "current"),
        hour(3600, "later twin"), hour(7200, "last") };
    const auto upcoming = BarWeatherRules::upcomingHours(report, noon, 3);
    ASSERT_EQ(upcoming.size(), 3u);
    EXPECT_EQ(upcoming[0].symbol, "current");
    EXPECT_EQ(upcoming[1].symbol, "later");
    EXPECT_EQ(upcoming[2].symbol, "later twin");
    EXPECT_TRUE(BarWeatherRules::upcomingHours(report, noon, 0).empty());
}

TEST(BarWeatherRules, UpcomingDaysStartToday)
{
    const auto calendar = IcuCalendar::gregorian("Europe/Paris");
    // Midnight in Paris is 22:00 UTC on the day before in June, so the calendar passed in decides
    // what today is.
    const Date today = calendar.startOfDay(noon);
    auto report = reportFetched(noon);
    const auto day = [](Date date, const char *symbol) {
        return BarWeatherReport::Day { date, 10, 20, symbol, 0 };
    };
    // The days are out of order on purpose: yesterday is dropped, today moves to the front, and a
    // limit of five leaves the two that remain.
    report.days = { day(today.adding(86400), "tomorrow"), day(today.adding(-86400), "yesterday"),
        day(today, "today") };
    const auto upcoming = BarWeatherRules::upcomingDays(report, noon, 5, calendar);
    ASSERT_EQ(upcoming.size(), 2u);
    EXPECT_EQ(upcoming[0].symbol, "today");
    EXPECT_EQ(BarWeatherRules::dayLabel(upcoming[0].date, noon, "en_US", calendar), "Today");
    EXPECT_EQ(BarWeatherRules::dayLabel(upcoming[1].date, noon, "en_US", calendar), "Thu");
    EXPECT_EQ(BarWeatherRules::dayLabel(upcoming[1].date, noon, "de_DE", calendar), "Do");
}

TEST(BarWeatherRules, HourLabelSaysNowForTheCurrentHour)
{
    // The current hour reaches from 3599 s ago up to now itself. One second later the label names
    // the clock hour without minutes, hence "12 PM" for 12:00:01.
    EXPECT_EQ(BarWeatherRules::hourLabel(noon.adding(-3599), noon, "en_US", "UTC"), "Now");
    EXPECT_EQ(BarWeatherRules::hourLabel(noon, noon, "en_US", "UTC"), "Now");
    EXPECT_EQ(BarWeatherRules::hourLabel(noon.adding(1), noon, "en_US", "UTC"), "12 PM");
    // Noon UTC plus three hours is 15:00 UTC, which is 17:00 in Paris in summer.
    EXPECT_EQ(
        BarWeatherRules::hourLabel(noon.adding(3 * 3600), noon, "en_US", "Europe/Paris"), "5 PM");
    EXPECT_EQ(
        BarWeatherRules::hourLabel(noon.adding(3 * 3600), noon, "de_DE", "Europe/Paris"), "17 Uhr");
}

TEST(BarWeatherRules, SpokenTextNamesPlaceTemperatureAndCondition)
{
    const auto report = reportFetched(noon);
    const auto celsius = BarTemperatureUnit::celsius;
    EXPECT_EQ(BarWeatherRules::accessibilityText(report, "Lyon", celsius, "en_US"),
        "Weather, Lyon, 18\u00B0, Cloudy");
    // A missing place is left out together with its comma. Without a report just the word
    // "Weather" remains, even when the place is known.
    EXPECT_EQ(BarWeatherRules::accessibilityText(report, std::nullopt, celsius, "en_US"),
        "Weather, 18\u00B0, Cloudy");
    EXPECT_EQ(
        BarWeatherRules::accessibilityText(std::nullopt, "Lyon", celsius, "en_US"), "Weather");

    auto warm = report;
    // 20.5 °C is 68.9 °F and shows as 69; rounding to 21 first would give 70. In Celsius the half
    // rounds up to 21. A value that is not a number shows as a dash.
    warm.temperature = 20.5;
    EXPECT_EQ(BarWeatherRules::temperatureText(warm, BarTemperatureUnit::fahrenheit, "en_US"),
        "69\u00B0");
    EXPECT_EQ(BarWeatherRules::temperatureText(warm, celsius, "en_US"), "21\u00B0");
    warm.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(BarWeatherRules::temperatureText(warm, celsius, "en_US"), "\u2013");
}

} // namespace
} // namespace tarnwick
