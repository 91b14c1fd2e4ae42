/*
 * Turns accessory power sources and Bluetooth device records into one sorted list of accessory
 * batteries. read() takes both inputs once; listReading() and registryReadings() bring them to
 * percentages of 0 to 100 and addresses in one spelling, so that merge() can compare them
 * directly. The merge starts from the registry devices, drops Bluetooth power sources with no
 * connected device behind them, then lets each group of equally named sources update a device it
 * matches or add a new one. That order matters, because each group is matched against the devices
 * already made. Nothing is kept between calls.
 */
#include <TarnwickKit/System/AccessoryBatteryReader.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>
#include <TarnwickPlatform/Power/PowerSources.h>

#include <algorithm>
#include <limits>

namespace tarnwick::AccessoryBatteryReader {

namespace {

using Role = AccessoryBattery::Part::Role;

// Devices without a name all share this text, so only an address can tell them apart in the
// registry.
constexpr std::string_view unnamedDevice = "Bluetooth Device";

// Reported values outside the range are pulled to its nearer end: 104 becomes 100 and -3 becomes
// 0.
std::int64_t clampedPercent(std::int64_t percent)
{
    return std::clamp<std::int64_t>(percent, 0, 100);
}

// A charge so large that its hundredfold overflows is simply full.
std::int64_t percentOf(std::int64_t current, std::int64_t maximum)
{
    // The largest charge that can be multiplied by 100 without overflowing 64 bits. The maximum
    // must not be zero here; listReading() passes at least 1.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 100;
    if (current > limit)
        return 100;
    // A hugely negative charge would overflow as well; 0 is what clamping would have made of it.
    if (current < -limit)
        return 0;
    // Multiplying before dividing keeps the precision of whole numbers: 45 of 60 gives 4500 / 60 =
    // 75, where 45 / 60 alone would be 0. Remainders are dropped, so 2 of 3 gives 66.
    return clampedPercent(current * 100 / maximum);
}

// The comparison ignores case. A missing identifier and an unknown one both give `single`, which
// roleOf() turns into the main battery.
ListReading::Part partOf(const std::optional<std::string> &identifier)
{
    const std::string part = UnicodeText::lowercased(identifier.value_or(""));
    if (part == "left")
        return ListReading::Part::left;
    if (part == "right")
        return ListReading::Part::right;
    if (part == "case")
        return ListReading::Part::chargingCase;
    return ListReading::Part::single;
}

Role roleOf(ListReading::Part part)
{
    // There is no default case, so a compiler that checks enum switches can point here when a Part
    // is added. The return after the switch covers a value outside the enum.
    switch (part) {
    case ListReading::Part::left:
        return Role::left;
    case ListReading::Part::right:
        return Role::right;
    case ListReading::Part::chargingCase:
        return Role::chargingCase;
    case ListReading::Part::single:
        return Role::main;
    }
    return Role::main;
}

std::string shownName(const BluetoothDevice &device)
{
    // Without a name of its own the daemon's alias is only the address.
    if (!device.name)
        return std::string(unnamedDevice);
    // The alias wins because it is the name the user sees. After a rename it can differ from the
    // name a power source carries, which is why addGroup() tries the address first.
    return device.alias.value_or(*device.name);
}

// The connected devices whose icon names their class ("audio-headset", "input-mouse"…).
std::set<std::string> connectedNamesWithIcon(
    const std::vector<BluetoothDevice> &devices, std::string_view iconPrefix)
{
    std::set<std::string> names;
    for (const auto &device : devices) {
        if (!device.connected || !device.icon || !device.icon->starts_with(iconPrefix))
            continue;
        // Both names are collected since a power source may carry either one. A device without a
        // name of its own adds nothing: its alias would be only the address.
        for (const auto &name : { device.name, device.alias }) {
            if (device.name && name && !name->empty())
                names.insert(*name);
        }
    }
    return names;
}

// Gives both sources the same spelling, so that addresses can be compared with ==: "a1-b2-c3"
// becomes "A1:B2:C3". An empty address counts as none; otherwise two devices lacking one would
// seem to be the same.
std::optional<std::string> normalisedAddress(const std::optional<std::string> &address)
{
    if (!address || address->empty())
        return std::nullopt;
    std::string normalised = UnicodeText::uppercased(*address);
    std::replace(normalised.begin(), normalised.end(), '-', ':');
    return normalised;
}

// Step 1 of the merge: one device per registry key (the address, else the name).
std::vector<AccessoryBattery> registryDevices(const std::vector<RegistryReading> &registry)
{
    std::vector<AccessoryBattery> devices;
    for (const auto &reading : registry) {
        // The key becomes the device's id, which addGroup() later compares with the addresses of
        // the power sources. When a key repeats, the first reading stays.
        const std::string key = reading.address.value_or(reading.name);
        if (std::any_of(devices.begin(), devices.end(),
                [&](const AccessoryBattery &device) { return device.id == key; }))
            continue;
        // A registry reading holds neither a charging state nor separate buds, so the device
        // starts with one main part marked as not charging. A matching power source replaces it
        // later.
        devices.emplace_back(key, reading.name,
            AccessoryBatteryKinds::recognise(reading.name, std::nullopt, false),
            std::vector { AccessoryBattery::Part(Role::main, reading.percent, false) });
    }
    return devices;
}

// Registry names count as connected too, because registryReadings() has already left out devices
// that are not connected. Lower case on both sides makes the lookup ignore case.
std::set<std::string> lowerCasedNames(
    const std::vector<RegistryReading> &registry, const std::set<std::string> &connectedNames)
{
    std::set<std::string> names;
    for (const auto &name : connectedNames)
        names.insert(UnicodeText::lowercased(name));
    for (const auto &reading : registry)
        names.insert(UnicodeText::lowercased(reading.name));
    return names;
}

// A Bluetooth source counts only while a device of its name, or of its address, is seen
// connected.
std::vector<ListReading> connectedReadings(const std::vector<ListReading> &list,
    const std::set<std::string> &connected, const std::vector<RegistryReading> &registry)
{
    const auto inRegistry = [&](const std::optional<std::string> &address) {
        return address
            && std::any_of(registry.begin(), registry.end(),
                [&](const RegistryReading &device) { return device.address == address; });
    };
    std::vector<ListReading> kept;
    std::copy_if(
        list.begin(), list.end(), std::back_inserter(kept), [&](const ListReading &reading) {
            // Sources that are not Bluetooth stay unconditionally. For the others the address is
            // the second chance, for a device whose connected names do not include the one the
            // source uses.
            return !reading.isBluetooth || connected.contains(UnicodeText::lowercased(reading.name))
                || inRegistry(reading.address);
        });
    return kept;
}

// The first reading of each role wins.
std::vector<AccessoryBattery::Part> partsOf(const std::vector<const ListReading *> &readings)
{
    std::vector<AccessoryBattery::Part> parts;
    for (const ListReading *reading : readings) {
        const Role role = roleOf(reading->part);
        if (std::any_of(parts.begin(), parts.end(),
                [&](const AccessoryBattery::Part &part) { return part.role == role; }))
            continue;
        parts.emplace_back(role, reading->percent, reading->isCharging);
    }
    return parts;
}

// Folds all kept readings of one name into a single device. When a known device matches, it keeps
// its id, name and kind, and only its parts are replaced, since those of the power sources tell
// charging states and left, right and case apart.
void addGroup(const std::string &name, const std::vector<ListReading> &kept,
    std::vector<AccessoryBattery> &devices)
{
    // These pointers refer to elements of `kept`, which must not change while they are in use.
    std::vector<const ListReading *> readings;
    for (const auto &reading : kept) {
        if (reading.name == name)
            readings.push_back(&reading);
    }
    auto parts = partsOf(readings);
    const bool hasBuds = std::any_of(parts.begin(), parts.end(),
        [](const auto &part) { return part.role == Role::left || part.role == Role::right; });
    // There is at least one reading, because merge() takes each name from `kept` itself. The first
    // reading's category stands for the whole group.
    const auto &category = readings.front()->category;
    const AccessoryBatteryKind kind = AccessoryBatteryKinds::recognise(
        name, category ? std::optional<std::string_view>(*category) : std::nullopt, hasBuds);
    // One part with an address is enough to identify the group; the first one found is used.
    const auto address = std::find_if(readings.begin(), readings.end(),
        [](const ListReading *reading) { return reading->address.has_value(); });
    const std::string lowerName = UnicodeText::lowercased(name);
    auto known = devices.end();
    if (address != readings.end())
        known = std::find_if(devices.begin(), devices.end(),
            [&](const auto &device) { return device.id == *(*address)->address; });
    // Reached when the group has no address or no device has that id, as with a registry device
    // whose id is its name.
    if (known == devices.end())
        known = std::find_if(devices.begin(), devices.end(),
            [&](const auto &device) { return UnicodeText::lowercased(device.name) == lowerName; });
    if (known == devices.end()) {
        devices.emplace_back(name, name, kind, std::move(parts));
        return;
    }
    *known = AccessoryBattery(known->id, known->name, known->kind, std::move(parts));
}

} // namespace

std::vector<AccessoryBattery> read()
{
    return read(*PowerSources::system(), *BluetoothDevices::system());
}

// Linux reports a Bluetooth mouse's or keyboard's battery among the accessory power sources, so
// its connection is confirmed by the input devices as well as by the audio ones.
std::vector<AccessoryBattery> read(PowerSources &sources, BluetoothDevices &bluetooth)
{
    const auto list = listReadings(sources);
    // The devices are fetched once, so that battery readings and connected names describe the same
    // moment.
    const auto devices = bluetooth.devices();
    auto connected = bluetoothAudioNames(devices);
    connected.merge(bluetoothInputNames(devices));
    return merge(list, registryReadings(devices), connected);
}

std::vector<ListReading> listReadings(PowerSources &sources)
{
    std::vector<ListReading> readings;
    for (const auto &description : sources.accessorySources()) {
        if (auto reading = listReading(description))
            readings.push_back(std::move(*reading));
    }
    return readings;
}

std::optional<ListReading> listReading(const PowerSourceDescription &description)
{
    // Without a name the reading could not be grouped, and without a current capacity there is no
    // percentage to show. Only an isPresent that really is false drops the source.
    if (description.type != PowerSourceValues::accessorySource || description.isPresent == false
        || !description.name || description.name->empty() || !description.currentCapacity)
        return std::nullopt;
    // Without a maximum the current capacity is taken as a percentage already: 40 stays 40. A
    // maximum of zero or less becomes 1, which keeps percentOf() from dividing by zero.
    const std::int64_t maximum
        = description.maxCapacity ? std::max<std::int64_t>(*description.maxCapacity, 1) : 100;
    ListReading reading;
    reading.name = *description.name;
    reading.part = partOf(description.partIdentifier);
    reading.percent = percentOf(*description.currentCapacity, maximum);
    reading.isCharging = description.isCharging.value_or(false);
    reading.category = description.accessoryCategory;
    // A source that names no transport counts as not Bluetooth, so connectedReadings() keeps it
    // without looking for a connected device.
    reading.isBluetooth = description.transportType
        && UnicodeText::lowercased(*description.transportType)
            == UnicodeText::lowercased(PowerSourceValues::bluetooth);
    reading.address = normalisedAddress(description.deviceAddress);
    return reading;
}

std::vector<RegistryReading> registryReadings(const std::vector<BluetoothDevice> &devices)
{
    std::vector<RegistryReading> readings;
    for (const auto &device : devices) {
        if (!device.connected || !device.batteryPercentage)
            continue;
        RegistryReading reading { shownName(device), normalisedAddress(device.address),
            clampedPercent(*device.batteryPercentage) };
        // The percentage is left out of the comparison: a repeat with another charge is still a
        // repeat, and the first one stays. Entries that share only the address pass here and are
        // reduced to one by registryDevices().
        const bool repeated = std::any_of(readings.begin(), readings.end(), [&](const auto &seen) {
            return seen.name == reading.name && seen.address == reading.address;
        });
        if (!repeated)
            readings.push_back(std::move(reading));
    }
    return readings;
}

std::set<std::string> bluetoothAudioNames(const std::vector<BluetoothDevice> &devices)
{
    return connectedNamesWithIcon(devices, "audio-");
}

std::set<std::string> bluetoothInputNames(const std::vector<BluetoothDevice> &devices)
{
    return connectedNamesWithIcon(devices, "input-");
}

std::vector<AccessoryBattery> merge(const std::vector<ListReading> &list,
    const std::vector<RegistryReading> &registry, const std::set<std::string> &connectedNames)
{
    std::vector<AccessoryBattery> devices = registryDevices(registry);
    const auto kept = connectedReadings(list, lowerCasedNames(registry, connectedNames), registry);
    // Names are kept in order of first appearance and compared exactly, as addGroup() does when it
    // gathers its readings.
    std::vector<std::string> names;
    for (const auto &reading : kept) {
        if (std::find(names.begin(), names.end(), reading.name) == names.end())
            names.push_back(reading.name);
    }
    for (const auto &name : names)
        addGroup(name, kept, devices);
    std::erase_if(devices, [](const AccessoryBattery &device) { return device.parts.empty(); });
    const LocalizedStandardOrder order;
    // A stable sort keeps devices whose names compare equal in the order they were added, registry
    // devices first, so the list does not shuffle between reads.
    std::stable_sort(devices.begin(), devices.end(),
        [&](const auto &a, const auto &b) { return order.compare(a.name, b.name) < 0; });
    return devices;
}

} // namespace tarnwick::AccessoryBatteryReader
