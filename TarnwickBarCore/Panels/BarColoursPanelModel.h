#pragma once

#include <TarnwickBarCore/Everyday/BarColoursEngine.h>
#include <TarnwickPlatform/Desktop/DesktopPortalColourPicker.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the colours panel shows for the recent colours and the one last copied from it.
struct BarColoursPanelModel
{
    static constexpr std::string_view title = "Colours";
    static constexpr std::string_view copyHint = "Click one to copy it";
    static constexpr std::string_view emptyTitle = "No colours yet";
    static constexpr std::string_view emptyDetail =
        "Click Colours in the menu bar to pick one from anywhere on screen.";
    static constexpr std::string_view shared = "Shared with Orrery and Jetty";
    static constexpr std::string_view pickUnavailable =
        "This desktop has no colour picker: its portal offers no way to pick from the screen.";
    static constexpr double checkLuminanceLimit = 0.6;
    static constexpr double unparsedGrey = 0.5;

    struct Swatch
    {
        std::string hex;
        std::array<double, 3> rgb {};
        bool checked = false;
        // The checkmark's ink: black on light colours, white otherwise.
        bool darkCheck = false;

        std::string help() const { return "Copy " + hex; }
        friend bool operator==(const Swatch &, const Swatch &) = default;
    };

    // The title's detail: the copy hint, or what was copied; none while there is nothing to copy.
    std::optional<std::string> detail;
    std::vector<Swatch> swatches;
    // The foot's colour; none while the list is empty.
    std::optional<std::string> newest;
    // Why the last pick did nothing; none while picking works.
    std::optional<std::string> pickProblem;

    friend bool operator==(const BarColoursPanelModel &, const BarColoursPanelModel &) = default;

    static BarColoursPanelModel make(const std::vector<std::string> &colours,
        const std::optional<std::string> &copied, bool pickUnavailable = false);
    static Swatch swatch(const std::string &hex, const std::optional<std::string> &copied);
};

} // namespace tarnwick
