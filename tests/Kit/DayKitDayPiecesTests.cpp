/*
 * Checks three small day features: the digits and flips of a clock, the choice of one past item
 * for today's date, and the list of coming birthdays. Each takes its dates and an ICU calendar as
 * arguments, so the tests fix the moment, zone and locale instead of reading the system clock. The
 * calendar decides where a day begins, and some tests pass the same instant through London and New
 * York to show it. Fixtures build London dates and share an en_US calendar, while tables of cases
 * cover the edges such as midnight, leap days and year ends.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Day/FlipClockDigits.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Day/OnThisDay.h>
#include <TarnwickKit/Day/UpcomingBirthday.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using test::local;

constexpr const char *london = "Europe/London";

// The locale is fixed so that expected texts such as "AM" do not depend on the machine. Tests pass
// another zone to see the same instant on a different local day.
IcuCalendar englishCalendar(const char *zone = london)
{
    return IcuCalendar({ .timeZone = zone, .locale = "en_US" });
}

// All times fall on 12 June 2024, so cases differ only in the time of day and the mode.
class DayKitFlipClock : public testing::Test
{
protected:
    static Date at(int hour, int minute, int second = 0)
    {
        return local(london, 2024, 6, 12, hour, minute, second);
    }

    static constexpr auto twelve = FlipClockDigits::Mode::twelveHour;
    static constexpr auto twentyFour = FlipClockDigits::Mode::twentyFourHour;
    IcuCalendar calendar = englishCalendar();
};

TEST_F(DayKitFlipClock, DigitsInBothModes)
{
    struct Case
    {
        int hour, minute;
        FlipClockDigits::Mode mode;
        const char *hours;
        const char *minutes;
        std::optional<std::string> period;
    };
    // Midnight and noon both read 12 in twelve-hour mode and differ only by period. That mode
    // leaves the hour unpadded ("1"), twenty-four-hour mode pads it ("00"), and minutes have two
    // digits in both.
    for (const Case &c : {
             Case { 0, 5, twelve, "12", "05", "AM" },
             Case { 12, 0, twelve, "12", "00", "PM" },
             Case { 13, 7, twelve, "1", "07", "PM" },
             Case { 11, 59, twelve, "11", "59", "AM" },
             Case { 0, 5, twentyFour, "00", "05", std::nullopt },
             Case { 23, 59, twentyFour, "23", "59", std::nullopt },
         }) {
        const FlipClockDigits digits(at(c.hour, c.minute), calendar, c.mode);
        EXPECT_EQ(digits.hours, c.hours) << c.hour << ":" << c.minute;
        EXPECT_EQ(digits.minutes, c.minutes) << c.hour << ":" << c.minute;
        EXPECT_EQ(digits.period, c.period) << c.hour << ":" << c.minute;
    }
}

TEST_F(DayKitFlipClock, TheLocaleChoosesTheMode)
{
    EXPECT_FALSE(FlipClockDigits::usesTwentyFourHour("en_US"));
    EXPECT_TRUE(FlipClockDigits::usesTwentyFourHour("de_DE"));
    EXPECT_TRUE(FlipClockDigits::usesTwentyFourHour("en_GB"));
    // Given a locale instead of a mode, the constructor picks the mode itself: French pads nine
    // o'clock to "09", and US English adds a period.
    EXPECT_EQ(FlipClockDigits(at(9, 4), calendar, "fr_FR").hours, "09");
    EXPECT_EQ(FlipClockDigits(at(9, 4), calendar, "en_US").period, "AM");
}

TEST_F(DayKitFlipClock, OnlyChangedCardsFlip)
{
    using Card = FlipClockDigits::Card;
    struct Case
    {
        int fromHour, fromMinute, toHour, toMinute;
        FlipClockDigits::Mode mode;
        std::vector<Card> cards;
    };
    for (const Case &c : {
             Case { 11, 59, 12, 0, twelve, { Card::hours, Card::minutes } },
             Case { 12, 59, 13, 0, twelve, { Card::hours, Card::minutes } },
             Case { 9, 15, 9, 16, twelve, { Card::minutes } },
             Case { 9, 15, 9, 15, twentyFour, {} },
         }) {
        const FlipClockDigits before(at(c.fromHour, c.fromMinute), calendar, c.mode);
        const FlipClockDigits after(at(c.toHour, c.toMinute), calendar, c.mode);
        // Cards are compared by what they show. From 12:59 to 13:00 the hour goes from "12" to
        // "1", so both cards flip; identical times give an empty list.
        EXPECT_EQ(after.changedCards(before), c.cards) << c.fromHour << ":" << c.fromMinute;
    }
    // Ten o'clock reads "10" in both modes; only the period mark comes or goes.
    const FlipClockDigits withPeriod(at(10, 15), calendar, twelve);
    const FlipClockDigits withoutPeriod(at(10, 15), calendar, twentyFour);
    // The period belongs to the hours card, so that card flips although its digits stay the same.
    EXPECT_EQ(withoutPeriod.changedCards(withPeriod), std::vector<Card> { Card::hours });
}

TEST_F(DayKitFlipClock, FlipDatesAreTheComingMinuteBoundaries)
{
    // The list starts at the next whole minute, so the 30 seconds already gone shorten the first
    // wait.
    EXPECT_EQ(FlipClockDigits::flipDates(at(10, 15, 30), 3, calendar),
        (std::vector<Date> { at(10, 16), at(10, 17), at(10, 18) }));
    // A count below one still yields one date, so a caller has a next flip to wait for.
    for (const int64_t count : { 0, -4 })
        EXPECT_EQ(FlipClockDigits::flipDates(at(10, 15, 30), count, calendar),
            std::vector<Date> { at(10, 16) });
    // Exactly on a boundary, the current minute is left out and the following one comes first.
    EXPECT_EQ(
        FlipClockDigits::flipDates(at(10, 16), 1, calendar), std::vector<Date> { at(10, 17) });
}

TEST_F(DayKitFlipClock, CardsReadTheirTexts)
{
    EXPECT_EQ(flipClockCardFromString("hours"), FlipClockDigits::Card::hours);
    EXPECT_EQ(flipClockCardFromString("minutes"), FlipClockDigits::Card::minutes);
    // Reading is case-sensitive, and unknown text gives an empty optional rather than a default
    // card.
    EXPECT_EQ(flipClockCardFromString("Hours"), std::nullopt);
    EXPECT_EQ(toString(FlipClockDigits::Card::minutes), "minutes");
}

class DayKitOnThisDay : public testing::Test
{
protected:
    // Noon leaves twelve hours on either side, so a one-hour clock change cannot push a date built
    // here, or one moved by whole 86400-second days, onto a neighbouring day.
    static Date day(int year, int month, int dayOfMonth, int hour = 12)
    {
        return local(london, year, month, dayOfMonth, hour);
    }

    IcuCalendar calendar = englishCalendar();
};

TEST_F(DayKitOnThisDay, PicksOnlyFromEarlierYears)
{
    const Date today = day(2024, 6, 12);
    EXPECT_EQ(OnThisDay::pick({}, today, calendar), std::nullopt);
    // An item from the current year is refused even as a favourite, and so is one from a later
    // year.
    const std::vector<OnThisDay::Candidate> recent { { "now", today, true },
        { "later", day(2025, 6, 12), false } };
    EXPECT_EQ(OnThisDay::pick(recent, today, calendar), std::nullopt);
}

TEST_F(DayKitOnThisDay, TheNearestDayWinsOverTheOlderYear)
{
    // "old" is one day away from 12 June and "last" is on the day itself, so closeness decides
    // before age does.
    const std::vector<OnThisDay::Candidate> items { { "old", day(2014, 6, 13), false },
        { "last", day(2023, 6, 12), false } };
    EXPECT_EQ(OnThisDay::pick(items, day(2024, 6, 12), calendar)->id, "last");
}

TEST_F(DayKitOnThisDay, EqualCandidatesTakeTurnsInDateThenIdOrder)
{
    // 11 and 13 June both lie one day from 12 June, so all three items tie and only the
    // turn-taking decides.
    const std::vector<OnThisDay::Candidate> items { { "b", day(2020, 6, 11), false },
        { "a", day(2020, 6, 11), false }, { "c", day(2019, 6, 13), false } };
    const std::vector<OnThisDay::Candidate> reversed(items.rbegin(), items.rend());
    std::vector<std::string> picks;
    for (int dayOfMonth = 12; dayOfMonth <= 15; ++dayOfMonth) {
        // Keep today at the same distance from every item: move the items along with it.
        std::vector<OnThisDay::Candidate> moved = items;
        for (auto &item : moved)
            item.date = item.date.adding((dayOfMonth - 12) * 86400.0);
        const Date today = day(2024, 6, dayOfMonth);
        picks.push_back(OnThisDay::pick(moved, today, calendar)->id);
        // The same items in reverse must give the same pick, so the choice cannot depend on the
        // order in which callers supply them.
        std::vector<OnThisDay::Candidate> movedReversed(moved.rbegin(), moved.rend());
        EXPECT_EQ(OnThisDay::pick(movedReversed, today, calendar)->id, picks.back());
    }
    // The pool is c (2019), a, b (2020, by id): each day moves one place along it.
    const std::vector<std::string> cycle { "c", "a", "b" };
    // The test does not fix which item comes first, only that picks advance from there. Four days
    // over three items also cover the wrap back to the first pick.
    const auto offset = std::find(cycle.begin(), cycle.end(), picks[0]) - cycle.begin();
    // An id outside the cycle would make find return the end, giving 3.
    ASSERT_LT(offset, 3);
    for (std::size_t index = 0; index < picks.size(); ++index)
        EXPECT_EQ(picks[index], cycle[(static_cast<std::size_t>(offset) + index) % 3]) << index;
}

TEST_F(DayKitOnThisDay, FavouritesAmongTheClosestAreTheOnlyPicks)
{
    // "loved" and "plain" are both on the day, so the favourite wins. "far loved" is a month off
    // and must not enter the pool merely for being a favourite.
    const std::vector<OnThisDay::Candidate> oneFavourite { { "plain", day(2020, 6, 12), false },
        { "loved", day(2021, 6, 12), true }, { "far loved", day(2021, 7, 12), true } };
    // Two favourites tie on the day here, so over six days both must appear and "plain" must not.
    const std::vector<OnThisDay::Candidate> twoFavourites { { "plain", day(2020, 6, 12), false },
        { "loved", day(2021, 6, 12), true }, { "adored", day(2019, 6, 12), true } };
    std::set<std::string> seen;
    for (int offset = 0; offset < 6; ++offset) {
        const Date today = day(2024, 6, 12).adding(offset * 86400.0);
        // Takes the list by value, so each round shifts from the original dates and the moves do
        // not add up.
        auto shifted = [&](std::vector<OnThisDay::Candidate> items) {
            for (auto &item : items)
                item.date = item.date.adding(offset * 86400.0);
            return items;
        };
        EXPECT_EQ(OnThisDay::pick(shifted(oneFavourite), today, calendar)->id, "loved");
        seen.insert(OnThisDay::pick(shifted(twoFavourites), today, calendar)->id);
    }
    EXPECT_EQ(seen, (std::set<std::string> { "loved", "adored" }));
}

TEST_F(DayKitOnThisDay, DaysOfTheYearAreTheSameEveryYear)
{
    struct Case
    {
        Date date;
        int64_t dayOfYear;
    };
    // Days are numbered as in a leap year: 1 March is 31 + 29 + 1 = 61 even in 2023, and 31
    // December is 366. A date therefore keeps its number from year to year.
    for (const Case &c :
        { Case { day(2023, 3, 1), 61 }, Case { day(2024, 3, 1), 61 }, Case { day(2024, 2, 29), 60 },
            Case { day(2023, 12, 31), 366 }, Case { day(2023, 1, 1), 1 } })
        EXPECT_EQ(OnThisDay::dayOfYear(c.date, calendar), c.dayOfYear);

    struct Distance
    {
        Date first, second;
        int64_t days;
    };
    // Distance runs the shorter way round a 366-day circle. 2 January and 31 December are 364
    // apart directly, so 366 - 364 = 2. 1 January to 2 July is 184 - 1 = 183, half the circle and
    // so the largest possible value.
    for (const Distance &c : { Distance { day(2020, 2, 29), day(2024, 2, 29), 0 },
             Distance { day(2020, 2, 29), day(2023, 2, 28), 1 },
             Distance { day(2020, 2, 29), day(2023, 3, 1), 1 },
             Distance { day(2019, 1, 2), day(2023, 12, 31), 2 },
             Distance { day(2019, 12, 31), day(2024, 1, 1), 1 },
             Distance { day(2019, 1, 1), day(2024, 7, 2), 183 } })
        EXPECT_EQ(OnThisDay::distance(c.first, c.second, calendar), c.days);

    // Just after midnight in London is still the day before in New York.
    const Date earlyHours = local(london, 2024, 3, 1, 0, 30);
    EXPECT_EQ(OnThisDay::dayOfYear(earlyHours, calendar), 61);
    EXPECT_EQ(OnThisDay::dayOfYear(earlyHours, englishCalendar("America/New_York")), 60);
}

TEST_F(DayKitOnThisDay, YearsAgoAndTheirLabel)
{
    // Calendar years are subtracted, not elapsed time: little more than two years pass here, yet
    // 2024 - 2021 = 3.
    EXPECT_EQ(OnThisDay::yearsAgo(day(2021, 12, 31), day(2024, 1, 1), calendar), 3);
    // Dates in the same year give 1 rather than 0.
    EXPECT_EQ(OnThisDay::yearsAgo(day(2024, 1, 1), day(2024, 6, 1), calendar), 1);
    EXPECT_EQ(OnThisDay::label(1), "1 year ago");
    EXPECT_EQ(OnThisDay::label(2), "2 years ago");
}

// m_english keeps en_US as the current locale during each test, because whenText() and
// turningText() take no locale of their own.
class DayKitBirthdays : public testing::Test
{
protected:
    std::vector<UpcomingBirthday> list(
        const std::vector<BirthdayContact> &contacts, Date now, std::size_t limit = 10)
    {
        return UpcomingBirthdays::upcoming(contacts, now, calendar, limit);
    }

    test::CurrentLocale m_english { "en_US" };
    IcuCalendar calendar = englishCalendar();
};

TEST_F(DayKitBirthdays, TodayTomorrowAndYesterday)
{
    // The time is mid-afternoon, yet Ada's birthday, dated to the start of that day, still counts
    // as today.
    const Date now = local(london, 2023, 6, 12, 15);
    const auto upcoming = list(
        { { "1", "Ada", 6, 12, 1990 }, { "2", "Ben", 6, 13, 2000 }, { "3", "Cy", 6, 11, 1980 } },
        now);
    ASSERT_EQ(upcoming.size(), 3u);
    EXPECT_EQ(upcoming[0].contact.name, "Ada");
    EXPECT_EQ(upcoming[0].date, local(london, 2023, 6, 12));
    EXPECT_EQ(upcoming[0].days, 0);
    EXPECT_EQ(upcoming[0].whenText(), "Today");
    EXPECT_EQ(upcoming[0].turningText(), "Turns 33");
    EXPECT_EQ(upcoming[1].whenText(), "Tomorrow");
    EXPECT_EQ(upcoming[1].turning, 23);
    // Yesterday's birthday moves to next year. 12 June 2023 to 12 June 2024 is 366 days, less one
    // for the 11th, and the age is 2024 - 1980 = 44.
    EXPECT_EQ(upcoming[2].date, local(london, 2024, 6, 11));
    EXPECT_EQ(upcoming[2].days, 365); // 2024 is a leap year
    EXPECT_EQ(upcoming[2].whenText(), "In 365 days");
    EXPECT_EQ(upcoming[2].turning, 44);
}

TEST_F(DayKitBirthdays, LeapDayBirthdaysInOtherYears)
{
    const BirthdayContact leapling { "1", "Leap", 2, 29, 2000 };
    struct Case
    {
        Date now;
        Date birthday;
        int64_t turning;
    };
    // In a common year the birthday falls on 28 February. Once that has passed, the next year
    // decides: from 1 March 2023 it is 29 February 2024, from 1 March 2026 it is 28 February 2027.
    // The last case is still on the day at 20:00.
    for (const Case &c : { Case { local(london, 2023, 2, 10), local(london, 2023, 2, 28), 23 },
             Case { local(london, 2023, 3, 1), local(london, 2024, 2, 29), 24 },
             Case { local(london, 2026, 3, 1), local(london, 2027, 2, 28), 27 },
             Case { local(london, 2024, 2, 29, 20), local(london, 2024, 2, 29), 24 } }) {
        const auto upcoming = list({ leapling }, c.now);
        ASSERT_EQ(upcoming.size(), 1u);
        EXPECT_EQ(upcoming[0].date, c.birthday);
        EXPECT_EQ(upcoming[0].turning, c.turning);
    }
}

TEST_F(DayKitBirthdays, ImpossibleDaysAndAgesAreLeftOut)
{
    const Date now = local(london, 2023, 3, 1);
    // A day that no year contains drops the contact altogether, unlike a doubtful year, which only
    // costs the age.
    EXPECT_TRUE(list({ { "a", "April", 4, 31, 1990 }, { "b", "Month", 13, 1, 1990 },
                         { "c", "Zero", 5, 0, 1990 }, { "d", "Negative", -1, 5, std::nullopt } },
        now)
                    .empty());

    const auto upcoming
        = list({ { "old", "Old", 5, 1, 1799 }, { "none", "None", 5, 2, std::nullopt },
                   { "baby", "Baby", 5, 3, 2023 }, { "future", "Future", 5, 4, 2030 },
                   { "one", "One", 5, 5, 2022 } },
            now);
    ASSERT_EQ(upcoming.size(), 5u);
    // The first entry is "old", whose year 1799 is discarded while the birthday itself stays.
    EXPECT_EQ(upcoming[0].contact.year, std::nullopt);
    // The dates run from 1 to 5 May, so results keep the input order and the first four have no
    // age. "baby" would turn 2023 - 2023 = 0 and "future" less than that, so neither gets a text.
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(upcoming[index].turning, std::nullopt) << upcoming[index].contact.id;
        EXPECT_EQ(upcoming[index].turningText(), std::nullopt) << upcoming[index].contact.id;
    }
    EXPECT_EQ(upcoming[4].turningText(), "Turns 1");
}

TEST_F(DayKitBirthdays, SameDayOrdersByNameThenId)
{
    const Date now = local(london, 2023, 3, 1);
    const auto upcoming
        = list({ { "z", "Contact 10", 5, 1, std::nullopt },
                   { "y", "Contact 2", 5, 1, std::nullopt }, { "b", "Ada", 5, 1, std::nullopt },
                   { "a", "Ada", 5, 1, std::nullopt }, { "c", "Aaron", 5, 2, std::nullopt } },
            now);
    std::vector<std::string> order;
    for (const auto &birthday : upcoming)
        order.push_back(birthday.contact.id);
    // The date comes first, so Aaron on 2 May is last despite his name. Names then sort with 2
    // before 10, and the two Adas fall back to their ids.
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "y", "z", "c" }));
}

TEST_F(DayKitBirthdays, LimitCutsTheList)
{
    const std::vector<BirthdayContact> contacts { { "1", "A", 1, 5, std::nullopt },
        { "2", "B", 1, 6, std::nullopt } };
    const Date now = local(london, 2023, 1, 1);
    // Zero is a real limit and gives an empty list, not an unlimited one. A limit above the number
    // of contacts returns them all.
    EXPECT_TRUE(list(contacts, now, 0).empty());
    EXPECT_EQ(list(contacts, now, 1).size(), 1u);
    EXPECT_EQ(list(contacts, now, 5).size(), 2u);
}

TEST_F(DayKitBirthdays, DaysBeginInTheCalendarsZone)
{
    const Date instant = test::utc("2023-06-12T23:30:00Z"); // 00:30 on 13 June in London
    const std::vector<BirthdayContact> contacts { { "1", "Ada", 6, 13, std::nullopt } };
    EXPECT_EQ(
        UpcomingBirthdays::upcoming(contacts, instant, englishCalendar(london), 1)[0].whenText(),
        "Today");
    // In New York the same instant is 19:30 on 12 June, so the birthday on the 13th is still a day
    // away.
    EXPECT_EQ(
        UpcomingBirthdays::upcoming(contacts, instant, englishCalendar("America/New_York"), 1)[0]
            .whenText(),
        "Tomorrow");
}

TEST(DayKitBirthdayInitials, FirstLettersOfTheFirstAndLastWords)
{
    struct Case
    {
        const char *name;
        const char *initials;
    };
    // A hyphen does not split a word, middle words are skipped, and "42" is passed over so that
    // "Harbour" counts as first. One usable word gives one letter and none gives an empty string.
    // The last case keeps a combining accent with its letter when it is capitalised.
    for (const Case &c : { Case { "pale moon", "PM" }, Case { "North-East Wing", "NW" },
             Case { "Team de la Mar", "TM" }, Case { "42 Harbour Road", "HR" },
             Case { "  cello  ", "C" }, Case { "1984", "" }, Case { "", "" },
             Case { "émile\nzola", "ÉZ" }, Case { "e\u0301mile", "E\u0301" } })
        EXPECT_EQ(UpcomingBirthdays::initials(c.name), c.initials) << c.name;
}

} // namespace
} // namespace tarnwick
