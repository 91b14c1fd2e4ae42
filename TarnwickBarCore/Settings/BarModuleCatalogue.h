#pragma once

#include <TarnwickBarCore/Settings/BarEnumeration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The modules the menu bar can show, in catalogue order.
enum class BarModuleID {
    overview,
    cpu,
    memory,
    disk,
    network,
    battery,
    gpu,
    sensors,
    calendar,
    clocks,
    timers,
    keepAwake,
    nowPlaying,
    deviceBatteries,
    eject,
    appearance,
    date,
    weather,
    sunMoon,
    notes,
    todos,
    reminders,
    countdown,
    stopwatch,
    shelf,
    colours,
    aiUsage,
    git,
    devServers,
    docker,
    ping,
    vpn,
    wifi,
    uptime,
};

template<>
struct BarEnumerationTexts<BarModuleID>
{
    static constexpr std::array<std::string_view, 34> texts { "overview", "cpu", "memory", "disk",
        "network", "battery", "gpu", "sensors", "calendar", "clocks", "timers", "keepAwake",
        "nowPlaying", "deviceBatteries", "eject", "appearance", "date", "weather", "sunMoon",
        "notes", "todos", "reminders", "countdown", "stopwatch", "shelf", "colours", "aiUsage",
        "git", "devServers", "docker", "ping", "vpn", "wifi", "uptime" };
    static_assert(static_cast<std::size_t>(BarModuleID::uptime) + 1 == texts.size());
};

// The modules that a fresh settings document turns on.
inline constexpr std::array<BarModuleID, 3> defaultOnModules { BarModuleID::overview,
    BarModuleID::cpu, BarModuleID::memory };

// The small name the labelled style prints beside the figure; only modules offering that style
// have one.
std::optional<std::string_view> shortLabel(BarModuleID id);

enum class BarModuleGroup {
    system,
    family,
    everyday,
    developer,
};

template<>
struct BarEnumerationTexts<BarModuleGroup>
{
    static constexpr std::array<std::string_view, 4> texts { "system", "family", "everyday",
        "developer" };
};

// The order in which groups are listed to the user, unlike the declaration order.
inline constexpr std::array<BarModuleGroup, 4> groupDisplayOrder { BarModuleGroup::system,
    BarModuleGroup::developer, BarModuleGroup::family, BarModuleGroup::everyday };

std::string_view title(BarModuleGroup group);

enum class BarItemStyle {
    glyph,
    value,
    graph,
    valueAndGraph,
    labelled,
};

template<>
struct BarEnumerationTexts<BarItemStyle>
{
    static constexpr std::array<std::string_view, 5> texts { "glyph", "value", "graph",
        "valueAndGraph", "labelled" };
};

std::string_view title(BarItemStyle style);
std::string_view summary(BarItemStyle style);
bool showsValue(BarItemStyle style);
bool showsGraph(BarItemStyle style);
bool showsData(BarItemStyle style);

enum class BarPermission {
    calendar,
    reminders,
};

template<>
struct BarEnumerationTexts<BarPermission>
{
    static constexpr std::array<std::string_view, 2> texts { "calendar", "reminders" };
};

std::string_view title(BarPermission permission);

// One module's fixed description.
struct BarModuleInfo
{
    // The catalogue row of the module.
    explicit BarModuleInfo(BarModuleID id);
    BarModuleInfo(BarModuleID id, std::string title, std::string summary, std::string symbol,
        std::uint32_t color, BarModuleGroup group, std::vector<BarItemStyle> styles,
        std::optional<BarPermission> permission);

    BarModuleID id;
    std::string title;
    std::string summary;
    std::string symbol;
    // 0xRRGGBB, opaque sRGB.
    std::uint32_t color;
    BarModuleGroup group;
    // The first is the default style.
    std::vector<BarItemStyle> styles;
    std::optional<BarPermission> permission;

    std::string_view tagline() const;
    BarItemStyle defaultStyle() const;
    bool offers(BarItemStyle style) const;

    friend bool operator==(const BarModuleInfo &, const BarModuleInfo &) = default;
};

// The module's record in the catalogue, which is built once and never changes.
const BarModuleInfo &info(BarModuleID id);

// Which hardware- or service-bound modules this computer can serve.
struct BarModuleAvailability
{
    bool hasBattery = false;
    bool reportsGPU = false;
    bool hasSensors = false;
    bool hasWeatherKit = false;
    bool hasWiFi = false;

    static BarModuleAvailability all();

    bool isAvailable(BarModuleID id) const;
    bool allowsWeather(BarModuleID id) const;
    // Why a module cannot be served, for the ones that have a reason to show.
    std::optional<std::string_view> reason(BarModuleID id) const;

    friend bool operator==(const BarModuleAvailability &, const BarModuleAvailability &) = default;
};

} // namespace tarnwick
