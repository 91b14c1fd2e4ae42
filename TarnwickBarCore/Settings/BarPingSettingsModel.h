#pragma once

#include <TarnwickBarCore/System/BarParts.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class BarModuleRegistry;

// What the ping host row keeps while it shows: the field's text and whether the last committed
// text was refused. The saved host lives in the settings and changes only on a commit.
struct BarPingSettingsModel
{
    static constexpr std::string_view title = "Host";
    static constexpr std::string_view fieldLabel = "Ping's host";
    static constexpr std::string_view resetTitle = "Reset";
    static constexpr std::string_view invalidText = "That isn't a host name or an address";
    static constexpr std::string_view waitingText
        = "Asked every 30 seconds while its item is in the menu bar";

    std::string text;
    bool invalid = false;

    // Saves the cleaned host (the registry publishes only a real change); a blank text goes back
    // to the saved host; any other text is refused and kept for correcting.
    void commit(BarModuleRegistry &registry);
    void reset(BarModuleRegistry &registry);

    // The line under the row's title.
    std::string detail(const std::optional<BarPingReading> &reading, const std::string &savedHost) const;
    // What the last reading says about the saved host; a reading of another host says nothing yet.
    static std::string statusText(const std::optional<BarPingReading> &reading, const std::string &host);
    static bool showsReset(const std::string &savedHost);
    static std::string resetHelp();

    friend bool operator==(const BarPingSettingsModel &, const BarPingSettingsModel &) = default;
};

} // namespace tarnwick
