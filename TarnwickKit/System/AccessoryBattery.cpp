/*
 * Sorts accessories into kinds, looks up the texts and symbols of each kind, and picks out single
 * batteries of a device. Recognition tries the name first, then the category, and last whether the
 * device has buds; both texts are lowercased beforehand because the rules are written in lower
 * case. The lookups by kind index one table laid out in the order of the enum, while fromString
 * searches the same table. A device built from its parts keeps them sorted by role, which settles
 * ties and fallbacks when a battery is chosen.
 */
#include <TarnwickKit/System/AccessoryBattery.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tarnwick {

namespace {

using Kind = AccessoryBatteryKind;
using Role = AccessoryBattery::Part::Role;

struct KindRow
{
    Kind kind;
    std::string_view text;
    std::string_view symbol;
    std::string_view generic;
};

// The rows must stand in the declaration order of AccessoryBatteryKind, because rowOf uses the
// enum value as the index. A kind added to the enum needs its row at the same place here, or the
// kinds after it would get their neighbours' texts.
constexpr std::array<KindRow, 13> kindRows = { {
    { Kind::airpods, "airpods", "airpods", "Earbuds" },
    { Kind::airpodsPro, "airpodsPro", "airpodspro", "Earbuds" },
    { Kind::airpodsMax, "airpodsMax", "airpodsmax", "Headphones" },
    { Kind::earbuds, "earbuds", "earbuds", "Earbuds" },
    { Kind::headphones, "headphones", "headphones", "Headphones" },
    { Kind::magicMouse, "magicMouse", "magicmouse", "Mouse" },
    { Kind::mouse, "mouse", "computermouse", "Mouse" },
    { Kind::magicKeyboard, "magicKeyboard", "keyboard", "Keyboard" },
    { Kind::keyboard, "keyboard", "keyboard", "Keyboard" },
    { Kind::magicTrackpad, "magicTrackpad", "rectangle.and.hand.point.up.left", "Trackpad" },
    { Kind::gameController, "gameController", "gamecontroller", "Controller" },
    { Kind::speaker, "speaker", "hifispeaker", "Speaker" },
    { Kind::other, "other", "dot.radiowaves.left.and.right", "Accessory" },
} };

// The index is not checked, so the kind must be one of the declared values.
const KindRow &rowOf(Kind kind)
{
    return kindRows[static_cast<std::size_t>(kind)];
}

// Matches a needle anywhere in the text, whereas isAny needs the whole text to equal a candidate.
bool containsAny(std::string_view text, const std::vector<std::string_view> &needles)
{
    return std::any_of(needles.begin(), needles.end(),
        [&](std::string_view needle) { return text.find(needle) != text.npos; });
}

bool isAny(std::string_view text, std::initializer_list<std::string_view> candidates)
{
    return std::find(candidates.begin(), candidates.end(), text) != candidates.end();
}

// The first rule that matches decides. A rule without a kind names a listening device: earbuds
// when it has buds, else headphones.
struct NameRule
{
    std::vector<std::string_view> needles;
    std::optional<Kind> kind;
};

// Expects the name in lower case. None means that no rule matched, which lets recognise go on to
// the category.
std::optional<Kind> kindFromName(std::string_view name, bool hasBuds)
{
    // Order matters, as the longer needles contain the shorter ones: "airpods pro" must be tried
    // before "airpods", and "magic mouse" before "mouse". Likewise "beats studio buds" meets the
    // "buds" rule before "beats" and is earbuds even when hasBuds is false.
    static const std::vector<NameRule> rules = {
        { { "airpods max" }, Kind::airpodsMax },
        { { "airpods pro" }, Kind::airpodsPro },
        { { "airpods" }, Kind::airpods },
        { { "magic mouse" }, Kind::magicMouse },
        { { "magic keyboard" }, Kind::magicKeyboard },
        { { "magic trackpad" }, Kind::magicTrackpad },
        { { "mouse" }, Kind::mouse },
        { { "keyboard" }, Kind::keyboard },
        { { "trackpad" }, Kind::magicTrackpad },
        { { "controller", "gamepad" }, Kind::gameController },
        { { "buds", "earbuds" }, Kind::earbuds },
        { { "headphones", "beats" }, std::nullopt },
        { { "speaker", "homepod" }, Kind::speaker },
    };
    for (const auto &rule : rules) {
        // A name with "beats" but no earlier needle reaches a rule without a kind, so hasBuds
        // decides between earbuds and headphones.
        if (containsAny(name, rule.needles))
            return rule.kind.value_or(hasBuds ? Kind::earbuds : Kind::headphones);
    }
    return std::nullopt;
}

// Expects the category in lower case and compares it whole, so "wireless mouse" matches nothing
// here although it would as a name.
std::optional<Kind> kindFromCategory(std::string_view category, bool hasBuds)
{
    if (isAny(category, { "headset", "headphones" }))
        return hasBuds ? Kind::earbuds : Kind::headphones;
    if (category == "mouse")
        return Kind::mouse;
    if (category == "keyboard")
        return Kind::keyboard;
    // There is no plain trackpad kind, so each recognised trackpad takes this one.
    if (category == "trackpad")
        return Kind::magicTrackpad;
    if (isAny(category, { "gamecontroller", "game controller" }))
        return Kind::gameController;
    if (category == "speaker")
        return Kind::speaker;
    return std::nullopt;
}

bool isBud(const AccessoryBattery::Part &part)
{
    return part.role == Role::left || part.role == Role::right;
}

} // namespace

namespace AccessoryBatteryKinds {

const std::vector<Kind> &all()
{
    // Built from the table on the first call, so the list follows the order of its rows.
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> list;
        for (const auto &row : kindRows)
            list.push_back(row.kind);
        return list;
    }();
    return kinds;
}

std::string_view toString(Kind kind)
{
    return rowOf(kind).text;
}

// Compares with the text column, and case counts: "airpodsPro" is found, but "airpodspro", which
// is that row's symbol, is not.
std::optional<Kind> fromString(std::string_view text)
{
    const auto found = std::find_if(
        kindRows.begin(), kindRows.end(), [&](const KindRow &row) { return row.text == text; });
    return found == kindRows.end() ? std::nullopt : std::optional<Kind>(found->kind);
}

Kind recognise(std::string_view name, std::optional<std::string_view> category, bool hasBuds)
{
    // The name outranks the category: a device named "Desk Mouse" with the category "keyboard" is
    // a mouse.
    if (const auto kind = kindFromName(UnicodeText::lowercased(name), hasBuds))
        return *kind;
    if (const auto kind = kindFromCategory(UnicodeText::lowercased(category.value_or("")), hasBuds))
        return *kind;
    // Reached only when neither text was recognised; having a left or right bud is then enough to
    // call it earbuds.
    return hasBuds ? Kind::earbuds : Kind::other;
}

std::string_view symbolName(Kind kind)
{
    return rowOf(kind).symbol;
}

std::string_view genericName(Kind kind)
{
    return rowOf(kind).generic;
}

std::string_view symbolName(Kind kind, Role role)
{
    const bool airpods = kind == Kind::airpods;
    const bool airpodsPro = kind == Kind::airpodsPro;
    // Only these two kinds have a symbol of their own for each part. For the others the case gets
    // a shared symbol, and every other part shows the symbol of the whole device.
    if (!airpods && !airpodsPro)
        return role == Role::chargingCase ? "earbuds.case" : symbolName(kind);
    switch (role) {
    case Role::left:
        return airpods ? "airpod.left" : "airpodpro.left";
    case Role::right:
        return airpods ? "airpod.right" : "airpodpro.right";
    case Role::chargingCase:
        return airpods ? "airpods.chargingcase" : "airpodspro.chargingcase.wireless";
    case Role::main:
        return airpods ? "airpods" : "airpodspro";
    }
    return symbolName(kind);
}

} // namespace AccessoryBatteryKinds

namespace AccessoryBatteryRoles {

const std::vector<Role> &all()
{
    static const std::vector<Role> roles
        = { Role::left, Role::right, Role::chargingCase, Role::main };
    return roles;
}

std::optional<Role> fromRawValue(int rawValue)
{
    // The raw values run from 0 to 3 without a gap and main is the highest, so checking both ends
    // is enough: 4 gives none. A role added after main would need a new upper bound.
    if (rawValue < 0 || rawValue > static_cast<int>(Role::main))
        return std::nullopt;
    return static_cast<Role>(rawValue);
}

std::optional<std::string_view> label(Role role)
{
    switch (role) {
    case Role::left:
        return "Left";
    case Role::right:
        return "Right";
    case Role::chargingCase:
        return "Case";
    case Role::main:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace AccessoryBatteryRoles

// Readings out of range are pulled to the nearest end: 104 becomes 100 and -1 becomes 0.
AccessoryBattery::Part::Part(Role role, std::int64_t percent, bool isCharging)
    : role(role)
    , percent(std::clamp<std::int64_t>(percent, 0, 100))
    , isCharging(isCharging)
{
}

AccessoryBattery::AccessoryBattery(
    std::string id, std::string name, AccessoryBatteryKind kind, std::vector<Part> parts)
    : id(std::move(id))
    , name(std::move(name))
    , kind(kind)
    , parts(std::move(parts))
{
    // The parameter of the same name has already been moved from, so the sort has to reach the
    // member through this.
    std::stable_sort(this->parts.begin(), this->parts.end(),
        [](const Part &a, const Part &b) { return a.role < b.role; });
}

std::optional<AccessoryBattery::Part> AccessoryBattery::headlinePart() const
{
    std::optional<Part> lowestBud;
    for (const auto &part : parts) {
        // The strict comparison keeps the earlier bud on a tie, which is the left one in sorted
        // parts. With left 80, right 35 and case 20 the answer is the right bud, since the case is
        // not considered while there is a bud.
        if (isBud(part) && (!lowestBud || part.percent < lowestBud->percent))
            lowestBud = part;
    }
    if (lowestBud)
        return lowestBud;
    const auto main = std::find_if(
        parts.begin(), parts.end(), [](const Part &part) { return part.role == Role::main; });
    if (main != parts.end())
        return *main;
    // With neither a bud nor a main battery, the case can stand for the device; a device without
    // parts gives none.
    return parts.empty() ? std::nullopt : std::optional<Part>(parts.front());
}

// Keeps the order of parts, so left comes before right; empty for a device without buds.
std::vector<AccessoryBattery::Part> AccessoryBattery::budParts() const
{
    std::vector<Part> buds;
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(buds), isBud);
    return buds;
}

std::optional<AccessoryBattery::Part> AccessoryBattery::casePart() const
{
    const auto found = std::find_if(parts.begin(), parts.end(),
        [](const Part &part) { return part.role == Role::chargingCase; });
    return found == parts.end() ? std::nullopt : std::optional<Part>(*found);
}

} // namespace tarnwick
