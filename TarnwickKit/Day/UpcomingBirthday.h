#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

struct BirthdayContact
{
    std::string id; // the caller's; the last tie-break of the order
    std::string name;
    int64_t month = 1; // listed only when 1...12
    int64_t day = 1; // listed only when 1...31
    std::optional<int64_t> year; // of birth; none before 1800

    BirthdayContact(
        std::string id, std::string name, int64_t month, int64_t day, std::optional<int64_t> year);

    friend bool operator==(const BirthdayContact &, const BirthdayContact &) = default;
};

struct UpcomingBirthday
{
    BirthdayContact contact;
    Date date; // the start of the next birthday on or after today
    int64_t days = 0; // calendar days from today; 0 is today
    std::optional<int64_t> turning; // the age reached; none without a birth year or below 1

    std::string whenText() const; // "Today", "Tomorrow", "In 12 days"
    std::optional<std::string> turningText() const; // "Turns 30"

    friend bool operator==(const UpcomingBirthday &, const UpcomingBirthday &) = default;
};

namespace UpcomingBirthdays {

// The coming birthdays, soonest first, then by name and id, at most limit of them.
std::vector<UpcomingBirthday> upcoming(std::span<const BirthdayContact> contacts, Date now,
    const IcuCalendar &calendar, std::size_t limit);
// The first letters of the first and last words: "pale moon" gives "PM".
std::string initials(std::string_view name);

} // namespace UpcomingBirthdays

} // namespace tarnwick
