/*
 * Builds ready-made accessory batteries for tests, a mouse with one main part and earbuds with a
 * part for each side, under fixed ids and names.
 */
#pragma once

#include <TarnwickKit/System/AccessoryBattery.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::test {

inline AccessoryBattery mouse(std::int64_t percent, bool charging = false)
{
    using Part = AccessoryBattery::Part;
    return AccessoryBattery("mouse", "Mouse", AccessoryBatteryKind::mouse,
        { Part(Part::Role::main, percent, charging) });
}

// Both buds, and their case when it reports a level.
inline AccessoryBattery earbuds(
    std::int64_t left, std::int64_t right, std::optional<std::int64_t> inCase)
{
    using Part = AccessoryBattery::Part;
    std::vector<Part> parts { Part(Part::Role::left, left, false),
        Part(Part::Role::right, right, false) };
    // This checks for presence, not value: a case at 0 still gets its part, while an absent level
    // adds none.
    if (inCase)
        parts.emplace_back(Part::Role::chargingCase, *inCase, false);
    return AccessoryBattery("buds", "Buds", AccessoryBatteryKind::airpodsPro, std::move(parts));
}

} // namespace tarnwick::test
