/*
 * Turns contacts into a sorted, shortened list of their next birthdays and supplies the short
 * texts shown with them. Each contact is tried in the current year and, if that day has passed, in
 * the next; contacts without a possible day are left out. All comparisons use the start of the day
 * in the given calendar.
 */
#include <TarnwickKit/Day/UpcomingBirthday.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr int64_t earliestBirthYear = 1800;
constexpr int64_t february = 2;

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The start of the contact's birthday in the year; none when the calendar cannot make that day.
std::optional<Date> birthdayIn(
    int64_t year, const BirthdayContact &contact, const IcuCalendar &calendar)
{
    // A 29 February birthday is kept on the 28th in common years. Seen from 1 March 2023, it has
    // passed for 2023 and comes next on 29 February 2024.
    const bool leapDayInCommonYear
        = contact.month == february && contact.day == 29 && !isLeapYear(year);
    const auto made = calendar.date(year, contact.month, leapDayInCommonYear ? 28 : contact.day);
    // A day the month does not have rolls into the next month.
    if (!made || calendar.fields(*made).month != contact.month)
        return std::nullopt;
    return calendar.startOfDay(*made);
}

std::optional<UpcomingBirthday> nextBirthday(
    const BirthdayContact &contact, Date today, int64_t thisYear, const IcuCalendar &calendar)
{
    if (contact.month < 1 || contact.month > 12 || contact.day < 1 || contact.day > 31)
        return std::nullopt;
    int64_t year = thisYear;
    auto date = birthdayIn(year, contact, calendar);
    if (!date)
        return std::nullopt;
    // Both sides are starts of days, so a birthday today is not earlier and stays in this year
    // with 0 days to go.
    if (*date < today) {
        year = thisYear + 1;
        date = birthdayIn(year, contact, calendar);
        if (!date)
            return std::nullopt;
    }
    std::optional<int64_t> turning;
    // Born in 1990 with a birthday in 2025 gives 35. A birth year equal to or after the birthday's
    // year gives no age.
    if (contact.year && year - *contact.year >= 1)
        turning = year - *contact.year;
    return UpcomingBirthday { contact, *date,
        calendar.difference(CalendarUnit::day, today, *date).value_or(0), turning };
}

} // namespace

BirthdayContact::BirthdayContact(
    std::string id, std::string name, int64_t month, int64_t day, std::optional<int64_t> year)
    : id(std::move(id))
    , name(std::move(name))
    , month(month)
    , day(day)
    , year(year && *year >= earliestBirthYear ? year : std::nullopt)
{
}

std::string UpcomingBirthday::whenText() const
{
    if (days == 0)
        return "Today";
    if (days == 1)
        return "Tomorrow";
    return "In " + std::to_string(days) + " days";
}

std::optional<std::string> UpcomingBirthday::turningText() const
{
    if (!turning)
        return std::nullopt;
    return "Turns " + std::to_string(*turning);
}

namespace UpcomingBirthdays {

std::vector<UpcomingBirthday> upcoming(std::span<const BirthdayContact> contacts, Date now,
    const IcuCalendar &calendar, std::size_t limit)
{
    // Using now itself would make today's birthday look past from midnight on.
    const Date today = calendar.startOfDay(now);
    const int64_t thisYear = calendar.fields(today).year;
    std::vector<UpcomingBirthday> list;
    for (const BirthdayContact &contact : contacts)
        if (auto birthday = nextBirthday(contact, today, thisYear, calendar))
            list.push_back(std::move(*birthday));

    const LocalizedStandardOrder names;
    std::stable_sort(
        list.begin(), list.end(), [&](const UpcomingBirthday &a, const UpcomingBirthday &b) {
            if (a.days != b.days)
                return a.days < b.days;
            const auto byName = names.compare(a.contact.name, b.contact.name);
            if (byName != 0)
                return byName < 0;
            return a.contact.id < b.contact.id;
        });
    // Cut after sorting, so the soonest birthdays are the ones kept.
    if (list.size() > limit)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(limit), list.end());
    return list;
}

std::string initials(std::string_view name)
{
    std::vector<std::string> words = UnicodeText::words(name);
    // Words that begin with a digit or sign are dropped before the first and last are picked. No
    // words left gives an empty string, and one word gives one initial.
    std::erase_if(
        words, [](const std::string &word) { return !UnicodeText::beginsWithLetter(word); });
    if (words.empty())
        return {};
    if (words.size() == 1)
        return UnicodeText::uppercased(UnicodeText::firstCharacter(words.front()));
    return UnicodeText::uppercased(
        UnicodeText::firstCharacter(words.front()) + UnicodeText::firstCharacter(words.back()));
}

} // namespace UpcomingBirthdays

} // namespace tarnwick
