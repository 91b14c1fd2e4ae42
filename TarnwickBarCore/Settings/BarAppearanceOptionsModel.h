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
    // Said only where the desktop's settings have a panel to choose light and dark in.
    static constexpr std::string_view deniedDetailWithSettings = platformText<
        "Switching needs the desktop's colour-scheme setting (GNOME's), which this desktop doesn't have; choose "
        "light or dark in ",
        PlatformWords::desktopSettings>;
    static constexpr std::string_view openSettings = "Open Settings…";

    std::string mode;
    bool showsDenied = false;
    std::string detail;
    // The way to the desktop's appearance settings, offered only where they exist.
    bool showsOpenSettings = false;

    static BarAppearanceOptionsModel make(const BarEverydayState &state, bool hasAppearanceSettings);

    friend bool operator==(const BarAppearanceOptionsModel &, const BarAppearanceOptionsModel &) =
        default;
};

} // namespace tarnwick
