#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnwick {

class IcuCalendar;

// Picks, for today, one item from earlier years whose calendar day lies nearest to today's.
namespace OnThisDay {

struct Candidate
{
    std::string id;
    Date date;
    bool isFavorite = false;

    friend bool operator==(const Candidate &, const Candidate &) = default;
};

// Day distances the family's views group items by.
inline constexpr std::array<int64_t, 6> dayWindows { 0, 3, 10, 31, 92, 183 };

// The nearest item of an earlier year, favourites first; ties take turns day by day.
std::optional<Candidate> pick(
    std::span<const Candidate> candidates, Date today, const IcuCalendar &calendar);
// Days between two calendar days across the year's wrap, 0 to 183.
int64_t distance(Date first, Date second, const IcuCalendar &calendar);
// The day's number in a leap year, 1 to 366, so that a calendar day has one number every year.
int64_t dayOfYear(Date date, const IcuCalendar &calendar);
int64_t yearsAgo(Date date, Date today, const IcuCalendar &calendar);
std::string label(int64_t yearsAgo); // "1 year ago", "3 years ago"

} // namespace OnThisDay

} // namespace tarnwick
