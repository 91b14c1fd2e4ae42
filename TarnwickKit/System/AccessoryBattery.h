#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What sort of accessory a device is.
enum class AccessoryBatteryKind {
    airpods,
    airpodsPro,
    airpodsMax,
    earbuds,
    headphones,
    magicMouse,
    mouse,
    magicKeyboard,
    keyboard,
    magicTrackpad,
    gameController,
    speaker,
    other,
};

namespace AccessoryBatteryKinds {

// Every kind, in declaration order.
const std::vector<AccessoryBatteryKind> &all();
std::string_view toString(AccessoryBatteryKind kind);
// The kind whose case name is exactly the text; none for any other text.
std::optional<AccessoryBatteryKind> fromString(std::string_view text);

// Recognises the kind from the device's name, its category and whether it has a left or right
// bud; always gives a kind.
AccessoryBatteryKind recognise(
    std::string_view name, std::optional<std::string_view> category, bool hasBuds);

std::string_view symbolName(AccessoryBatteryKind kind);
std::string_view genericName(AccessoryBatteryKind kind);

} // namespace AccessoryBatteryKinds

// One connected accessory with its batteries.
struct AccessoryBattery
{
    // One battery of a device.
    struct Part
    {
        // Ordered left < right < chargingCase < main, by raw value.
        enum class Role : int { left = 0, right = 1, chargingCase = 2, main = 3 };

        Role role = Role::main;
        std::int64_t percent = 0; // always 0...100
        bool isCharging = false;

        Part() = default;
        // Clamps the percent to 0...100.
        Part(Role role, std::int64_t percent, bool isCharging);

        friend bool operator==(const Part &, const Part &) = default;
    };

    std::string id; // the hardware address when the system gives one, else the name
    std::string name;
    AccessoryBatteryKind kind = AccessoryBatteryKind::other;
    std::vector<Part> parts; // sorted by role

    AccessoryBattery() = default;
    // Sorts the parts by role, keeping the order of parts of equal role.
    AccessoryBattery(
        std::string id, std::string name, AccessoryBatteryKind kind, std::vector<Part> parts);

    // The battery that stands for the device: the lower bud, else the main battery, else the
    // first one.
    std::optional<Part> headlinePart() const;
    std::vector<Part> budParts() const;
    std::optional<Part> casePart() const;
    std::string_view symbolName() const { return AccessoryBatteryKinds::symbolName(kind); }

    friend bool operator==(const AccessoryBattery &, const AccessoryBattery &) = default;
};

namespace AccessoryBatteryRoles {

// Every role, in order.
const std::vector<AccessoryBattery::Part::Role> &all();
std::optional<AccessoryBattery::Part::Role> fromRawValue(int rawValue);
// "Left", "Right", "Case"; none for the main battery.
std::optional<std::string_view> label(AccessoryBattery::Part::Role role);

} // namespace AccessoryBatteryRoles

namespace AccessoryBatteryKinds {

// The symbol of one battery of a device of the kind.
std::string_view symbolName(AccessoryBatteryKind kind, AccessoryBattery::Part::Role role);

} // namespace AccessoryBatteryKinds

} // namespace tarnwick
