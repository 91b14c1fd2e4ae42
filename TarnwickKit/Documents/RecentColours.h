#pragma once

#include <TarnwickPlatform/Files/UserDefaults.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The value of the shared document "colors": the colours picked most recently, newest first,
// each "#" and six upper-case hexadecimal digits, no repeats, at most 12.
struct SharedColors
{
    static constexpr std::string_view documentName = "colors";
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maxRecent = 12;
    static constexpr std::string_view orreryRecentKey = "orrery.colorpicker.recent";

    std::int64_t version = currentVersion;
    std::vector<std::string> recent;

    SharedColors() = default;
    // The colours cleaned: normalised, repeats and failures dropped, cut to 12.
    explicit SharedColors(const std::vector<std::string> &recent);

    // "#1E90FF" for "1e90ff", " #1e90ff\t" and the like; nothing for anything else.
    static std::optional<std::string> hex(std::string_view text);
    // Puts the colour first, moving an earlier copy; ignores a text that is not a colour.
    void remember(std::string_view text);
    void replace(const std::vector<std::string> &colours);
    void clear();

    // Older sources interleaved: every source's first colour, then every second one, and so on.
    static std::vector<std::string> merged(const std::vector<std::vector<std::string>> &lists);
    // The colours of Tarnwick Jetty's colour-picker widgets, one list per widget.
    static std::vector<std::vector<std::string>> jettyLists(
        const std::optional<std::string> &widgets);
    // Tarnwick Orrery's comma-separated recent colours; repeats kept, no cap.
    static std::vector<std::string> orreryList(const std::optional<std::string> &text);
    static std::optional<SharedColors> migrated(const std::optional<std::string> &jettyWidgets,
        const std::optional<std::string> &orreryRecent);
    // The document's `migrate`: both siblings' colours as the application with this bundle
    // identifier finds them.
    static std::optional<SharedColors> migratedFromBothApps(
        std::optional<std::string_view> bundleIdentifier = UserDefaults::appDomain);
    // The preferences of the family app with the short id, found from this application's bundle
    // identifier ("app.hollowmarsh." + own id + an optional ".suffix" that the sibling shares).
    static std::unique_ptr<UserDefaults> siblingDefaults(std::string_view shortID,
        std::optional<std::string_view> bundleIdentifier = UserDefaults::appDomain);

    static std::optional<SharedColors> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedColors &, const SharedColors &) = default;
};

} // namespace tarnwick
