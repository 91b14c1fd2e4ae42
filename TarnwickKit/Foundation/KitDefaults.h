#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstddef>
#include <string_view>

// The start values of the kit's stateful types for the properties their constructors do not
// take, in one place so every implementation starts in the same state. A value a constructor
// takes replaces the one here. Values that are simply empty, absent, false or zero, and the new
// collaborators a type makes for itself, are its own member initialisers; the activity monitor,
// the accessibility watcher and the system readers keep their start values beside their code.
namespace tarnwick::KitDefaults {

// Each is a serial queue of utility priority with this label.
namespace QueueLabels {

inline constexpr std::string_view repositoriesMonitor = "app.hollowmarsh.git";
inline constexpr std::string_view connectedDevicesMonitor = "app.hollowmarsh.devices";
inline constexpr std::string_view networkConnectionMonitor = "app.hollowmarsh.network.path";
inline constexpr std::string_view photoSlideshow = "app.hollowmarsh.kit.photos";

} // namespace QueueLabels

namespace AIUsage {

// AIUsageTokenUse.days: one zero per day of the week.
inline constexpr std::size_t tokenUseDayCount = 7;

} // namespace AIUsage

namespace Calendar {

// CalendarAgenda._demoClockOffset, in seconds.
inline constexpr double agendaDemoClockOffset = 0;

} // namespace Calendar

namespace DeveloperMonitors {

inline constexpr bool shellCommandRunnerReadsStartupFiles = true;

} // namespace DeveloperMonitors

namespace FocusAndPhotos {

// FamilyCamera.respected: the ids of the sibling apps whose camera claims are honoured.
inline constexpr std::array<std::string_view, 1> cameraRespectedAppIds = { "bracken" };

} // namespace FocusAndPhotos

namespace NowPlaying {

inline constexpr double sourceRate = 1.0;
// Seconds a skip command moves by.
inline constexpr double sourceSkipInterval = 15;
// NowPlayingMonitor.streamStarted: the distant past (0000-12-30 00:00:00 UTC).
inline constexpr Date monitorStreamStarted { -62'135'769'600.0 };

} // namespace NowPlaying

namespace MenuBar {

// Room kept around a panel, in points.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

inline constexpr EdgeInsets menuBarIconPanelRoom {};

} // namespace MenuBar

// Lengths in points.
namespace Interface {

enum class ScrollIndicatorVisibility { automatic, visible, hidden, never };

inline constexpr std::string_view systemSettingsGuideGrantedDetail = "Taking you back…";
inline constexpr ScrollIndicatorVisibility edgeScrollIndicators
    = ScrollIndicatorVisibility::automatic;
inline constexpr double moduleLabelTop = 14;
inline constexpr double rowWellSize = 32;
inline constexpr double columnRowHeight = 44;
inline constexpr double columnRowTitleSize = 13.5;
inline constexpr double columnRowInset = 6;
inline constexpr double columnRowGap = 12;
inline constexpr double wellSymbolSize = 15;
inline constexpr std::string_view searchPillPrompt = "Search";
inline constexpr double houseSwitchWidth = 40;
inline constexpr double houseSwitchHeight = 24;
inline constexpr double houseSliderKnob = 22;

// The view-environment values of the settings-page parts, as a view reads them where no
// ancestor sets them: moduleStackSpacing 0, and no settingTint (the rows use their own colour).
inline constexpr double moduleStackSpacing = 0;

} // namespace Interface

} // namespace tarnwick::KitDefaults
