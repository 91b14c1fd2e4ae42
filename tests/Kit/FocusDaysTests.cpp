/*
 * Checks the shared document of focus days by itself: merging figures, pruning old days, adding up
 * totals, laying out a week and reading and writing JSON. A tally is a day, an app, minutes and
 * rounds, in that order in the initialisers here. Days are passed as text keys and today is an
 * argument, so no test depends on the current date. Merging also prunes and sorts, which is why
 * its cases expect ordered lists.
 */
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Focus/FocusDays.h>
#include <TarnwickKit/Documents/SharedJSON.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnwick;

namespace {

using FocusTally = SharedFocusDays::Tally;
using FocusTotal = SharedFocusDays::Total;

TEST(FocusDays, MergeKeepsTheLargerFigures)
{
    struct Case
    {
        const char *name;
        std::vector<FocusTally> before;
        std::int64_t minutes;
        std::int64_t rounds;
        std::vector<FocusTally> after;
    };
    // Minutes and rounds are compared separately: 25 and 1 merged with 10 and 3 gives 25 and 3.
    // Negative or zero figures neither lower a tally nor create one, but one positive figure is
    // enough for a new tally. Of two tallies with the same day and app, only the first is raised,
    // from 5 and 1 to 30 and 2.
    const std::vector<Case> cases {
        { "a new tally", {}, 25, 1, { { "2024-03-07", "A", 25, 1 } } },
        { "each figure takes the larger", { { "2024-03-07", "A", 25, 1 } }, 10, 3,
            { { "2024-03-07", "A", 25, 3 } } },
        { "negative figures change nothing", { { "2024-03-07", "A", 25, 1 } }, -4, -9,
            { { "2024-03-07", "A", 25, 1 } } },
        { "negative figures add nothing", {}, -4, -9, {} },
        { "zero adds nothing", {}, 0, 0, {} },
        { "rounds alone add a tally", {}, 0, 2, { { "2024-03-07", "A", 0, 2 } } },
        { "only the first duplicate rises",
            { { "2024-03-07", "A", 5, 1 }, { "2024-03-07", "A", 50, 5 } }, 30, 2,
            { { "2024-03-07", "A", 30, 2 }, { "2024-03-07", "A", 50, 5 } } },
        { "prune and sort still run",
            { { "2024-03-07", "B", 1, 1 }, { "2024-02-29", "A", 1, 1 },
                { "2024-03-01", "A", 1, 1 } },
            0, 0, { { "2024-03-01", "A", 1, 1 }, { "2024-03-07", "B", 1, 1 } } },
    };
    for (const auto &c : cases) {
        SharedFocusDays days(c.before);
        // Every case merges for app A, with the merged day also being today, so 2024-03-01 is the
        // oldest day that stays.
        days.merge(c.minutes, c.rounds, "2024-03-07", "A", "2024-03-07");
        EXPECT_EQ(days.tallies, c.after) << c.name;
    }
}

TEST(FocusDays, PruneKeepsTheLastSevenDaysAndLaterOnes)
{
    struct Case
    {
        const char *today;
        std::vector<std::string> days;
        std::vector<std::string> kept;
    };
    // The seven days include today: for 2025-01-03 the 28th of December stays and the 27th goes.
    // Keys are not checked to be dates: "x" sorts after the digits and is kept like a later day,
    // while an empty key sorts first and is dropped. With an empty today nothing is removed or
    // even reordered.
    const std::vector<Case> cases {
        { "2024-03-07", { "2024-03-08", "2024-02-29", "2024-03-01" },
            { "2024-03-01", "2024-03-08" } },
        { "2025-01-03", { "2024-12-27", "2024-12-28" }, { "2024-12-28" } },
        { "2024-03-07", { "", "x", "2024-03-05" }, { "2024-03-05", "x" } },
        { "", { "2024-03-08", "", "1999-01-01" }, { "2024-03-08", "", "1999-01-01" } },
    };
    for (const auto &c : cases) {
        SharedFocusDays days;
        for (const auto &day : c.days)
            days.tallies.push_back({ day, "A", 1, 1 });
        days.prune(c.today);
        std::vector<std::string> kept;
        for (const auto &tally : days.tallies)
            kept.push_back(tally.day);
        EXPECT_EQ(kept, c.kept) << c.today;
    }
}

TEST(FocusDays, TotalsAddEveryAppOfTheDay)
{
    // Both apps add up for the day asked for, 25 + 50 minutes and 1 + 2 rounds; the tally of the
    // day before stays out.
    const SharedFocusDays days({ { "2024-03-07", "A", 25, 1 }, { "2024-03-07", "B", 50, 2 },
        { "2024-03-06", "A", 5, 1 } });
    EXPECT_EQ(days.total("2024-03-07"), (FocusTotal { 75, 3 }));
    EXPECT_EQ(days.total("2024-03-08"), FocusTotal::zero());
}

TEST(FocusDays, AWeekAcrossAMonthEndStartsOnTheCalendarsFirstWeekday)
{
    IcuCalendar::Setup setup;
    setup.timeZone = "Europe/Berlin";
    setup.firstWeekday = 2; // Monday
    const IcuCalendar calendar(setup);
    const auto berlin = IcuCalendar::gregorian("Europe/Berlin");
    // Three in the afternoon in Berlin, so the test also shows that the week's dates are the
    // starts of days and do not carry over the time of day.
    const Date wednesday = DayStamp::date("2024-02-28", berlin).value().adding(15 * 3600);
    const SharedFocusDays days({ { "2024-02-28", "A", 25, 1 }, { "2024-03-02", "B", 10, 1 } });
    const auto week = days.week(wednesday, calendar);
    // `ncal -M 2 2024` and `ncal -M 3 2024`: Monday 26 February to Sunday 3 March.
    const std::vector<std::string> keys { "2024-02-26", "2024-02-27", "2024-02-28", "2024-02-29",
        "2024-03-01", "2024-03-02", "2024-03-03" };
    // Must stop the test on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(week.size(), keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        EXPECT_EQ(week[index].key, keys[index]);
        EXPECT_EQ(week[index].date, DayStamp::date(keys[index], berlin));
        // Index 2 is Wednesday the 28th, which is today; only the days after it are ahead.
        EXPECT_EQ(week[index].isToday, index == 2) << keys[index];
        EXPECT_EQ(week[index].isAhead, index > 2) << keys[index];
    }
    EXPECT_EQ(week[2].total, (FocusTotal { 25, 1 }));
    EXPECT_EQ(week[5].total, (FocusTotal { 10, 1 }));
    EXPECT_EQ(week[6].total, FocusTotal::zero());
}

TEST(FocusDays, DecodingIsLenientElementByElement)
{
    const auto read = [](std::string_view text) {
        return SharedFocusDays::fromJSON(nlohmann::json::parse(text));
    };
    // The tally lacks its rounds, so it is dropped while the document is still read.
    EXPECT_EQ(
        read(R"({"tallies":[{"day":"2024-03-07","app":"A","minutes":25}]})"), SharedFocusDays {});
    // A version or list of the wrong type falls back to its default, but a top level that is not
    // an object fails altogether.
    EXPECT_EQ(read(R"({"version":"2","tallies":3})"), SharedFocusDays {});
    EXPECT_FALSE(read("[]"));
    // Only one element survives: null, the number 7 and the tally with a numeric day are dropped.
    // The survivor's unknown key is ignored, its negative minutes are kept as they are, and so is
    // the version 4.
    const auto mixed
        = read(R"({"version":4,"tallies":[null,{"day":"2024-03-07","app":"A",)"
               R"("minutes":-5,"rounds":2,"x":1},7,{"day":1,"app":"B","minutes":1,"rounds":1}]})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->version, 4);
    EXPECT_EQ(mixed->tallies, (std::vector<FocusTally> { { "2024-03-07", "A", -5, 2 } }));

    nlohmann::json json;
    SharedFocusDays({ { "2024-03-07", "A", 80, 3 } }).toJSON(json);
    // The expected text has its keys in alphabetical order at both levels, so it does not follow
    // the order of the fields.
    EXPECT_EQ(SharedJSON::encode(json).value(),
        R"({"tallies":[{"app":"A","day":"2024-03-07","minutes":80,"rounds":3}],"version":1})");
}

} // namespace
