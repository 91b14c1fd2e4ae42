#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarOptions.h>
#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The blocks of a module's options, each built by one view.
enum class BarModuleOptionsSection {
    overviewFigures,
    cities,
    timerPresets,
    everydayOptions,
    aiUsageSettings,
    gitSettings,
    devServersSettings,
    dockerSettings,
    pingHost,
    place,
    calendarAccess,
    // The fixed footnote of the network, GPU, sensors, timers and keep-awake modules.
    note,
    everydayNote,
    gitNote,
    devServersNote,
    dockerNote,
    pingNote,
    vpnNote,
    wifiNote,
};

// Which option field the place section's figure control writes.
enum class BarModuleOptionsFigure {
    memory,
    disk,
    network,
    battery,
    sensors,
    calendar,
    nowPlayingLength,
};

// What decides the shape of one module's options. Only what the module's page shows is kept, so
// two inputs are equal exactly when the sections would be built the same. Values that a control
// re-reads by itself (a figure choice, the cities, the presets) are left out.
struct BarModuleOptionsInputs
{
    BarItemStyle style = BarItemStyle::glyph;
    // The disk page's figure, which hides the drive row; `free` on every other page.
    BarDiskFigure diskFigure = BarDiskFigure::free;
    // The overview page's parts, which set its switches; empty on every other page.
    std::vector<BarOverviewPart> overviewParts;
    // The disk page's volumes; empty on every other page.
    std::vector<BarVolume> volumes;
    // The family feed's calendar access on the calendar page; `unknown` on every other page.
    AgendaAccess calendarAccess = AgendaAccess::unknown;

    static BarModuleOptionsInputs make(BarModuleID id, BarItemStyle style, const BarOptions &options,
        const std::vector<BarVolume> &volumes, AgendaAccess calendarAccess);

    friend bool operator==(const BarModuleOptionsInputs &, const BarModuleOptionsInputs &) = default;
};

// The sections of a module's options, top to bottom, and what the place section holds.
struct BarModuleOptionsLayout
{
    static constexpr std::string_view figureTitle = "The figure shows";
    static constexpr std::string_view lengthTitle = "Length in the menu bar";

    std::vector<BarModuleOptionsSection> sections;
    // The figure control; none for modules without one and whenever the style is `glyph`.
    std::optional<BarModuleOptionsFigure> figure;
    std::string_view placeFigureTitle = figureTitle;
    bool showsDriveRow = false;

    static BarModuleOptionsLayout make(BarModuleID id, BarItemStyle style, BarDiskFigure diskFigure);

    friend bool operator==(const BarModuleOptionsLayout &, const BarModuleOptionsLayout &) = default;
};

namespace BarModuleOptionsModel {

inline constexpr std::string_view overviewHeading = "Figures in its item, up to three";
inline constexpr std::size_t overviewLimit = 3;
inline constexpr std::array<std::int64_t, 3> nowPlayingLengthChoices { 16, 26, 40 };
inline constexpr std::string_view driveTitle = "Drive";
inline constexpr std::string_view driveDetail = "Whose space the item shows";
inline constexpr std::string_view startupDiskTitle = PlatformWords::systemDisk;

// The fixed footnote of the network, GPU, sensors, timers and keep-awake pages.
std::optional<std::string_view> note(BarModuleID id);
// "16 characters".
std::string lengthTitle(std::int64_t characters);
std::vector<std::pair<std::int64_t, std::string>> nowPlayingLengthOptions();
// The system disk (no path), then every volume but the startup one, by name, in snapshot order.
std::vector<std::pair<std::optional<std::string>, std::string>> driveOptions(
    const std::vector<BarVolume> &volumes);

} // namespace BarModuleOptionsModel

// The change behind an overview switch: turning on appends (refused at three or when listed);
// turning off removes every copy (refused when fewer than two are listed). False when refused.
bool setOverviewPart(BarOptions &options, BarOverviewPart part, bool on);

} // namespace tarnwick
