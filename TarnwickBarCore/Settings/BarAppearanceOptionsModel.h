#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <string>
#include <string_view>

namespace tarnwick {

// What the appearance options show for a state.
struct BarAppearanceOptionsModel
{
    static constexpr std::string_view heading = "Now";
    static constexpr std::string_view modeTitle = platformText<PlatformWords::yourComputerAtStart>;
    static constexpr std::string_view deniedTitle = "Switching is off";
    static constexpr std::string_view deniedDetail =
        "Switching needs the desktop's colour-scheme setting (GNOME's), which this desktop doesn't have";
    static constexpr std::string_view openSettings = "Open Settings…";

    std::string mode;
    bool showsDenied = false;

    static BarAppearanceOptionsModel make(const BarEverydayState &state);

    friend bool operator==(const BarAppearanceOptionsModel &, const BarAppearanceOptionsModel &) =
        default;
};

} // namespace tarnwick
