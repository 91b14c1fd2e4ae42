#pragma once

#include <TarnwickBarCore/Settings/BarOptions.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// The grid of durations the timers panel offers to start, kept in `BarOptions::timerPresets`.
namespace BarTimerPresetsModel {

inline constexpr std::string_view heading = "Timers to start in the panel";
inline constexpr std::array<std::int64_t, 10> choices { 1, 3, 5, 10, 15, 20, 25, 30, 45, 60 };
inline constexpr std::size_t columns = 5;
inline constexpr std::size_t minimumCount = 1;
inline constexpr std::size_t maximumCount = 6;

// "25 min" up to 59 minutes, else "1 hr".
std::string title(std::int64_t minutes);
bool isChosen(const BarOptions &options, std::int64_t minutes);

} // namespace BarTimerPresetsModel

// The change behind a preset button. A chosen preset is removed (every copy) unless it would leave
// none; an unchosen one is added and the list sorted, unless six are listed already. Presets
// that are none of the choices count toward both limits. False when refused.
bool toggleTimerPreset(BarOptions &options, std::int64_t minutes, bool chosen);

} // namespace tarnwick
