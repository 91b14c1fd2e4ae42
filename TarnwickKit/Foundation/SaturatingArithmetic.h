#pragma once

#include <cstdint>
#include <limits>

namespace tarnwick {

// Sums of counts read from outside: at the ends of the 64-bit range they stop rather than wrap.
inline std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace tarnwick
