/*
 * Classifies connected devices and answers how each is titled, drawn and measured. One constant
 * table holds the fixed facts of every kind and is indexed by the kind itself, while detection
 * works from lower-cased names, categories and product numbers, trying the most specific rules
 * first. Battery levels are clamped when built through `make`, turned into tones by two
 * thresholds, and reduced to one headline level per device. The only state that changes is the
 * symbol resolver, which is shared by the whole process and guarded by a mutex.
 */
#include <TarnwickKit/Devices/ConnectedDevice.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <mutex>

namespace tarnwick {

namespace {

using DeviceKind = ConnectedDeviceKind;
using DevicePart = ConnectedDevice::Part;

struct DeviceKindRow
{
    DeviceKind kind;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    bool isEarbuds;
    bool isPeripheral;
};

// Row order must equal the enumerators' order, because `deviceKindRow` uses the enumerator's value
// as the index. `DeviceKind::airpodsPro` has value 3 and so reads the fourth row. A kind inserted
// in the enum without a row at the same place would shift the answers of every kind after it.
constexpr std::array<DeviceKindRow, 19> deviceKindRows = { {
    { DeviceKind::airpods, "airpods", "Earbuds", "airpods", true, false },
    { DeviceKind::airpods3, "airpods3", "Earbuds", "airpods.gen3", true, false },
    { DeviceKind::airpods4, "airpods4", "Earbuds", "airpods.gen4", true, false },
    { DeviceKind::airpodsPro, "airpodsPro", "Earbuds", "airpodspro", true, false },
    { DeviceKind::airpodsMax, "airpodsMax", "Headphones", "airpodsmax", false, false },
    { DeviceKind::powerbeatsPro, "powerbeatsPro", "Earbuds", "beats.powerbeats.pro", true, false },
    { DeviceKind::studioBuds, "studioBuds", "Earbuds", "beats.studiobuds", true, false },
    { DeviceKind::fitPro, "fitPro", "Earbuds", "beats.fitpro", true, false },
    { DeviceKind::powerbeats, "powerbeats", "Headphones", "beats.powerbeats", false, false },
    { DeviceKind::beatsHeadphones, "beatsHeadphones", "Headphones", "beats.headphones", false, false },
    { DeviceKind::earbuds, "earbuds", "Earbuds", "earbuds", true, false },
    { DeviceKind::headphones, "headphones", "Headphones", "headphones", false, false },
    { DeviceKind::speaker, "speaker", "Speaker", "hifispeaker", false, false },
    { DeviceKind::keyboard, "keyboard", "Keyboard", "keyboard", false, true },
    { DeviceKind::magicMouse, "magicMouse", "Mouse", "magicmouse", false, true },
    { DeviceKind::mouse, "mouse", "Mouse", "computermouse", false, true },
    { DeviceKind::trackpad, "trackpad", "Trackpad", "rectangle.and.hand.point.up.left", false, true },
    { DeviceKind::gameController, "gameController", "Controller", "gamecontroller", false, true },
    { DeviceKind::accessory, "accessory", "Accessory", "dot.radiowaves.left.and.right", false, true },
} };

// A rule of detection: a name part or one of the product identifiers decides.
struct DetectRule
{
    // The kind given when a name part or a product number matches.
    DeviceKind kind;
    // Searched for inside a lower-cased name, so these must be written in lower case.
    std::vector<std::string_view> nameParts;
    std::vector<std::int64_t> productIDs;
};

// The order matters, since `detect` takes the first rule that matches. Longer names stand before
// the names they contain: "powerbeats pro" before "powerbeats", and that before "beats". "Beats
// Studio Buds" also contains "beats", and becomes `studioBuds` only because that rule comes
// earlier.
const std::vector<DetectRule> &detectRules()
{
    static const std::vector<DetectRule> rules = {
        { DeviceKind::airpodsPro, { "airpods pro" }, { 0x200E, 0x2014, 0x2024 } },
        { DeviceKind::airpodsMax, { "airpods max" }, { 0x200A, 0x201F } },
        { DeviceKind::airpods4, { "airpods 4" }, { 0x2019, 0x201B } },
        { DeviceKind::airpods3, { "airpods (3", "airpods 3" }, { 0x2013 } },
        { DeviceKind::airpods, { "airpods" }, { 0x2002, 0x200F } },
        { DeviceKind::powerbeatsPro, { "powerbeats pro" }, { 0x200B } },
        { DeviceKind::studioBuds, { "studio buds" }, { 0x2011, 0x2016 } },
        { DeviceKind::fitPro, { "fit pro" }, { 0x2012 } },
        { DeviceKind::powerbeats, { "powerbeats" }, {} },
        { DeviceKind::beatsHeadphones, { "beats" }, { 0x2006, 0x2009, 0x200C, 0x2017 } },
    };
    return rules;
}

// Matched as substrings of the lower-cased name. The JBL entries name product lines rather than
// the maker, so "JBL Flip 6" is a speaker while "JBL Tune" matches nothing here and ends as
// headphones.
constexpr std::array<std::string_view, 13> speakerWords = { "speaker", "boom", "soundlink", "homepod", "sonos",
    "soundbar", "partybox", "jbl flip", "jbl charge", "jbl go", "jbl clip", "jbl pulse", "jbl xtreme" };

// Unchecked lookup: the kind must be one of the declared enumerators, otherwise the index runs
// past the table.
const DeviceKindRow &deviceKindRow(DeviceKind kind)
{
    return deviceKindRows[static_cast<std::size_t>(kind)];
}

bool deviceHas(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::mutex &deviceSymbolMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and replaced only with `deviceSymbolMutex` held. It starts empty, which `deviceHasSymbol`
// answers as false.
std::function<bool(std::string_view)> &deviceSymbolResolver()
{
    static std::function<bool(std::string_view)> resolver;
    return resolver;
}

bool deviceHasSymbol(std::string_view name)
{
    // The lock stays held while the resolver runs. A resolver must therefore not call
    // `setSymbolResolver` or ask for the symbol of `airpods4`, as either would lock the same
    // non-recursive mutex again.
    const std::lock_guard lock(deviceSymbolMutex());
    return deviceSymbolResolver() && deviceSymbolResolver()(name);
}

} // namespace

namespace ConnectedDeviceKinds {

const std::vector<ConnectedDeviceKind> &all()
{
    // Built once from the table on first use, so the list follows the table's order and a new row
    // appears here without further work.
    static const std::vector<ConnectedDeviceKind> kinds = [] {
        std::vector<ConnectedDeviceKind> result;
        for (const auto &row : deviceKindRows)
            result.push_back(row.kind);
        return result;
    }();
    return kinds;
}

std::string_view rawValue(ConnectedDeviceKind kind)
{
    return deviceKindRow(kind).raw;
}

std::optional<ConnectedDeviceKind> fromRawValue(std::string_view text)
{
    // The comparison is exact and case-sensitive: "airpodsPro" is found, "airpodspro" is not.
    for (const auto &row : deviceKindRows)
        if (row.raw == text)
            return row.kind;
    return std::nullopt;
}

std::string_view title(ConnectedDeviceKind kind)
{
    return deviceKindRow(kind).title;
}

std::string symbolName(ConnectedDeviceKind kind)
{
    // The newest earbuds' symbol is not in every symbol set: fall back on the previous generation's.
    if (kind == DeviceKind::airpods4 && !deviceHasSymbol(deviceKindRow(kind).symbol))
        return "airpods.gen3";
    return std::string(deviceKindRow(kind).symbol);
}

bool isEarbuds(ConnectedDeviceKind kind)
{
    return deviceKindRow(kind).isEarbuds;
}

bool isPeripheral(ConnectedDeviceKind kind)
{
    return deviceKindRow(kind).isPeripheral;
}

// Tries the evidence from strongest to weakest: product rules, signs of separate buds, words for
// input devices, words for speakers, then headphones as the default. The product number is
// compared without its maker, so a caller should pass only numbers whose maker has been checked,
// as `reading` does through `appleProductID`.
ConnectedDeviceKind detect(std::string_view name, const std::optional<std::string> &category,
    std::optional<std::int64_t> productID, bool hasBuds)
{
    const std::string lowerName = UnicodeText::lowercased(name);
    const std::string lowerCategory = category ? UnicodeText::lowercased(*category) : std::string();
    // Name and number count equally within a rule, and the rule's place decides between rules. A
    // device named "My AirPods" with product 0x2013 becomes `airpods3`, because that number
    // matches before the general "airpods" rule is reached.
    for (const auto &rule : detectRules()) {
        const bool byName = std::any_of(rule.nameParts.begin(), rule.nameParts.end(),
            [&](std::string_view part) { return deviceHas(lowerName, part); });
        const bool byNumber = productID
            && std::find(rule.productIDs.begin(), rule.productIDs.end(), *productID) != rule.productIDs.end();
        if (byName || byNumber)
            return rule.kind;
    }
    // Separate left or right levels are enough to mean earbuds, whatever the name says.
    if (hasBuds || deviceHas(lowerName, "buds"))
        return DeviceKind::earbuds;
    // Here `accessory` means that no input word was found, so it falls through to the speaker test
    // instead of being returned.
    if (const DeviceKind peripheral = peripheralKind(name, category); peripheral != DeviceKind::accessory)
        return peripheral;
    if (deviceHas(lowerCategory, "speaker")
        || std::any_of(speakerWords.begin(), speakerWords.end(),
            [&](std::string_view word) { return deviceHas(lowerName, word); }))
        return DeviceKind::speaker;
    return DeviceKind::headphones;
}

// The tests run in a fixed order, so a name holding both "keyboard" and "trackpad" is a trackpad.
// `accessory` is the answer when nothing matches, and `detect` relies on that.
ConnectedDeviceKind peripheralKind(std::string_view name, const std::optional<std::string> &category)
{
    const std::string n = UnicodeText::lowercased(name);
    const std::string c = category ? UnicodeText::lowercased(*category) : std::string();
    if (deviceHas(n, "trackpad") || deviceHas(c, "trackpad"))
        return DeviceKind::trackpad;
    if (deviceHas(n, "keyboard") || deviceHas(c, "keyboard"))
        return DeviceKind::keyboard;
    // "magic" is looked for only in the name and only once the device is known to be a mouse, so
    // "Magic Keyboard" stays a keyboard.
    if (deviceHas(n, "mouse") || deviceHas(c, "mouse"))
        return deviceHas(n, "magic") ? DeviceKind::magicMouse : DeviceKind::mouse;
    if (deviceHas(n, "controller") || deviceHas(c, "game"))
        return DeviceKind::gameController;
    return DeviceKind::accessory;
}

// Replaces the resolver for later lookups; an empty function brings back the fallback symbol for
// `airpods4`.
void setSymbolResolver(std::function<bool(std::string_view)> hasSymbol)
{
    const std::lock_guard lock(deviceSymbolMutex());
    deviceSymbolResolver() = std::move(hasSymbol);
}

} // namespace ConnectedDeviceKinds

ConnectedDevice::Level ConnectedDevice::Level::make(std::int64_t percent, bool isCharging)
{
    return { std::clamp<std::int64_t>(percent, 0, 100), isCharging };
}

ConnectedDevice::Tone ConnectedDevice::Level::tone() const
{
    // Charging outranks the percent: 5 percent on the charger is good, 5 percent off it is low.
    return isCharging ? Tone::good : ConnectedDeviceTones::of(percent);
}

std::optional<ConnectedDevice::Level> ConnectedDevice::headlineLevel() const
{
    const auto left = levels.find(DevicePart::left);
    const auto right = levels.find(DevicePart::right);
    // The whole level is returned, so the charging flag belongs to the same bud as the percent.
    // Left 40 and right 35 give the right bud; equal percents give the left.
    if (left != levels.end() && right != levels.end())
        return right->second.percent < left->second.percent ? right->second : left->second;
    if (left != levels.end())
        return left->second;
    if (right != levels.end())
        return right->second;
    // Main is tried before the case, the reverse of the map's order, so a plain walk of `levels`
    // would not do.
    for (const DevicePart part : { DevicePart::main, DevicePart::chargingCase })
        if (const auto found = levels.find(part); found != levels.end())
            return found->second;
    return std::nullopt;
}

std::vector<std::pair<ConnectedDevice::Part, ConnectedDevice::Level>> ConnectedDevice::orderedLevels() const
{
    // The map orders its parts by raw value, which is the order wanted.
    return { levels.begin(), levels.end() };
}

// Main uses the symbol of the kind. Buds have symbols only for the kinds in the table below, while
// a case of another kind gets a general one: for `airpods4`, left gives nothing and the case gives
// "earbuds.case".
std::optional<std::string> ConnectedDevice::symbolName(DevicePart part) const
{
    if (part == DevicePart::main)
        return ConnectedDeviceKinds::symbolName(kind);
    struct Symbols
    {
        DeviceKind kind;
        std::string_view left;
        std::string_view right;
        std::string_view chargingCase;
    };
    static constexpr std::array<Symbols, 3> budSymbols = { {
        { DeviceKind::airpodsPro, "airpodpro.left", "airpodpro.right", "airpodspro.chargingcase.wireless" },
        { DeviceKind::airpods3, "airpod.gen3.left", "airpod.gen3.right", "airpods.gen3.chargingcase.wireless" },
        { DeviceKind::airpods, "airpod.left", "airpod.right", "airpods.chargingcase" },
    } };
    for (const auto &symbols : budSymbols) {
        if (symbols.kind != kind)
            continue;
        if (part == DevicePart::left)
            return std::string(symbols.left);
        if (part == DevicePart::right)
            return std::string(symbols.right);
        // Only the case can reach this line, since main returned at the top and both buds just
        // above.
        return std::string(symbols.chargingCase);
    }
    if (part == DevicePart::chargingCase)
        return "earbuds.case";
    return std::nullopt;
}

namespace ConnectedDeviceParts {

std::optional<ConnectedDevice::Part> fromRawValue(int rawValue)
{
    // Checked before the cast so that -1 or 4 gives nothing instead of a part outside the enum.
    // The upper bound relies on `main` having the highest value.
    if (rawValue < 0 || rawValue > static_cast<int>(DevicePart::main))
        return std::nullopt;
    return static_cast<DevicePart>(rawValue);
}

std::optional<std::string_view> label(ConnectedDevice::Part part)
{
    switch (part) {
    case DevicePart::left: return "L";
    case DevicePart::right: return "R";
    case DevicePart::chargingCase: return "Case";
    case DevicePart::main: break;
    }
    return std::nullopt;
}

} // namespace ConnectedDeviceParts

namespace ConnectedDeviceTones {

ConnectedDevice::Tone of(std::int64_t percent)
{
    constexpr std::int64_t lowUpTo = 20;
    constexpr std::int64_t goodFrom = 40;
    // The lower bound belongs to low and the upper one to good, hence `<=` here and `<` below.
    if (percent <= lowUpTo)
        return ConnectedDevice::Tone::low;
    if (percent < goodFrom)
        return ConnectedDevice::Tone::warning;
    return ConnectedDevice::Tone::good;
}

} // namespace ConnectedDeviceTones

} // namespace tarnwick
