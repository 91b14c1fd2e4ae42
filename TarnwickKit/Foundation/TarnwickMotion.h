#pragma once

namespace tarnwick {

// A spring animation: the period of the undamped spring, how much of the overshoot is damped
// (1 settles without overshoot) and how long a new animation blends into a running one.
struct SpringAnimation
{
    double response = 0; // seconds
    double dampingFraction = 1;
    double blendDuration = 0; // seconds

    friend constexpr bool operator==(const SpringAnimation &, const SpringAnimation &) = default;
};

// The family's one set of springs, so every view of every app moves with the same feel.
namespace TarnwickMotion {

inline constexpr SpringAnimation quick { 0.2, 1.0, 0 };
inline constexpr SpringAnimation standard { 0.24, 1.0, 0 };
inline constexpr SpringAnimation bouncy { 0.34, 0.92, 0 };
inline constexpr SpringAnimation gentle { 0.3, 1.0, 0 };
inline constexpr SpringAnimation slow { 0.42, 1.0, 0 };

} // namespace TarnwickMotion

} // namespace tarnwick
