#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/System/ExternalDrives.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the eject panel shows: one line per drive with its control, and "Eject All" for two or
// more. Forcing an eject can lose the unsaved work of the app holding the drive, so "Force
// Eject" first asks, on the drive's own line, and only the confirmation forces it.
struct BarEjectPanelModel
{
    static constexpr std::string_view title = "Drives";
    static constexpr std::string_view emptyTitle = "No external drives";
    static constexpr std::string_view emptyDetail
        = "Eject comes back to the menu bar when you plug one in.";
    static constexpr std::string_view refusedCaption = "In use by an app";
    static constexpr std::string_view forceEject = "Force Eject";
    static constexpr std::string_view confirmQuestion = "Unsaved work may be lost";
    static constexpr std::string_view cancel = "Cancel";
    static constexpr std::string_view ejectAll = "Eject All";
    static constexpr std::string_view driveSymbol = "externaldrive";
    static constexpr std::string_view ejectSymbol = "eject.fill";

    enum class Control {
        spinner,
        forceEject,
        // Asking whether to force it: "Cancel" on the line, the confirmation under it.
        confirmForceEject,
        eject,
    };

    struct Line
    {
        ExternalDrive drive;
        bool refused = false;
        std::string caption;
        Control control = Control::eject;
        std::string help; // the eject button's help

        friend bool operator==(const Line &, const Line &) = default;
    };

    std::optional<std::string> detail;
    std::vector<Line> lines;
    bool showsEjectAll = false;

    friend bool operator==(const BarEjectPanelModel &, const BarEjectPanelModel &) = default;

    // `confirming`: the drive whose forced eject waits for a confirmation.
    static BarEjectPanelModel make(const BarEverydayState &state,
        const std::optional<std::string> &confirming, std::string_view locale = {});
};

} // namespace tarnwick
