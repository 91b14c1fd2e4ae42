/*
 * Wraps ICU for three jobs: reading and moving dates, handling UTF-8 text, and ordering names. The
 * constructor builds one calendar as a prototype; date operations that move or read fields clone
 * it, set the clone to an instant and take the result back out. Formatting pairs such a clone with
 * a formatter held in the calling thread. The text functions convert to UTF-16, work by code point
 * or grapheme cluster, and convert back. Name ordering asks a coarse collator first and a finer
 * one on a tie. ICU failures turn into empty optionals, empty strings or fallback values, not
 * exceptions.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <unicode/brkiter.h>
#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace tarnwick {

namespace {

// The length of the substitute day in dayInterval. Real days come from the calendar, since a clock
// change can make one 23 or 25 hours long.
constexpr double secondsPerDay = 86'400;

// ICU counts milliseconds since 1970 in a double, so 1.5 seconds becomes 1500.0 and fractions
// survive.
UDate toUDate(Date date)
{
    return date.secondsSince1970 * 1000.0;
}
Date fromUDate(UDate milliseconds)
{
    return Date { milliseconds / 1000.0 };
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The explicit length lets the view lack a terminating null. ICU puts U+FFFD in place of
// ill-formed bytes, so text that goes through here and toUtf8 comes back unchanged only when it
// was valid UTF-8. The length must fit in an int32_t.
icu::UnicodeString fromUtf8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// ICU takes 32-bit field values. A plain cast would wrap, turning 4294967297 into 1; here it
// becomes 2147483647.
int32_t clampedToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(
        value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The view is copied into a string because ICU reads the identifier up to a null.
icu::Locale localeFor(std::string_view identifier)
{
    return identifier.empty() ? icu::Locale::getDefault()
                              : icu::Locale(std::string(identifier).c_str());
}

// Adds the system as a locale keyword: "de_DE" with "hebrew" becomes "de_DE@calendar=hebrew". The
// keyword selects both the calendar that ICU creates and the month names in its formats.
icu::Locale withCalendarSystem(icu::Locale locale, const std::string &system)
{
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", system.c_str(), status);
    return locale;
}

UCalendarDateFields fieldFor(CalendarUnit unit)
{
    switch (unit) {
    case CalendarUnit::era:
        return UCAL_ERA;
    case CalendarUnit::year:
        return UCAL_YEAR;
    case CalendarUnit::month:
        return UCAL_MONTH;
    case CalendarUnit::weekOfYear:
        return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::day:
        return UCAL_DATE;
    case CalendarUnit::minute:
        return UCAL_MINUTE;
    }
    // Reached just by a value that is not one of the enumerators; the switch has no default, so a
    // compiler can warn when a new unit is left out.
    return UCAL_DATE;
}

// Setting fields does not compute an instant yet; ICU does that at the next read. Where the clock
// jumps from 00:00 to 01:00, the skipped-time option chosen in makeCalendar then gives 01:00.
void moveToStartOfDay(icu::Calendar &calendar)
{
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

// Asking for the time makes ICU resolve the fields set before it, so a date it cannot form shows
// up here as none.
std::optional<Date> timeOf(const icu::Calendar &calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(time);
}

// A failed read gives 0, which callers cannot tell from a real 0 such as the hour at midnight.
int32_t fieldOf(const icu::Calendar &calendar, UCalendarDateFields field)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendar.get(field, status);
    return U_SUCCESS(status) ? value : 0;
}

// Moves the calendar back to the first day of the period holding its date; false for units
// that have no such day.
bool moveToFirstDay(icu::Calendar &calendar, CalendarUnit unit)
{
    UErrorCode status = U_ZERO_ERROR;
    switch (unit) {
    case CalendarUnit::year:
        // ICU resolves conflicting fields in favour of those set last, so the day of the year
        // overrides the month and day already there.
        calendar.set(UCAL_DAY_OF_YEAR, 1);
        return true;
    case CalendarUnit::month:
        calendar.set(UCAL_DATE, 1);
        return true;
    case CalendarUnit::weekOfYear: {
        const int32_t weekday = fieldOf(calendar, UCAL_DAY_OF_WEEK);
        // Adding 7 keeps the remainder from going negative. With weeks starting on Monday (2), a
        // Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back, and a Monday gives 0.
        const int32_t daysBack = (weekday - calendar.getFirstDayOfWeek(status) + 7) % 7;
        // Adding, unlike setting the day, carries across month and year ends. The time of day
        // stays, so the caller still has to move to midnight.
        calendar.add(UCAL_DATE, -daysBack, status);
        return U_SUCCESS(status);
    }
    case CalendarUnit::day:
        return true;
    case CalendarUnit::era:
    case CalendarUnit::minute:
        return false;
    }
    return false;
}

// Cuts the seconds off and adds a minute: 10:05:42 gives 10:05:00 to 10:06:00. The start has to be
// read before the addition, which moves the same calendar.
std::optional<DateInterval> minuteInterval(icu::Calendar &calendar)
{
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const auto start = timeOf(calendar);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(UCAL_MINUTE, 1, status);
    const auto end = timeOf(calendar);
    if (!start || !end || U_FAILURE(status))
        return std::nullopt;
    return DateInterval { *start, *end };
}

// Builds the prototype from the setup: calendar system and locale first, then the week rules, then
// how to treat wall times that do not exist or occur twice.
std::unique_ptr<icu::Calendar> makeCalendar(const IcuCalendar::Setup &setup)
{
    const icu::Locale locale = withCalendarSystem(localeFor(setup.locale), setup.system);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(fromUtf8(setup.timeZone)), locale, status));
    if (U_FAILURE(status) || !calendar) {
        // Only a locale without data gets here; the root locale always has it.
        status = U_ZERO_ERROR;
        // The failed call took ownership of its time zone, so a new one is made. The root locale
        // drops the calendar keyword too.
        calendar.reset(
            icu::Calendar::createInstance(icu::TimeZone::createTimeZone(fromUtf8(setup.timeZone)),
                icu::Locale::getRoot(), status));
    }
    // A number outside 1 to 7 is ignored and the locale's rule stays. ICU numbers weekdays from
    // Sunday as 1, as the setup does, so the cast needs no shift.
    if (setup.firstWeekday && *setup.firstWeekday >= 1 && *setup.firstWeekday <= 7)
        calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*setup.firstWeekday));
    if (setup.minimumDaysInFirstWeek && *setup.minimumDaysInFirstWeek >= 1
        && *setup.minimumDaysInFirstWeek <= 7)
        calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*setup.minimumDaysInFirstWeek));
    // Lenient fields roll over instead of failing, which lets date() turn 30 February 2024 into 1
    // March. ICU also honours the skipped-time option just for lenient calendars.
    calendar->setLenient(true);
    // A day whose midnight the clock skips begins at the first instant that exists.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // When clocks go back over midnight, that wall time occurs twice; the day begins at the
    // earlier one.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

// Names come from the calendar's own locale, or the user's current one when that is empty, and are
// loaded anew at each call. Null tells the callers to use their fallbacks.
std::unique_ptr<icu::DateFormatSymbols> symbolsFor(const IcuCalendar &calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = withCalendarSystem(localeFor(calendar.locale()), calendar.system());
    auto symbols = std::make_unique<icu::DateFormatSymbols>(locale, status);
    return U_SUCCESS(status) ? std::move(symbols) : nullptr;
}

// Making a formatter from a skeleton runs ICU's pattern generator, far dearer than formatting:
// the bar's date item formats every second, so each thread keeps the formatters it has made.
// ICU formatters are not safe to share between threads.
namespace IcuCalendarFormatters {

// The formatter kept under `name` for `locale`, made by `make` the first time.
template<typename Make>
icu::DateFormat *kept(std::string_view name, const icu::Locale &locale, Make make)
{
    // Bounds the memory of a thread that formats with many skeletons or locales.
    constexpr std::size_t mostKept = 32;
    // A static local of a template belongs to one instantiation, so forSkeleton and forShortTime,
    // which pass different lambda types, have separate maps, and the limit counts for each.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::DateFormat>>
        formatters;
    // The locale's name includes its calendar keyword, so the same skeleton for a hebrew and a
    // gregorian calendar gets two entries.
    auto key = std::make_pair(std::string(name), std::string(locale.getName()));
    if (const auto found = formatters.find(key); found != formatters.end())
        return found->second.get();
    std::unique_ptr<icu::DateFormat> formatter = make();
    // A failure is not stored, so the next call for the same key tries again.
    if (!formatter)
        return nullptr;
    // Clearing comes before the insertion so that the new formatter survives. It destroys
    // formatters handed out earlier by this map, so callers must use the pointer at once and not
    // keep it.
    if (formatters.size() >= mostKept)
        formatters.clear();
    return formatters.emplace(std::move(key), std::move(formatter)).first->second.get();
}

// A skeleton names the wanted fields and the locale decides their order and punctuation: "MMMd"
// puts the month first in US English and the day first in German.
icu::DateFormat *forSkeleton(std::string_view skeleton, const icu::Locale &locale)
{
    return kept(skeleton, locale, [&] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> formatter(
            icu::DateFormat::createInstanceForSkeleton(fromUtf8(skeleton), locale, status));
        return U_SUCCESS(status) ? std::move(formatter) : nullptr;
    });
}

// The locale's short time style (no skeleton has that name, since skeletons are letters only).
icu::DateFormat *forShortTime(const icu::Locale &locale)
{
    return kept("short time style", locale, [&] {
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    });
}

} // namespace IcuCalendarFormatters

} // namespace

IcuCalendar::IcuCalendar()
    : IcuCalendar(Setup {})
{
}

IcuCalendar::IcuCalendar(Setup setup)
    : m_setup(std::move(setup))
{
    // An empty zone is settled here once, so timeZone() names a real zone and a later change of
    // the system's zone does not move this calendar. An empty locale stays empty in the setup and
    // is looked up again for symbols.
    if (m_setup.timeZone.empty())
        m_setup.timeZone = TimeZones::current();
    // Must follow the zone's default above, since makeCalendar reads it from the setup.
    m_prototype = makeCalendar(m_setup);
}

// The locale stays empty, so the week rules are those of the user's current locale.
IcuCalendar IcuCalendar::gregorian(std::string_view timeZone)
{
    Setup setup;
    setup.timeZone = std::string(timeZone);
    return IcuCalendar(std::move(setup));
}

int IcuCalendar::firstWeekday() const
{
    UErrorCode status = U_ZERO_ERROR;
    return static_cast<int>(m_prototype->getFirstDayOfWeek(status));
}

// The clone brings the zone, week rules and wall-time options along. Callers may move it freely,
// while the prototype stays unchanged for the calendars that share it.
std::unique_ptr<icu::Calendar> IcuCalendar::at(Date date) const
{
    std::unique_ptr<icu::Calendar> calendar(m_prototype->clone());
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    return calendar;
}

// Gives the date back unchanged when ICU cannot form the midnight.
Date IcuCalendar::startOfDay(Date date) const
{
    auto calendar = at(date);
    moveToStartOfDay(*calendar);
    return timeOf(*calendar).value_or(date);
}

// ICU counts months from 0, hence the added 1. The year counts within its era, so 44 BC reads as
// 44. The week may belong to the neighbouring year: with ISO week rules, 30 December 2024 has year
// 2024 but week 1.
CalendarFields IcuCalendar::fields(Date date) const
{
    const auto calendar = at(date);
    return CalendarFields {
        .year = fieldOf(*calendar, UCAL_YEAR),
        .month = fieldOf(*calendar, UCAL_MONTH) + 1,
        .day = fieldOf(*calendar, UCAL_DATE),
        .hour = fieldOf(*calendar, UCAL_HOUR_OF_DAY),
        .minute = fieldOf(*calendar, UCAL_MINUTE),
        .weekday = fieldOf(*calendar, UCAL_DAY_OF_WEEK),
        .weekOfYear = fieldOf(*calendar, UCAL_WEEK_OF_YEAR),
    };
}

// A day that the target month lacks is pulled back to its last: 31 January 2024 plus one month is
// 29 February. Added days keep the wall time across a clock change. Amounts beyond 32 bits are
// clamped first.
std::optional<Date> IcuCalendar::adding(CalendarUnit unit, int64_t amount, Date date) const
{
    auto calendar = at(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(fieldFor(unit), clampedToInt32(amount), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(*calendar);
}

// Goes to the first day of the period, takes its midnight as the start, then adds one unit for the
// end. For a month, 17 May 2024 gives 1 May to 1 June. Eras have no interval; minutes take their
// own path because they must keep the hour.
std::optional<DateInterval> IcuCalendar::interval(CalendarUnit unit, Date date) const
{
    auto calendar = at(date);
    if (unit == CalendarUnit::minute)
        return minuteInterval(*calendar);
    if (!moveToFirstDay(*calendar, unit))
        return std::nullopt;
    moveToStartOfDay(*calendar);
    // Read before the addition below, which moves the same calendar on to the end.
    const auto start = timeOf(*calendar);
    UErrorCode status = U_ZERO_ERROR;
    // Adding from the first day avoids the pull-back to a shorter month's end that a start on the
    // 31st could cause.
    calendar->add(fieldFor(unit), 1, status);
    // Adding keeps the wall time, which is not midnight when the first day began late.
    moveToStartOfDay(*calendar);
    const auto end = timeOf(*calendar);
    if (!start || !end || U_FAILURE(status))
        return std::nullopt;
    return DateInterval { *start, *end };
}

DateInterval IcuCalendar::dayInterval(Date date) const
{
    if (auto day = interval(CalendarUnit::day, date))
        return *day;
    const Date start = startOfDay(date);
    return DateInterval { start, start.adding(secondsPerDay) };
}

std::optional<int64_t> IcuCalendar::daysIn(CalendarUnit unit, Date date) const
{
    if (unit != CalendarUnit::year && unit != CalendarUnit::month)
        return std::nullopt;
    // Both fields count days, one through the year and the other through the month.
    const UCalendarDateFields field = unit == CalendarUnit::year ? UCAL_DAY_OF_YEAR : UCAL_DATE;
    const auto calendar = at(date);
    UErrorCode status = U_ZERO_ERROR;
    // The actual limits depend on the date the clone holds, so leap years and calendars with
    // varying months come out right.
    const int32_t lowest = calendar->getActualMinimum(field, status);
    const int32_t highest = calendar->getActualMaximum(field, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Both ends count: February 2024 gives 29 - 1 + 1 = 29.
    return highest - lowest + 1;
}

std::optional<int64_t> IcuCalendar::dayOrdinal(CalendarUnit within, Date date) const
{
    auto calendar = at(date);
    switch (within) {
    case CalendarUnit::year:
        return fieldOf(*calendar, UCAL_DAY_OF_YEAR);
    case CalendarUnit::month:
        return fieldOf(*calendar, UCAL_DATE);
    case CalendarUnit::era: {
        // Read first, because the lines below move the calendar to the start of the era. ICU's
        // Julian day changes at local midnight, so the time of day does not affect the count.
        const int32_t day = fieldOf(*calendar, UCAL_JULIAN_DAY);
        UErrorCode status = U_ZERO_ERROR;
        // The era field is left alone, so this selects the lowest year within the date's own era.
        calendar->set(UCAL_YEAR, calendar->getActualMinimum(UCAL_YEAR, status));
        calendar->set(UCAL_DAY_OF_YEAR, 1);
        const int32_t firstDay = fieldOf(*calendar, UCAL_JULIAN_DAY);
        if (U_FAILURE(status))
            return std::nullopt;
        // The first day counts as 1, so in the common era 3 January of year 1 gives 3. Widening
        // before the subtraction keeps it in 64 bits.
        return static_cast<int64_t>(day) - firstDay + 1;
    }
    case CalendarUnit::weekOfYear:
    case CalendarUnit::day:
    case CalendarUnit::minute:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Date> IcuCalendar::date(int64_t year, int64_t month, int64_t day) const
{
    std::unique_ptr<icu::Calendar> calendar(m_prototype->clone());
    // Clearing unsets the time fields, which then count as zero. Without it the prototype's own
    // time of day would end up in the result.
    calendar->clear();
    calendar->set(UCAL_YEAR, clampedToInt32(year));
    // ICU's January is 0. A month past December rolls into the next year, as a day rolls into the
    // next month.
    calendar->set(UCAL_MONTH, clampedToInt32(month - 1));
    calendar->set(UCAL_DATE, clampedToInt32(day));
    return timeOf(*calendar);
}

std::optional<int64_t> IcuCalendar::difference(CalendarUnit unit, Date from, Date to) const
{
    auto calendar = at(from);
    UErrorCode status = U_ZERO_ERROR;
    // Counts complete units: from Monday 10:00 to Tuesday 09:00 is 0 days. The call also moves the
    // clone forward by the count, which does no harm here as the clone is dropped.
    const int32_t count = calendar->fieldDifference(toUDate(to), fieldFor(unit), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return count;
}

DayHourMinute IcuCalendar::dayHourMinuteDifference(Date from, Date to) const
{
    auto calendar = at(from);
    // fieldDifference moves the calendar ahead by the units it counted, so the next call sees just
    // the remainder. A failed count is taken as 0.
    const auto next = [&](UCalendarDateFields field) -> int64_t {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t count = calendar->fieldDifference(toUDate(to), field, status);
        return U_SUCCESS(status) ? count : 0;
    };
    // The order must run from the largest unit to the smallest. From Monday 09:00 to Wednesday
    // 11:30 this takes 2 days, then 2 hours, then leaves 30 minutes.
    const int64_t days = next(UCAL_DATE);
    const int64_t hours = next(UCAL_HOUR_OF_DAY);
    return DayHourMinute { days, hours, next(UCAL_MINUTE) };
}

std::string IcuCalendar::format(Date date, std::string_view skeleton, std::string_view locale) const
{
    // The locale argument picks the language and order, but the system is this calendar's, so a
    // hebrew calendar gets Hebrew months in an English format. The pointer belongs to the thread's
    // map.
    icu::DateFormat *formatter = IcuCalendarFormatters::forSkeleton(
        skeleton, withCalendarSystem(localeFor(locale), m_setup.system));
    if (!formatter)
        return {};
    // The calendar carries this calendar's zone and week rules; the formatter only its pattern.
    const std::unique_ptr<icu::Calendar> calendar = at(date);
    icu::UnicodeString text;
    // The overload requires a position; nothing reads it afterwards.
    icu::FieldPosition position;
    formatter->format(*calendar, text, position);
    return toUtf8(text);
}

// Whether the hour runs to 12 or 24 follows the locale argument, not the calendar's own locale.
std::string IcuCalendar::formatShortTime(Date date, std::string_view locale) const
{
    icu::DateFormat *formatter = IcuCalendarFormatters::forShortTime(
        withCalendarSystem(localeFor(locale), m_setup.system));
    if (!formatter)
        return {};
    // The calendar carries this calendar's zone and week rules; the formatter only its pattern.
    const std::unique_ptr<icu::Calendar> calendar = at(date);
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->format(*calendar, text, position);
    return toUtf8(text);
}

// Builds its formatter at each call: an interval formatter is not an icu::DateFormat, so the kept
// ones cannot hold it.
std::string IcuCalendar::formatShortTimeInterval(DateInterval span, std::string_view locale) const
{
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton of the short time style: the locale's hour cycle, then minutes.
    std::unique_ptr<icu::DateIntervalFormat> formatter(icu::DateIntervalFormat::createInstance(
        u"jmm", withCalendarSystem(localeFor(locale), m_setup.system), status));
    if (U_FAILURE(status) || !formatter)
        return {};
    // The interval carries two bare instants and no calendar, so the zone has to be given to the
    // formatter, which takes ownership of it. Otherwise the times would appear in the default
    // zone.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(fromUtf8(m_setup.timeZone)));
    const icu::DateInterval interval(toUDate(span.start), toUDate(span.end));
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->format(&interval, text, position, status);
    return U_SUCCESS(status) ? toUtf8(text) : std::string();
}

// Which days count as weekend depends on the region of the calendar's locale. This call takes the
// date as an argument and leaves the prototype's time alone, so no clone is needed. A failure
// counts as a weekday.
bool IcuCalendar::isWeekend(Date date) const
{
    UErrorCode status = U_ZERO_ERROR;
    const bool weekend = m_prototype->isWeekend(toUDate(date), status);
    return U_SUCCESS(status) && weekend;
}

// The list starts with Sunday whatever firstWeekday() says, so a caller with another week start
// has to rotate it.
std::vector<std::string> IcuCalendar::veryShortStandaloneWeekdaySymbols() const
{
    const auto symbols = symbolsFor(*this);
    if (!symbols)
        return {};
    int32_t count = 0;
    const icu::UnicodeString *names = symbols->getWeekdays(
        count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    std::vector<std::string> result;
    // ICU leaves index 0 empty so that index 1 is Sunday.
    for (int32_t index = UCAL_SUNDAY; index < count; ++index)
        result.push_back(toUtf8(names[index]));
    return result;
}

std::string IcuCalendar::amSymbol() const
{
    const auto symbols = symbolsFor(*this);
    int32_t count = 0;
    const icu::UnicodeString *names = symbols ? symbols->getAmPmStrings(count) : nullptr;
    // The count stays 0 when the symbols failed to load, so this test also guards against the null
    // pointer.
    return count > 0 ? toUtf8(names[0]) : "AM";
}

std::string IcuCalendar::pmSymbol() const
{
    const auto symbols = symbolsFor(*this);
    int32_t count = 0;
    const icu::UnicodeString *names = symbols ? symbols->getAmPmStrings(count) : nullptr;
    // The afternoon name is the second entry, so at least two are needed.
    return count > 1 ? toUtf8(names[1]) : "PM";
}

namespace TimeZones {

bool isKnown(std::string_view identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    // Creating a zone from an unknown name gives a substitute instead of an error, so the name is
    // looked up here. Custom forms such as "GMT+05:30" are accepted by ICU but are not system IDs,
    // and count as unknown.
    icu::TimeZone::getCanonicalID(fromUtf8(identifier), canonical, isSystemID, status);
    return U_SUCCESS(status) && isSystemID;
}

std::string current()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString identifier;
    zone->getID(identifier);
    return toUtf8(identifier);
}

} // namespace TimeZones

namespace Locales {

std::string current()
{
    return icu::Locale::getDefault().getName();
}

// Asks for the hour cycle the locale prefers; an empty identifier means the user's current locale.
// On failure the answer is false, the 12-hour clock.
bool usesTwentyFourHourClock(std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(localeFor(locale), status));
    if (U_FAILURE(status) || !generator)
        return false;
    const UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
    return U_SUCCESS(status) && (cycle == UDAT_HOUR_CYCLE_23 || cycle == UDAT_HOUR_CYCLE_24);
}

} // namespace Locales

namespace UnicodeText {

bool isValidUTF8(std::string_view bytes)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t index = 0;
    while (index < length) {
        UChar32 c;
        // Reads one code point and moves the index past it; overlong forms, surrogates and cut-off
        // sequences give a negative value. Empty input skips the loop and is valid.
        U8_NEXT(data, index, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

namespace {

// Steps by whole code points, so a character outside the basic plane, which takes two UTF-16
// units, is tested once and kept or dropped as a pair.
template<typename Keep> icu::UnicodeString filtered(const icu::UnicodeString &text, Keep keep)
{
    icu::UnicodeString result;
    for (int32_t index = 0; index < text.length();) {
        const UChar32 c = text.char32At(index);
        if (keep(c))
            result.append(c);
        index += U16_LENGTH(c);
    }
    return result;
}

// Moves the start forwards and the end backwards to the first character that stays. For "  a b "
// they stop at 2 and 5, leaving "a b". In a text of spaces alone the start reaches the end, the
// second loop does not run and the result is empty.
template<typename IsSpace> std::string trimming(std::string_view text, IsSpace isSpace)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    int32_t start = 0;
    while (start < unicode.length() && isSpace(unicode.char32At(start)))
        start = unicode.moveIndex32(start, 1);
    int32_t end = unicode.length();
    while (end > start) {
        const int32_t previous = unicode.moveIndex32(end, -1);
        if (!isSpace(unicode.char32At(previous)))
            break;
        end = previous;
    }
    return toUtf8(icu::UnicodeString(unicode, start, end - start));
}

// The tab needs its own test because Unicode classes it as a control character. Line breaks fall
// outside the space separators, which is why trimmingWhitespace leaves them.
bool isBlank(UChar32 c)
{
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}
bool isWhiteSpace(UChar32 c)
{
    return u_isUWhiteSpace(c);
}

// The UTF-16 offset after the first count characters; the length when the text is shorter.
int32_t offsetAfterCharacters(const icu::UnicodeString &text, std::size_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator, code points stand in for characters. The count is capped to fit
    // ICU's 32-bit argument.
    if (U_FAILURE(status))
        return text.moveIndex32(0, static_cast<int32_t>(std::min<std::size_t>(count, INT32_MAX)));
    characters->setText(text);
    int32_t offset = 0;
    // Each step crosses one grapheme cluster: for "e" with a combining accent followed by "x", a
    // count of 1 gives offset 2. A count of 0 gives 0.
    for (std::size_t step = 0; step < count; ++step) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            return text.length();
        offset = next;
    }
    return offset;
}

} // namespace

std::string folded(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *decomposition = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *composition = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    // Decomposing comes first because it splits "é" into "e" and a combining accent, which the
    // filter can then drop. Letters without a decomposition, such as "ø", stay.
    icu::UnicodeString unmarked = filtered(decomposition->normalize(fromUtf8(text), status),
        [](UChar32 c) { return u_charType(c) != U_NON_SPACING_MARK; });
    // Case folding goes further than lowercasing: "ß" becomes "ss".
    unmarked.foldCase();
    // Composing again joins what the decomposition split and the filter kept, such as Korean
    // syllables.
    return toUtf8(composition->normalize(unmarked, status));
}

std::string lowercased(std::string_view text)
{
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless "ı".
    return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text)
{
    // Uppercasing can lengthen the text: "ß" becomes "SS".
    return toUtf8(fromUtf8(text).toUpper(icu::Locale::getRoot()));
}

std::string trimmingWhitespace(std::string_view text)
{
    return trimming(text, isBlank);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    return trimming(text, isWhiteSpace);
}

// Text that ICU cannot normalize comes back as it was.
std::string canonicallyComposed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *composition = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString composed = composition->normalize(fromUtf8(text), status);
    return U_SUCCESS(status) ? toUtf8(composed) : std::string(text);
}

std::vector<std::string> words(std::string_view text)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    std::vector<std::string> result;
    icu::UnicodeString word;
    for (int32_t index = 0; index < unicode.length(); index = unicode.moveIndex32(index, 1)) {
        const UChar32 c = unicode.char32At(index);
        if (!isWhiteSpace(c)) {
            word.append(c);
            continue;
        }
        // Leading, trailing and repeated spaces meet an empty word here and add nothing, so " a
        // b" gives "a" and "b".
        if (!word.isEmpty())
            result.push_back(toUtf8(word));
        word.remove();
    }
    // The last word has no space after it to end it in the loop.
    if (!word.isEmpty())
        result.push_back(toUtf8(word));
    return result;
}

// A flag emoji counts as 1, though it is two code points and four UTF-16 units. If ICU has no
// break iterator, code points are counted instead.
std::size_t characterCount(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = fromUtf8(text);
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    while (characters->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::vector<std::string> characters(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = fromUtf8(text);
    std::vector<std::string> result;
    // Without a break iterator the whole text becomes a single element, so joining the elements
    // still gives the text.
    if (U_FAILURE(status)) {
        if (!text.empty())
            result.emplace_back(text);
        return result;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    // Each boundary ends one character and starts the next, so the pieces cover the text without
    // gaps.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        result.push_back(toUtf8(icu::UnicodeString(unicode, start, end - start)));
        start = end;
    }
    return result;
}

// Empty text gives an empty string, as the offset is capped at the length.
std::string firstCharacter(std::string_view text)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    return toUtf8(icu::UnicodeString(unicode, 0, offsetAfterCharacters(unicode, 1)));
}

// A count beyond the number of characters gives an empty string.
std::string droppingFirstCharacters(std::string_view text, std::size_t count)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    return toUtf8(icu::UnicodeString(unicode, offsetAfterCharacters(unicode, count)));
}

// Looks at the first code point alone, in whatever script: "élan" passes, "3D" and empty text do
// not.
bool beginsWithLetter(std::string_view text)
{
    const icu::UnicodeString unicode = fromUtf8(text);
    return !unicode.isEmpty() && u_hasBinaryProperty(unicode.char32At(0), UCHAR_ALPHABETIC);
}

std::string replacingMatches(
    std::string_view text, std::string_view pattern, std::string_view replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads the input in place, so it must outlive the matcher.
    const icu::UnicodeString input = fromUtf8(text);
    icu::RegexMatcher matcher(fromUtf8(pattern), input, 0, status);
    // A pattern that does not compile leaves its error in the status; the replacement then does
    // nothing and the original text is returned.
    const icu::UnicodeString result = matcher.replaceAll(fromUtf8(replacement), status);
    return U_SUCCESS(status) ? toUtf8(result) : std::string(text);
}

} // namespace UnicodeText

namespace {

// The POSIX locale tailors collation to code-point order; names sort as in the root locale there.
icu::Locale collationLocale()
{
    const icu::Locale current = icu::Locale::getDefault();
    const std::string_view language = current.getLanguage();
    // The language view points into the local locale object, which outlives this test. A locale
    // without a language goes to the root order too.
    if (language.empty() || std::string_view(current.getVariant()) == "POSIX")
        return icu::Locale::getRoot();
    return current;
}

// Null on failure, which makes compare() fall back to byte order.
std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    collator->setStrength(strength);
    // Runs of digits compare by value, so "file2" comes before "file10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// The ordering is weak because two names with different bytes can still compare as equal.
std::weak_ordering toOrdering(UCollationResult result)
{
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

UCollationResult collate(const icu::Collator &collator, std::string_view a, std::string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    return collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
}

} // namespace

// Secondary strength counts letters and accents but not case; tertiary adds case and serves to
// break ties.
LocalizedStandardOrder::LocalizedStandardOrder()
    : m_primary(makeCollator(icu::Collator::SECONDARY))
    , m_tieBreak(makeCollator(icu::Collator::TERTIARY))
{
}

// These are defined here because the header just declares icu::Collator, and destroying one
// through unique_ptr needs the full type.
LocalizedStandardOrder::~LocalizedStandardOrder() = default;
LocalizedStandardOrder::LocalizedStandardOrder(LocalizedStandardOrder &&) noexcept = default;
LocalizedStandardOrder &LocalizedStandardOrder::operator=(
    LocalizedStandardOrder &&) noexcept = default;

std::weak_ordering LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const
{
    // Falls back to byte order when either collator is missing, as after a move from this object,
    // so one sort does not mix two kinds of ordering.
    if (!m_primary || !m_tieBreak)
        return a <=> b;
    const UCollationResult result = collate(*m_primary, a, b);
    // Names equal but for case still get an order, as file browsers give them.
    return toOrdering(result != UCOL_EQUAL ? result : collate(*m_tieBreak, a, b));
}

} // namespace tarnwick
