#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// The moments at which a value that changes over time takes a new value, sampled on a fixed grid.
namespace DayTimeline {

template<std::equality_comparable Value> struct Moment
{
    Date date; // when the value took effect
    Value value;

    friend bool operator==(const Moment &, const Moment &) = default;
};

// The start with its value, then each grid point before the end where the value differs from the
// last one kept, at most limit moments in all. The grid is made of multiples of the step counted
// from the reference date (2001-01-01 00:00 UTC), so a change is dated at the first grid point
// after it; the value function is called in time order.
template<typename ValueAt, typename Value = std::invoke_result_t<ValueAt &, Date>>
requires std::equality_comparable<Value> std::vector<Moment<Value>> moments(
    Date start, Date end, double step, int64_t limit, ValueAt &&valueAt)
{
    std::vector<Moment<Value>> result { Moment<Value> { start, valueAt(start) } };
    if (!(step > 0) || std::isinf(step))
        return result;
    const double endSeconds = end.referenceSeconds();
    const double firstGridPoint = step + step * std::floor(start.referenceSeconds() / step);
    // Each grid point from its index, so that no rounding piles up over a long span.
    for (int64_t index = 0;; ++index) {
        const double t = firstGridPoint + step * static_cast<double>(index);
        if (!(t < endSeconds) || static_cast<int64_t>(result.size()) >= limit)
            break;
        const Date date = Date::fromReferenceSeconds(t);
        Value value = valueAt(date);
        if (!(value == result.back().value))
            result.push_back(Moment<Value> { date, std::move(value) });
    }
    return result;
}

// The starts of the count days after the date's own day, as the calendar counts them.
std::vector<Date> dayStarts(Date after, int64_t count, const IcuCalendar &calendar);

} // namespace DayTimeline

} // namespace tarnwick
