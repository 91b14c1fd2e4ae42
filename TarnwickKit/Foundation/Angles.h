#pragma once

#include <cmath>
#include <numbers>

// Angle arithmetic shared by the sun, moon and subsolar calculations.
namespace tarnwick::Angles {

inline double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

inline double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

// The remainder in [0, divisor), also for negative values.
inline double positiveRemainder(double value, double divisor)
{
    const double remainder = std::fmod(value, divisor);
    return remainder < 0 ? remainder + divisor : remainder;
}

} // namespace tarnwick::Angles
