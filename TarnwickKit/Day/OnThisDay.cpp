/*
 * Chooses one item from earlier years to show today. Candidates are measured by day distance on a
 * fixed 366-day year, cut down to the nearest ones, sorted, and then indexed by a running day
 * number, so the same input gives the same choice for a whole day and ties rotate from day to day.
 */
#include <TarnwickKit/Day/OnThisDay.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tarnwick::OnThisDay {

namespace {

// A leap year's months, used for every year alike: 1 March is always day 61.
constexpr std::array<int64_t, 12> monthLengths { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
constexpr int64_t daysInFixedYear = 366;

// Points into the caller's span, so it must not outlive it; pick() returns a copy.
struct Placed
{
    const Candidate *candidate;
    int64_t distance;
};

std::vector<Placed> earlierYears(
    std::span<const Candidate> candidates, Date today, const IcuCalendar &calendar)
{
    const int64_t thisYear = calendar.fields(today).year;
    std::vector<Placed> placed;
    for (const Candidate &candidate : candidates)
        if (calendar.fields(candidate.date).year < thisYear)
            placed.push_back(Placed { &candidate, distance(candidate.date, today, calendar) });
    return placed;
}

std::vector<const Candidate *> closestPool(const std::vector<Placed> &placed)
{
    // The list must not be empty, as the minimum is dereferenced; pick() returns before this when
    // it is.
    const int64_t nearest
        = std::min_element(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
              return a.distance < b.distance;
          })->distance;
    // Being a favourite counts only among the nearest items: one a day further off still loses to
    // a plain item.
    const bool anyFavorite = std::any_of(placed.begin(), placed.end(), [&](const Placed &entry) {
        return entry.distance == nearest && entry.candidate->isFavorite;
    });
    std::vector<const Candidate *> pool;
    for (const Placed &entry : placed)
        if (entry.distance == nearest && (!anyFavorite || entry.candidate->isFavorite))
            pool.push_back(entry.candidate);
    return pool;
}

} // namespace

std::optional<Candidate> pick(
    std::span<const Candidate> candidates, Date today, const IcuCalendar &calendar)
{
    const auto placed = earlierYears(candidates, today, calendar);
    if (placed.empty())
        return std::nullopt;
    auto pool = closestPool(placed);
    // Ordering by date and then id keeps the rotation independent of the order in which candidates
    // arrive.
    std::stable_sort(pool.begin(), pool.end(), [](const Candidate *a, const Candidate *b) {
        if (a->date != b->date)
            return a->date < b->date;
        return a->id < b->id;
    });
    const int64_t day = calendar.dayOrdinal(CalendarUnit::era, today).value_or(0);
    const auto size = static_cast<int64_t>(pool.size());
    // With three items, day numbers 10, 11 and 12 give indexes 1, 2 and 0. The second remainder
    // keeps a negative day number in range.
    return *pool[static_cast<std::size_t>(((day % size) + size) % size)];
}

int64_t distance(Date first, Date second, const IcuCalendar &calendar)
{
    const int64_t difference = std::abs(dayOfYear(first, calendar) - dayOfYear(second, calendar));
    // 31 December is 366 and 1 January is 1: the difference is 365, the way round the year's end
    // 1, so the distance is 1.
    return std::min(difference, daysInFixedYear - difference);
}

int64_t dayOfYear(Date date, const IcuCalendar &calendar)
{
    const CalendarFields fields = calendar.fields(date);
    // Months outside 1 to 12 are clamped so that the sum stays inside the table.
    const auto month = static_cast<std::size_t>(std::clamp<int64_t>(fields.month, 1, 12));
    const int64_t before = std::accumulate(
        monthLengths.begin(), monthLengths.begin() + static_cast<long>(month - 1), int64_t { 0 });
    return before + (fields.day > 0 ? fields.day : 1);
}

int64_t yearsAgo(Date date, Date today, const IcuCalendar &calendar)
{
    return std::max<int64_t>(1, calendar.fields(today).year - calendar.fields(date).year);
}

std::string label(int64_t yearsAgo)
{
    return yearsAgo == 1 ? "1 year ago" : std::to_string(yearsAgo) + " years ago";
}

} // namespace tarnwick::OnThisDay
