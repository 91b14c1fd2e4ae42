#pragma once

#include <compare>

namespace tarnwick {

// A moment on the system clock, in seconds since 1970-01-01 UTC.
struct Date
{
    // Seconds from 1970-01-01 to 2001-01-01 UTC, the epoch the shared documents count from.
    static constexpr double referenceDateOffset = 978'307'200.0;

    double secondsSince1970 = 0;

    static constexpr Date fromReferenceSeconds(double seconds)
    {
        return Date { seconds + referenceDateOffset };
    }
    constexpr double referenceSeconds() const { return secondsSince1970 - referenceDateOffset; }

    constexpr Date adding(double seconds) const { return Date { secondsSince1970 + seconds }; }
    constexpr double secondsSince(Date earlier) const
    {
        return secondsSince1970 - earlier.secondsSince1970;
    }

    friend constexpr auto operator<=>(const Date &, const Date &) = default;
};

} // namespace tarnwick
