#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick {

class IcuCalendar;

// The moon's phase as an angle: 0 new, 90 first quarter, 180 full, 270 last quarter.
struct LunarPhase
{
    // New and full moon; their raw values are the fraction of a lunation at which they fall.
    enum class Event { newMoon, fullMoon };

    static constexpr double synodicMonth = 29.530588853; // days

    double angle = 0; // degrees, 0 up to below 360

    // The phase at an instant.
    explicit LunarPhase(Date date);
    // Any angle, reduced into 0 up to below 360.
    static LunarPhase fromAngle(double degrees);

    double illumination() const;
    int64_t illuminationPercent() const;
    bool isWaxing() const { return angle < 180; }
    std::string_view name() const;
    std::string_view symbolName() const;

    // The first such event strictly after the date.
    static Date nextEvent(Event event, Date date);
    // The last such event at or before the date.
    static Date previousEvent(Event event, Date date);
    // Calendar days from the date's day to the day of the next such event.
    static int64_t daysUntil(Event event, Date date, const IcuCalendar &calendar);
    // Whether the system's zone table places the zone's principal location south of the equator.
    static bool isSouthernHemisphere(std::string_view timeZone,
        const std::filesystem::path &zoneTable = "/usr/share/zoneinfo/zone.tab");

    friend bool operator==(const LunarPhase &a, const LunarPhase &b) { return a.angle == b.angle; }

private:
    LunarPhase() = default;
};

double rawValue(LunarPhase::Event event);
std::optional<LunarPhase::Event> lunarEventFromRawValue(double value);

} // namespace tarnwick
