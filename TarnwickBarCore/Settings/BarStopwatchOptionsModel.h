#pragma once

#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// What the stopwatch's options section shows of the hub's stopwatch at a moment.
struct BarStopwatchOptionsModel
{
    static constexpr std::string_view heading = "Now";
    static constexpr std::string_view rowTitle = "Stopwatch";
    static constexpr std::string_view atZero = "At zero";
    static constexpr std::string_view start = "Start";
    static constexpr std::string_view pause = "Pause";
    static constexpr std::string_view resetTitle = "Reset";

    // "At zero", or "Running at 0:42", "Paused at 1:05:03".
    std::string detail;
    // "Pause" while it runs, else "Start".
    std::string toggleTitle;
    bool canReset = false;

    static BarStopwatchOptionsModel make(
        const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale = {});

    friend bool operator==(const BarStopwatchOptionsModel &, const BarStopwatchOptionsModel &) = default;
};

} // namespace tarnwick
