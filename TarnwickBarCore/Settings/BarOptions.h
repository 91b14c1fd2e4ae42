#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarGitOptions.h>
#include <TarnwickBarCore/Settings/BarPingOptions.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class BarOverviewPart {
    cpu,
    memory,
    disk,
    gpu,
};

template<>
struct BarEnumerationTexts<BarOverviewPart>
{
    static constexpr std::array<std::string_view, 4> texts { "cpu", "memory", "disk", "gpu" };
};

enum class BarMemoryFigure {
    percent,
    used,
    pressure,
};

template<>
struct BarEnumerationTexts<BarMemoryFigure>
{
    static constexpr std::array<std::string_view, 3> texts { "percent", "used", "pressure" };
};

enum class BarNetworkFigure {
    both,
    down,
    up,
};

template<>
struct BarEnumerationTexts<BarNetworkFigure>
{
    static constexpr std::array<std::string_view, 3> texts { "both", "down", "up" };
};

enum class BarDiskFigure {
    free,
    used,
    activity,
};

template<>
struct BarEnumerationTexts<BarDiskFigure>
{
    static constexpr std::array<std::string_view, 3> texts { "free", "used", "activity" };
};

enum class BarBatteryFigure {
    percent,
    timeLeft,
};

template<>
struct BarEnumerationTexts<BarBatteryFigure>
{
    static constexpr std::array<std::string_view, 2> texts { "percent", "timeLeft" };
};

enum class BarSensorFigure {
    cpu,
    gpu,
    battery,
    fan,
};

template<>
struct BarEnumerationTexts<BarSensorFigure>
{
    static constexpr std::array<std::string_view, 4> texts { "cpu", "gpu", "battery", "fan" };
};

enum class BarCalendarFigure {
    nextEvent,
    countdown,
};

template<>
struct BarEnumerationTexts<BarCalendarFigure>
{
    static constexpr std::array<std::string_view, 2> texts { "nextEvent", "countdown" };
};

std::string_view title(BarOverviewPart part);
std::string_view title(BarMemoryFigure figure);
std::string_view title(BarNetworkFigure figure);
std::string_view title(BarDiskFigure figure);
std::string_view title(BarBatteryFigure figure);
std::string_view title(BarSensorFigure figure);
std::string_view title(BarCalendarFigure figure);

// The per-module choices beyond a module's on state and style. Values read from a document keep
// the limits noted here; the encoder writes whatever is held.
struct BarOptions
{
    // No repeats, at most three.
    std::vector<BarOverviewPart> overviewParts { BarOverviewPart::cpu, BarOverviewPart::memory,
        BarOverviewPart::disk };
    BarMemoryFigure memoryFigure = BarMemoryFigure::percent;
    BarNetworkFigure networkFigure = BarNetworkFigure::both;
    // Every transfer speed in bits per second.
    bool networkBits = false;
    BarDiskFigure diskFigure = BarDiskFigure::free;
    // The volume whose space the disk module shows; the startup volume when absent.
    std::optional<std::string> diskVolume;
    BarBatteryFigure batteryFigure = BarBatteryFigure::percent;
    BarSensorFigure sensorFigure = BarSensorFigure::cpu;
    // World-city identifiers, no repeats; may be empty.
    std::vector<std::string> cityIDs { "London, United Kingdom", "New York, United States",
        "Tokyo, Japan" };
    BarCalendarFigure calendarFigure = BarCalendarFigure::nextEvent;
    // Minutes, each 1 to 600, no repeats, one to six of them.
    std::vector<std::int64_t> timerPresets { 1, 5, 10, 25 };
    // Characters, 10 to 60.
    std::int64_t nowPlayingLength = 26;
    BarGitOptions git;
    BarPingOptions ping;
    BarEverydayOptions everyday;

    // Nothing when the value is not an object; inside it every key falls back or is brought
    // into range on its own.
    static std::optional<BarOptions> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarOptions &, const BarOptions &) = default;
};

} // namespace tarnwick
