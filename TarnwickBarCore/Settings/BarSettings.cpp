/*
 * Turns the settings record into JSON text and back, and supplies the titles and intervals shown
 * for its choices. Decoding runs from decode, which checks the raw bytes before parsing, to
 * fromJSON, which replaces each unusable key with a default. The module list takes one more step:
 * readModules keeps the usable entries and normalise completes them. Encoding goes the other way
 * through toJSON, and the order of its assignments is the order of the keys in the text.
 */
#include <TarnwickBarCore/Settings/BarJSON.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Files/JSONNesting.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bitset>

namespace tarnwick {

namespace {

// The JSON keys, in the order they are written.
namespace Key {
constexpr const char *version = "version";
constexpr const char *modules = "modules";
constexpr const char *sampling = "sampling";
constexpr const char *appearance = "appearance";
constexpr const char *temperatureUnit = "temperatureUnit";
constexpr const char *options = "options";
constexpr const char *welcomeFinished = "welcomeFinished";
} // namespace Key

namespace ModuleKey {
constexpr const char *id = "id";
constexpr const char *isOn = "isOn";
constexpr const char *style = "style";
} // namespace ModuleKey

// The target is both the fallback and the result: when the key gives no usable choice it keeps the
// value it came with, so the caller must have initialised it.
template<BarEnumeration E>
void readChoice(const BarJSON::Value &json, const char *key, E &target)
{
    target = BarJSON::enumeration<E>(BarJSON::member(json, key)).value_or(target);
}

// Together with the optional around it this gives three outcomes: no LenientModule rejects the
// whole list, one without a config skips a single entry, and one with a config is kept.
struct LenientModule
{
    // Absent when the entry cannot be used.
    std::optional<BarModuleConfig> config;
};

// Nothing when the entry is not an object, which spoils the whole list.
std::optional<LenientModule> readLenientModule(const BarJSON::Value &entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto id = BarJSON::enumeration<BarModuleID>(BarJSON::member(entry, ModuleKey::id));
    // An entry whose id is not recognised is dropped alone, so the entries around it survive.
    if (!id)
        return LenientModule {};
    const bool isOn = BarJSON::boolean(BarJSON::member(entry, ModuleKey::isOn)).value_or(false);
    // A style that cannot be read stays empty here, and the constructor then picks the module's
    // default.
    const auto style = BarJSON::enumeration<BarItemStyle>(BarJSON::member(entry, ModuleKey::style));
    return LenientModule { BarModuleConfig(*id, isOn, style) };
}

// The usable entries in document order; empty when the list cannot be read at all.
std::vector<BarModuleConfig> readModules(const BarJSON::Value *value)
{
    std::vector<BarModuleConfig> kept;
    if (!value || !value->is_array())
        return kept;
    kept.reserve(value->size());
    for (const auto &entry : *value) {
        // One entry that is not an object discards even those already kept. A list holding a good
        // module and the number 5 comes back empty, and normalise turns that into the default
        // list.
        const auto module = readLenientModule(entry);
        if (!module)
            return {};
        if (module->config)
            kept.push_back(*module->config);
    }
    return kept;
}

BarOptions readOptions(const BarJSON::Value *value)
{
    auto options = value ? BarOptions::fromJSON(*value) : std::nullopt;
    return options ? std::move(*options) : BarOptions {};
}

} // namespace

std::string_view title(BarSamplingRate rate)
{
    // Indexed by the enumerator's value, so the order must follow the enum's declaration. Too few
    // texts would still compile and leave an empty title at the end.
    constexpr std::array<std::string_view, caseCount<BarSamplingRate>> titles { "Every second",
        "Every 2 seconds", "Every 5 seconds" };
    return titles[static_cast<std::size_t>(rate)];
}

double seconds(BarSamplingRate rate)
{
    // In enum order as well: normal has the value 1 and so gives 2.0 seconds.
    constexpr std::array<double, caseCount<BarSamplingRate>> intervals { 1.0, 2.0, 5.0 };
    return intervals[static_cast<std::size_t>(rate)];
}

std::string_view title(BarAppearance appearance)
{
    constexpr std::array<std::string_view, caseCount<BarAppearance>> titles { "Automatic",
        "Light", "Dark" };
    return titles[static_cast<std::size_t>(appearance)];
}

std::string_view title(BarTemperatureUnit unit)
{
    constexpr std::array<std::string_view, caseCount<BarTemperatureUnit>> titles {
        "As your region", "Celsius", "Fahrenheit"
    };
    return titles[static_cast<std::size_t>(unit)];
}

BarModuleConfig::BarModuleConfig(BarModuleID id, bool isOn, std::optional<BarItemStyle> style)
    : id(id)
    , isOn(isOn)
{
    const auto &module = info(id);
    // The parameter hides the member of the same name, hence this->. The style is tested for
    // presence first, because an empty optional must not be dereferenced.
    this->style = style && module.offers(*style) ? *style : module.defaultStyle();
}

std::optional<BarModuleConfig> BarModuleConfig::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto id = BarJSON::enumeration<BarModuleID>(BarJSON::member(json, ModuleKey::id));
    const auto isOn = BarJSON::boolean(BarJSON::member(json, ModuleKey::isOn));
    const auto style = BarJSON::enumeration<BarItemStyle>(BarJSON::member(json, ModuleKey::style));
    if (!id || !isOn || !style)
        return std::nullopt;
    // The constructor would replace a style the module does not offer, so the entry is built
    // without one and the stored style is assigned afterwards.
    BarModuleConfig config(*id, *isOn, std::nullopt);
    config.style = *style;
    return config;
}

nlohmann::ordered_json BarModuleConfig::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[ModuleKey::id] = toString(id);
    json[ModuleKey::isOn] = isOn;
    json[ModuleKey::style] = toString(style);
    return json;
}

std::vector<BarModuleConfig> BarSettings::defaultModules()
{
    std::vector<BarModuleConfig> modules;
    modules.reserve(caseCount<BarModuleID>);
    for (const auto id : allCases<BarModuleID>()) {
        const bool isOn = std::ranges::find(defaultOnModules, id) != defaultOnModules.end();
        modules.emplace_back(id, isOn, std::nullopt);
    }
    return modules;
}

std::optional<BarSettings> BarSettings::decode(std::string_view bytes)
{
    // Both checks run on the raw bytes, before the parser builds anything from them; text that is
    // too large is not scanned for nesting either.
    if (bytes.size() > largestDocument || JSONNesting::deeperThan(bytes))
        return std::nullopt;
    // The false turns exceptions off, so a syntax error gives a discarded value, which the next
    // test catches.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJSON(json);
}

std::optional<BarSettings> BarSettings::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // Designated, so that the default module list is not built only to be replaced.
    BarSettings settings {
        .version = BarJSON::integer(BarJSON::member(json, Key::version)).value_or(currentVersion),
        .modules = normalise(readModules(BarJSON::member(json, Key::modules))),
        .options = readOptions(BarJSON::member(json, Key::options)),
        .welcomeFinished
        = BarJSON::boolean(BarJSON::member(json, Key::welcomeFinished)).value_or(false),
    };
    // The three choices are not named in the initialiser above, so they already hold their default
    // member values, which readChoice keeps when a key is unusable.
    readChoice(json, Key::sampling, settings.sampling);
    readChoice(json, Key::appearance, settings.appearance);
    readChoice(json, Key::temperatureUnit, settings.temperatureUnit);
    return settings;
}

std::optional<std::string> BarSettings::encode() const
{
    try {
        // With its default error handler dump throws type_error on invalid UTF-8; other exceptions
        // pass through to the caller.
        return toJSON().dump();
    } catch (const nlohmann::ordered_json::type_error &) {
        return std::nullopt;
    }
}

nlohmann::ordered_json BarSettings::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[Key::version] = version;
    // ordered_json stores its members in a vector, so adding another key can move them and
    // invalidate this reference. The entries must be filled before the next key is written.
    auto &entries = json[Key::modules] = nlohmann::ordered_json::array();
    for (const auto &module : modules)
        entries.push_back(module.toJSON());
    json[Key::sampling] = toString(sampling);
    json[Key::appearance] = toString(appearance);
    json[Key::temperatureUnit] = toString(temperatureUnit);
    json[Key::options] = options.toJSON();
    json[Key::welcomeFinished] = welcomeFinished;
    return json;
}

std::vector<BarModuleConfig> BarSettings::normalise(std::vector<BarModuleConfig> kept)
{
    // This also covers a stored list that is empty or whose entries were all unusable.
    if (kept.empty())
        return defaultModules();
    std::bitset<caseCount<BarModuleID>> named;
    std::vector<BarModuleConfig> modules;
    modules.reserve(caseCount<BarModuleID>);
    for (const auto &config : kept) {
        const auto index = static_cast<std::size_t>(config.id);
        // With modules A, B and C in the catalogue, the kept entries B, A, B become B, A here, and
        // the loop below appends C, switched off.
        if (!named[index])
            modules.push_back(config);
        named.set(index);
    }
    for (const auto id : allCases<BarModuleID>()) {
        if (!named[static_cast<std::size_t>(id)])
            modules.emplace_back(id, false, std::nullopt);
    }
    return modules;
}

void BarSettings::resetModules()
{
    modules = defaultModules();
}

} // namespace tarnwick
