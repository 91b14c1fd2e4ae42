/*
 * Turns the bar's options into JSON and back, and gives the display titles of their enumeration
 * cases. Reading starts from a default BarOptions and replaces one field at a time, only when its
 * key yields a usable value, so one bad entry does not cost the others. Single enumeration values,
 * limited lists and nested option groups each have their own helper, and the helpers leave the
 * fallback to what the field already holds.
 */
#include <TarnwickBarCore/Settings/BarJSON.h>
#include <TarnwickBarCore/Settings/BarOptions.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnwick {

namespace {

// The JSON keys, in the order they are written.
namespace Key {
// Reader and writer share these names, so after a change here a value saved under the old name is
// no longer found and its default applies.
constexpr const char *overviewParts = "overviewParts";
constexpr const char *memoryFigure = "memoryFigure";
constexpr const char *networkFigure = "networkFigure";
constexpr const char *networkBits = "networkBits";
constexpr const char *diskFigure = "diskFigure";
constexpr const char *diskVolume = "diskVolume";
constexpr const char *batteryFigure = "batteryFigure";
constexpr const char *sensorFigure = "sensorFigure";
constexpr const char *cityIDs = "cityIDs";
constexpr const char *calendarFigure = "calendarFigure";
constexpr const char *timerPresets = "timerPresets";
constexpr const char *nowPlayingLength = "nowPlayingLength";
constexpr const char *git = "git";
constexpr const char *ping = "ping";
constexpr const char *everyday = "everyday";
} // namespace Key

constexpr std::size_t overviewPartLimit = 3;
constexpr std::size_t timerPresetLimit = 6;
// In minutes, both ends allowed: 1 and 600 pass, while 0 and 601 are dropped from the list.
constexpr std::int64_t shortestTimer = 1;
constexpr std::int64_t longestTimer = 600;
// A length outside these is pulled to the nearest end, not dropped: 5 becomes 10 and 100 becomes
// 60.
constexpr std::int64_t shortestNowPlaying = 10;
constexpr std::int64_t longestNowPlaying = 60;

// Indexes by the case's position, so each list of titles below must follow the order in which its
// enumeration declares the cases. The array takes its size from caseCount: a title too many fails
// to compile, but a missing one compiles and leaves the last title empty.
template<typename E>
std::string_view titleIn(const std::array<std::string_view, caseCount<E>> &titles, E value)
{
    return titles[static_cast<std::size_t>(value)];
}

// Keeps the first occurrence of each element, in order.
template<typename T>
std::vector<T> withoutRepeats(std::vector<T> elements)
{
    std::vector<T> kept;
    kept.reserve(elements.size());
    for (auto &element : elements) {
        // The search comes before the move because it must still read the element. It needs only
        // equality, and its cost grows with the square of the list's length.
        if (std::ranges::find(kept, element) == kept.end())
            kept.push_back(std::move(element));
    }
    return kept;
}

// Cuts the tail and keeps the order; a list within the limit comes back unchanged.
template<typename T>
std::vector<T> firstOf(std::vector<T> elements, std::size_t limit)
{
    if (elements.size() > limit)
        elements.resize(limit);
    return elements;
}

// Leaves the target alone when the key gives no case, so the caller must have put the fallback
// there first.
template<BarEnumeration E>
void readFigure(const BarJSON::Value &json, const char *key, E &target)
{
    target = BarJSON::enumeration<E>(BarJSON::member(json, key)).value_or(target);
}

// Unrecognised names are skipped before repeats are dropped; the limit comes last.
std::optional<std::vector<BarOverviewPart>> readOverviewParts(const BarJSON::Value *value)
{
    const auto names = BarJSON::strings(value);
    if (!names)
        return std::nullopt;
    std::vector<BarOverviewPart> parts;
    for (const auto &name : *names) {
        if (const auto part = fromString<BarOverviewPart>(name))
            parts.push_back(*part);
    }
    // A list without one recognised name counts as absent, so the default parts stay.
    if (parts.empty())
        return std::nullopt;
    // "gpu", "gpu", "cpu", "disk", "memory" gives gpu, cpu and disk; cutting to three first would
    // have left only gpu and cpu.
    return firstOf(withoutRepeats(std::move(parts)), overviewPartLimit);
}

// The range filter comes first, then the empty check, then repeats, then the limit.
std::optional<std::vector<std::int64_t>> readTimerPresets(const BarJSON::Value *value)
{
    auto minutes = BarJSON::integers(value);
    if (!minutes)
        return std::nullopt;
    std::erase_if(*minutes, [](std::int64_t length) {
        return length < shortestTimer || length > longestTimer;
    });
    if (minutes->empty())
        return std::nullopt;
    // 0, 5, 5, 25, 700 loses 0 and 700 to the range, then the second 5, and gives 5 and 25.
    return firstOf(withoutRepeats(std::move(*minutes)), timerPresetLimit);
}

// The nested type judges its own value; when it gives nothing, the target stays whole.
template<typename T>
void readNested(const BarJSON::Value &json, const char *key, T &target)
{
    if (const auto *nested = BarJSON::member(json, key)) {
        if (auto options = T::fromJSON(*nested))
            target = std::move(*options);
    }
}

} // namespace

// The JSON is written with toString(), not with these titles, so their wording can change without
// touching saved options.
std::string_view title(BarOverviewPart part)
{
    return titleIn<BarOverviewPart>({ "CPU", "Memory", "Disk", "GPU" }, part);
}

std::string_view title(BarMemoryFigure figure)
{
    return titleIn<BarMemoryFigure>({ "Memory used, %", "Memory used, GB", "Memory pressure" },
        figure);
}

std::string_view title(BarNetworkFigure figure)
{
    return titleIn<BarNetworkFigure>({ "Up and down", "Download", "Upload" }, figure);
}

std::string_view title(BarDiskFigure figure)
{
    return titleIn<BarDiskFigure>({ "Free space", "Space used, %", "Reading and writing" },
        figure);
}

std::string_view title(BarBatteryFigure figure)
{
    return titleIn<BarBatteryFigure>({ "Charge", "Time left" }, figure);
}

std::string_view title(BarSensorFigure figure)
{
    return titleIn<BarSensorFigure>({ "Processor temperature", "Graphics temperature",
                                        "Battery temperature", "Fan speed" },
        figure);
}

std::string_view title(BarCalendarFigure figure)
{
    return titleIn<BarCalendarFigure>({ "Next event and its time",
                                          "Next event and how long until it" },
        figure);
}

std::optional<BarOptions> BarOptions::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    using namespace BarJSON;
    BarOptions options;
    if (auto parts = readOverviewParts(member(json, Key::overviewParts)))
        options.overviewParts = std::move(*parts);
    readFigure(json, Key::memoryFigure, options.memoryFigure);
    readFigure(json, Key::networkFigure, options.networkFigure);
    options.networkBits = boolean(member(json, Key::networkBits)).value_or(options.networkBits);
    readFigure(json, Key::diskFigure, options.diskFigure);
    // Without a usable text the field stays absent, which stands for the startup volume.
    if (const auto volume = text(member(json, Key::diskVolume)))
        options.diskVolume = std::string(*volume);
    readFigure(json, Key::batteryFigure, options.batteryFigure);
    readFigure(json, Key::sensorFigure, options.sensorFigure);
    // There is no empty check here, unlike for the parts and the presets, since the list of cities
    // may be empty.
    if (auto cities = strings(member(json, Key::cityIDs)))
        options.cityIDs = withoutRepeats(std::move(*cities));
    readFigure(json, Key::calendarFigure, options.calendarFigure);
    if (auto presets = readTimerPresets(member(json, Key::timerPresets)))
        options.timerPresets = std::move(*presets);
    if (const auto length = integer(member(json, Key::nowPlayingLength)))
        options.nowPlayingLength = std::clamp(*length, shortestNowPlaying, longestNowPlaying);
    readNested(json, Key::git, options.git);
    readNested(json, Key::ping, options.ping);
    readNested(json, Key::everyday, options.everyday);
    return options;
}

nlohmann::ordered_json BarOptions::toJSON() const
{
    // The ordered type keeps keys as they are inserted, so the order of the statements below is
    // the order in the output.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // The ordered type holds its members in a vector, so adding another key can move this array;
    // the reference must not be used after the loop.
    auto &parts = json[Key::overviewParts] = nlohmann::ordered_json::array();
    for (const auto part : overviewParts)
        parts.push_back(toString(part));
    json[Key::memoryFigure] = toString(memoryFigure);
    json[Key::networkFigure] = toString(networkFigure);
    json[Key::networkBits] = networkBits;
    json[Key::diskFigure] = toString(diskFigure);
    // Left out when absent, so that reading the document again gives an absent volume.
    if (diskVolume)
        json[Key::diskVolume] = *diskVolume;
    json[Key::batteryFigure] = toString(batteryFigure);
    json[Key::sensorFigure] = toString(sensorFigure);
    json[Key::cityIDs] = cityIDs;
    json[Key::calendarFigure] = toString(calendarFigure);
    json[Key::timerPresets] = timerPresets;
    json[Key::nowPlayingLength] = nowPlayingLength;
    json[Key::git] = git.toJSON();
    json[Key::ping] = ping.toJSON();
    json[Key::everyday] = everyday.toJSON();
    return json;
}

} // namespace tarnwick
