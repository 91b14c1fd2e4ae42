#pragma once

#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarOptions.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class BarSamplingRate {
    fast,
    normal,
    relaxed,
};

template<>
struct BarEnumerationTexts<BarSamplingRate>
{
    static constexpr std::array<std::string_view, 3> texts { "fast", "normal", "relaxed" };
};

std::string_view title(BarSamplingRate rate);
double seconds(BarSamplingRate rate);

enum class BarAppearance {
    system,
    light,
    dark,
};

template<>
struct BarEnumerationTexts<BarAppearance>
{
    static constexpr std::array<std::string_view, 3> texts { "system", "light", "dark" };
};

std::string_view title(BarAppearance appearance);

enum class BarTemperatureUnit {
    automatic,
    celsius,
    fahrenheit,
};

template<>
struct BarEnumerationTexts<BarTemperatureUnit>
{
    static constexpr std::array<std::string_view, 3> texts { "automatic", "celsius",
        "fahrenheit" };
};

std::string_view title(BarTemperatureUnit unit);

// One module's entry in the settings.
struct BarModuleConfig
{
    // Uses the given style when the module offers it, otherwise the module's default style.
    BarModuleConfig(BarModuleID id, bool isOn, std::optional<BarItemStyle> style);

    BarModuleID id;
    // Whether the user wants it in the menu bar; whether it is available is another matter.
    bool isOn;
    BarItemStyle style;

    // On its own an entry needs all three keys, and its style is taken as stored.
    static std::optional<BarModuleConfig> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarModuleConfig &, const BarModuleConfig &) = default;
};

// The one persisted record of what the user has set. After decoding, and in every value the
// registry holds, `modules` names each module exactly once, in the user's order.
struct BarSettings
{
    static constexpr std::int64_t currentVersion = 1;
    // A document is a few KiB (the options' longest lists hold tens of entries); past this it is
    // not one, and it is refused before it is parsed.
    static constexpr std::size_t largestDocument = 4 * 1024 * 1024;

    std::int64_t version = currentVersion;
    std::vector<BarModuleConfig> modules = defaultModules();
    BarSamplingRate sampling = BarSamplingRate::normal;
    BarAppearance appearance = BarAppearance::system;
    BarTemperatureUnit temperatureUnit = BarTemperatureUnit::automatic;
    BarOptions options;
    bool welcomeFinished = false;

    // Every module in catalogue order, in its default style, the default-on ones on.
    static std::vector<BarModuleConfig> defaultModules();

    // Lenient: nothing only when the bytes are not JSON, nest deeper than any document, are
    // larger than `largestDocument` or the top level is not an object; every other defect falls
    // back key by key.
    static std::optional<BarSettings> decode(std::string_view bytes);
    static std::optional<BarSettings> fromJSON(const nlohmann::json &json);
    // Compact, keys in the document's order; nothing when a text is not valid UTF-8.
    std::optional<std::string> encode() const;
    nlohmann::ordered_json toJSON() const;

    // The kept entries with repeats dropped (the first wins) and the missing modules appended,
    // off, in catalogue order; an empty list becomes the default list.
    static std::vector<BarModuleConfig> normalise(std::vector<BarModuleConfig> kept);

    void resetModules();

    // The module's entry, or an entry that is off and in the module's default style.
    BarModuleConfig config(BarModuleID id) const;
    bool isOn(BarModuleID id) const;
    BarItemStyle style(BarModuleID id) const;
    std::optional<std::size_t> index(BarModuleID id) const;

    // The entries that are on and available, in list order.
    std::vector<BarModuleConfig> shownModules(const BarModuleAvailability &availability) const;
    // What the menu bar shows: nothing until the welcome has been finished.
    std::vector<BarModuleConfig> barModules(const BarModuleAvailability &availability) const;

    void setOn(BarModuleID id, bool isOn);
    // Refused when the module does not offer the style.
    void setStyle(BarItemStyle style, BarModuleID id);
    void move(BarModuleID id, int to);
    // One place among the shown modules: towards the start for a negative offset, otherwise
    // towards the end.
    void move(BarModuleID id, int by, const BarModuleAvailability &availability);
    // List semantics: the moved entries land in front of the entry that stood at the target.
    void move(const std::set<int> &fromOffsets, int toOffset);
    // Permutes the shown modules, outside `skipping`, among the positions they hold, to match
    // the order read back from the menu bar; whether it changed the list.
    bool applyBarOrder(const std::vector<BarModuleID> &order,
        const BarModuleAvailability &availability, const std::set<BarModuleID> &skipping);

    friend bool operator==(const BarSettings &, const BarSettings &) = default;
};

} // namespace tarnwick
