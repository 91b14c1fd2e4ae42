#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
class Collator;
U_NAMESPACE_END

namespace tarnwick {

// A span of time; the end is exclusive.
struct DateInterval
{
    Date start;
    Date end;

    constexpr double duration() const { return end.secondsSince(start); }

    friend constexpr bool operator==(const DateInterval &, const DateInterval &) = default;
};

enum class CalendarUnit { era, year, month, weekOfYear, day, minute };

// What a calendar says of one instant. Months count from 1; weekdays run 1 (Sunday) to 7.
struct CalendarFields
{
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t weekday = 0;
    int64_t weekOfYear = 0;
};

struct DayHourMinute
{
    int64_t days = 0;
    int64_t hours = 0;
    int64_t minutes = 0;

    friend constexpr bool operator==(const DayHourMinute &, const DayHourMinute &) = default;
};

// A calendar as the day kit reads it: its system, time zone, locale and week rules, through ICU.
// A value: copies share one immutable prototype and each operation works on its own clone.
class IcuCalendar
{
public:
    struct Setup
    {
        std::string system = "gregorian"; // an ICU calendar keyword: gregorian, hebrew, coptic...
        std::string timeZone; // a tz identifier; empty means the current time zone
        std::string locale; // an ICU locale identifier; empty means the user's current locale
        std::optional<int> firstWeekday
            = std::nullopt; // 1 (Sunday) to 7; none takes the locale's rule
        std::optional<int> minimumDaysInFirstWeek
            = std::nullopt; // 1 to 7; none takes the locale's rule
    };

    IcuCalendar();
    explicit IcuCalendar(Setup setup);

    static IcuCalendar gregorian(std::string_view timeZone);

    const std::string &system() const { return m_setup.system; }
    const std::string &timeZone() const { return m_setup.timeZone; }
    // The calendar's own locale; empty when it follows the user's current locale.
    const std::string &locale() const { return m_setup.locale; }
    int firstWeekday() const;

    Date startOfDay(Date date) const;
    CalendarFields fields(Date date) const;
    // Adds whole units without wrapping; none when ICU cannot form the date.
    std::optional<Date> adding(CalendarUnit unit, int64_t amount, Date date) const;
    std::optional<DateInterval> interval(CalendarUnit unit, Date date) const;
    // The local day holding the date; 86,400 s from its start when ICU cannot add a day.
    DateInterval dayInterval(Date date) const;
    // How many days the year or month holding the date has.
    std::optional<int64_t> daysIn(CalendarUnit unit, Date date) const;
    // The day's number within its era, year or month, counted from 1.
    std::optional<int64_t> dayOrdinal(CalendarUnit within, Date date) const;
    // The first instant of a day given by its numbers; an overflowing day rolls into the next
    // month.
    std::optional<Date> date(int64_t year, int64_t month, int64_t day) const;
    // Whole units from one date to the other, as the calendar counts them (negative backwards).
    std::optional<int64_t> difference(CalendarUnit unit, Date from, Date to) const;
    DayHourMinute dayHourMinuteDifference(Date from, Date to) const;

    // The date's field alone in the calendar's time zone: skeleton "y", "MMM", "MMMM", "MMMMM"...
    // An empty locale means the user's current locale.
    std::string format(Date date, std::string_view skeleton, std::string_view locale) const;
    // The time alone in the locale's short style ("9:05 AM"), in the calendar's time zone.
    std::string formatShortTime(Date date, std::string_view locale) const;
    // The span's times in the locale's short style ("9:00 – 10:30 AM"); the dates join in when
    // the span crosses a day.
    std::string formatShortTimeInterval(DateInterval span, std::string_view locale) const;
    bool isWeekend(Date date) const;
    std::vector<std::string> veryShortStandaloneWeekdaySymbols() const;
    std::string amSymbol() const;
    std::string pmSymbol() const;

private:
    std::unique_ptr<icu::Calendar> at(Date date) const;

    Setup m_setup;
    std::shared_ptr<const icu::Calendar> m_prototype;
};

namespace TimeZones {
// Whether ICU knows the identifier as a time zone of the tz database.
bool isKnown(std::string_view identifier);
std::string current();
} // namespace TimeZones

namespace Locales {
// The user's current locale as an ICU identifier.
std::string current();
// True when the locale's clock runs 0-23 or 1-24.
bool usesTwentyFourHourClock(std::string_view locale);
} // namespace Locales

// Text operations on UTF-8 that follow Unicode: a "character" is a grapheme cluster.
namespace UnicodeText {
bool isValidUTF8(std::string_view bytes);
// Case and accents removed, as search compares names; punctuation stays.
std::string folded(std::string_view text);
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Without blanks, tabs and other space separators at both ends; line breaks stay.
std::string trimmingWhitespace(std::string_view text);
// Without any white space, line breaks included, at both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
// In canonical composed form (NFC), so canonically equal texts have the same bytes.
std::string canonicallyComposed(std::string_view text);
// The words between runs of white space, line breaks included.
std::vector<std::string> words(std::string_view text);
std::size_t characterCount(std::string_view text);
std::vector<std::string> characters(std::string_view text);
std::string firstCharacter(std::string_view text);
std::string droppingFirstCharacters(std::string_view text, std::size_t count);
bool beginsWithLetter(std::string_view text);
// Every match of an ICU regular expression replaced; "$1" names a group.
std::string replacingMatches(
    std::string_view text, std::string_view pattern, std::string_view replacement);
} // namespace UnicodeText

// The ordering of names that file browsers use in the user's current locale: case-insensitive,
// accents counted, digits compared as numbers. Build one per sort; it holds its collators.
class LocalizedStandardOrder
{
public:
    LocalizedStandardOrder();
    ~LocalizedStandardOrder();
    LocalizedStandardOrder(LocalizedStandardOrder &&) noexcept;
    LocalizedStandardOrder &operator=(LocalizedStandardOrder &&) noexcept;

    std::weak_ordering compare(std::string_view a, std::string_view b) const;

private:
    std::unique_ptr<icu::Collator> m_primary;
    std::unique_ptr<icu::Collator> m_tieBreak;
};

} // namespace tarnwick
