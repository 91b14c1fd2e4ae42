#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/System/AccessoryBattery.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the device batteries panel shows for the state: a title with the device count, then
// either the empty state or one line per device (with a case line under earbuds in a case).
struct BarDeviceBatteriesPanelModel
{
    static constexpr std::string_view title = "Batteries";
    static constexpr std::string_view emptyTitle = "No devices connected";
    static constexpr std::string_view lookingTitle = "Looking for devices…";
    static constexpr std::string_view emptyDetail = "Bluetooth headphones, mice, keyboards and "
                                                    "trackpads show here while they're connected.";
    static constexpr std::string_view caseTitle = "Case";
    // Below this a battery that is not charging is low.
    static constexpr std::int64_t lowBelow = 21;

    // One battery's glyph and percent.
    struct Figure
    {
        std::int64_t percent = 0;
        bool low = false;

        std::string text() const;
        friend bool operator==(const Figure &, const Figure &) = default;
    };

    struct Line
    {
        std::string id;
        std::string name;
        std::string symbol;
        std::optional<std::string> caption;
        std::optional<Figure> figure;
        // Earbuds with a charging case: the case's own line.
        std::optional<Figure> caseFigure;
        std::string accessibilityLabel;

        friend bool operator==(const Line &, const Line &) = default;
    };

    std::optional<std::string> detail;
    // The empty state's title while there are no lines.
    std::string emptyStateTitle;
    std::vector<Line> lines;

    friend bool operator==(
        const BarDeviceBatteriesPanelModel &, const BarDeviceBatteriesPanelModel &)
        = default;

    static BarDeviceBatteriesPanelModel make(const BarEverydayState &state);
    static Figure figure(const AccessoryBattery::Part &part);
    static std::optional<std::string> caption(const AccessoryBattery &device);
};

} // namespace tarnwick
