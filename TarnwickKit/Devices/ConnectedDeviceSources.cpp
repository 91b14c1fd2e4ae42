/*
 * Gathers what power sources, Bluetooth and the sound server report and joins it into one sorted
 * list of connected devices. Power sources and Bluetooth batteries both become battery readings
 * through `reading`, while audio devices and Bluetooth icons yield audio routes and peripherals.
 * `merge` then takes the three lists, attaches readings to devices by name ignoring case, and
 * settles each device's identifier and kind. The functions keep no state between calls, and where
 * sources overlap the earlier entry wins, so the order of the inputs matters.
 */
#include <TarnwickKit/Devices/ConnectedDeviceSources.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tarnwick::ConnectedDeviceSources {

namespace {

using SourcePart = ConnectedDevice::Part;

// Serves as the highest percent, as the capacity assumed when none is given, and as the number of
// steps in `sourcePercent`.
constexpr std::int64_t fullCapacity = 100;
// Six pairs of digits and five separators: 12 + 5.
constexpr std::size_t addressLength = 17;

// A name of nothing but whitespace counts as missing, so callers need only test whether there is a
// value.
std::optional<std::string> sourceTrimmedName(const std::optional<std::string> &name)
{
    if (!name)
        return std::nullopt;
    std::string trimmed = UnicodeText::trimmingWhitespace(*name);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return UnicodeText::lowercased(a) == UnicodeText::lowercased(b);
}

// A missing or unknown identifier means the main battery, which is how a device with a single
// battery is filed.
SourcePart sourcePart(const std::optional<std::string> &identifier)
{
    const std::string lower = identifier ? UnicodeText::lowercased(*identifier) : std::string();
    if (lower == "left")
        return SourcePart::left;
    if (lower == "right")
        return SourcePart::right;
    if (lower == "case")
        return SourcePart::chargingCase;
    return SourcePart::main;
}

// current × 100 / max, rounding toward zero, within 0...100 without overflowing.
std::int64_t sourcePercent(std::int64_t current, std::int64_t max)
{
    if (current <= 0)
        return 0;
    if (current >= max)
        return fullCapacity;
    // Here 0 < current < max. current × 100 may not fit, so the quotient is counted out: each of
    // the hundred additions stays below twice max, which fits in an unsigned 64-bit value.
    const auto part = static_cast<std::uint64_t>(current);
    const auto whole = static_cast<std::uint64_t>(max);
    std::uint64_t remainder = 0;
    std::int64_t percent = 0;
    // After each step, the steps taken × current equals percent × max + remainder, with the
    // remainder below max. For 1 of 3 the remainder reaches 3 on every third step, which gives 33
    // after the hundred steps.
    for (std::int64_t step = 0; step < fullCapacity; ++step) {
        remainder += part;
        if (remainder >= whole) {
            remainder -= whole;
            ++percent;
        }
    }
    return percent;
}

// A missing vendor equals neither constant and so gives false.
bool isAppleVendor(std::optional<std::int64_t> vendor)
{
    return vendor == appleBluetoothVendor || vendor == appleUSBVendor;
}

bool sourceIconStarts(const BluetoothDevice &device, std::string_view prefix)
{
    return device.icon && device.icon->starts_with(prefix);
}

// The alias goes first, and a blank alias falls back on the device's own name.
std::optional<std::string> bluetoothName(const BluetoothDevice &device)
{
    if (auto alias = sourceTrimmedName(device.alias))
        return alias;
    return sourceTrimmedName(device.name);
}

// One bud is enough, as the other may not be reporting. The answer is passed to `detect` as
// `hasBuds`.
bool levelsHaveBuds(const std::map<SourcePart, ConnectedDevice::Level> &levels)
{
    return levels.contains(SourcePart::left) || levels.contains(SourcePart::right);
}

// The digits must fill the whole text: "12G4" stops at the G and gives nothing rather than 0x12.
std::optional<std::int64_t> sourceHex(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// What the readings that share one name say together about a device.
struct SourceMatch
{
    std::map<SourcePart, ConnectedDevice::Level> levels;
    std::optional<std::string> category;
    std::optional<std::int64_t> productID;
};

SourceMatch matchedByName(std::string_view name, const std::vector<BatteryReading> &all)
{
    const auto found = readings(name, all);
    SourceMatch result { levels(found), std::nullopt, std::nullopt };
    // The category is the one of the first reading, so the order of the readings decides it.
    if (!found.empty())
        result.category = found.front().category;
    // The parts of one device arrive as separate readings and not each need carry a product
    // number, so the first one present is taken.
    for (const auto &reading : found) {
        if (reading.appleProductID) {
            result.productID = reading.appleProductID;
            break;
        }
    }
    return result;
}

} // namespace

// Gives nothing for sources that are not accessories, are not present, or lack a usable name or a
// current capacity. The name is required because it is the key by which `merge` joins readings to
// devices.
std::optional<BatteryReading> reading(const PowerSourceDescription &description)
{
    if (description.type != PowerSourceValues::accessorySource || description.isPresent == false)
        return std::nullopt;
    const auto name = sourceTrimmedName(description.name);
    if (!name || !description.currentCapacity)
        return std::nullopt;
    // Without a maximum the current capacity is read as a percent already: 45 becomes 45 × 100 /
    // 100. The lower limit of 1 keeps a zero or negative maximum out of the calculation.
    const std::int64_t max = std::max<std::int64_t>(description.maxCapacity.value_or(fullCapacity), 1);
    BatteryReading result;
    result.name = *name;
    result.part = sourcePart(description.partIdentifier);
    result.level = ConnectedDevice::Level::make(
        sourcePercent(*description.currentCapacity, max), description.isCharging.value_or(false));
    result.category = description.accessoryCategory;
    // Product numbers mean something only together with their maker, and `detect` compares the
    // number alone. Another maker's number is left out here so that it cannot match a rule by
    // chance.
    if (isAppleVendor(description.vendorID))
        result.appleProductID = description.productID;
    // A source that names no transport counts as Bluetooth. In `merge` such a reading can add
    // levels to a device found elsewhere but does not create one.
    const std::string transport = description.transportType ? UnicodeText::lowercased(*description.transportType) : "";
    result.isBluetooth = !description.transportType || transport == "bluetooth" || transport == "bluetooth le";
    return result;
}

std::vector<BatteryReading> accessoryReadings(const std::vector<PowerSourceDescription> &descriptions)
{
    std::vector<BatteryReading> result;
    for (const auto &description : descriptions)
        if (auto found = reading(description))
            result.push_back(std::move(*found));
    return result;
}

// Bluetooth batteries are appended after the system's power sources. `levels` keeps the first
// reading of each part, so when both report the same part under the same name the power source's
// value is used.
std::vector<BatteryReading> accessoryReadings(PowerSources &sources, const std::vector<BluetoothDevice> &bluetooth)
{
    auto descriptions = sources.accessorySources();
    for (const auto &device : bluetooth)
        if (device.connected && device.batteryPercentage)
            descriptions.push_back(batteryDescription(device));
    return accessoryReadings(descriptions);
}

// Puts a Bluetooth battery in the form of a power source so that both pass through the same checks
// in `reading`. No part and no charging state are filled in, so the level is filed as main and not
// charging.
PowerSourceDescription batteryDescription(const BluetoothDevice &device)
{
    PowerSourceDescription description;
    description.type = std::string(PowerSourceValues::accessorySource);
    description.isPresent = device.connected;
    description.name = bluetoothName(device);
    description.currentCapacity = device.batteryPercentage;
    description.maxCapacity = fullCapacity;
    description.transportType = std::string(PowerSourceValues::bluetooth);
    description.accessoryCategory = device.icon;
    if (const auto numbers = device.modalias ? modaliasNumbers(*device.modalias) : std::nullopt) {
        description.vendorID = numbers->first;
        description.productID = numbers->second;
    }
    return description;
}

// For "usb:v1234p5678d0001" the text after the colon gives 0x1234 and 0x5678, and whatever follows
// the product digits is ignored. Both numbers must parse, or there is no result.
std::optional<std::pair<std::int64_t, std::int64_t>> modaliasNumbers(std::string_view modalias)
{
    const auto colon = modalias.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = modalias.substr(colon + 1);
    // v, four hexadecimal digits of the maker; p, four of the product.
    if (rest.size() < 10 || rest[0] != 'v' || rest[5] != 'p')
        return std::nullopt;
    const auto vendor = sourceHex(rest.substr(1, 4));
    const auto product = sourceHex(rest.substr(6, 4));
    if (!vendor || !product)
        return std::nullopt;
    return std::make_pair(*vendor, *product);
}

// Collects candidates from the sound server first and from Bluetooth second, then drops repeats.
// The order lets the sound server's description stand as the name when both know the device.
std::vector<AudioRoute> audioRoutes(const std::vector<AudioDevice> &audio, const std::vector<BluetoothDevice> &bluetooth)
{
    std::vector<AudioRoute> candidates;
    for (const auto &device : audio) {
        if (device.bus == "bluetooth" && !device.description.empty())
            candidates.push_back({ device.description, normalizedAddress(device.address) });
    }
    for (const auto &device : bluetooth) {
        // Covers connected audio devices that the sound server does not list.
        if (!device.connected || !sourceIconStarts(device, "audio-"))
            continue;
        if (auto name = bluetoothName(device))
            candidates.push_back({ *name, normalizedAddress(device.address) });
    }
    std::vector<AudioRoute> routes;
    // A candidate with an address is compared by address alone, so a headset listed as both output
    // and input gives one route. One without an address is compared by name, and only with routes
    // that lack an address too; a name shared with an addressed route is settled later in `merge`.
    for (auto &candidate : candidates) {
        const bool repeated = std::any_of(routes.begin(), routes.end(), [&](const AudioRoute &route) {
            return candidate.address ? route.address == candidate.address
                                     : !route.address && route.name == candidate.name;
        });
        if (!repeated)
            routes.push_back(std::move(candidate));
    }
    return routes;
}

// Gives nothing for a built-in device or one without a usable product name.
std::optional<Peripheral> peripheral(const PeripheralProperties &properties)
{
    if (properties.builtIn == true)
        return std::nullopt;
    const auto name = sourceTrimmedName(properties.product);
    if (!name)
        return std::nullopt;
    Peripheral result { {}, *name, std::nullopt, properties.category };
    // The identifier comes from the steadiest source there is: a valid address, then the serial
    // number, then the name. The normalized address has the same form as a route's, which lets
    // `merge` see that both are one device.
    if (const auto address = properties.deviceAddress ? normalizedAddress(*properties.deviceAddress) : std::nullopt)
        result.id = *address;
    else if (properties.serialNumber)
        result.id = "serial:" + *properties.serialNumber;
    else
        result.id = "name:" + UnicodeText::lowercased(*name);
    // Left empty when unknown, so that `merge` can tell a missing level from 0 percent.
    if (properties.batteryPercent)
        result.percent = std::clamp<std::int64_t>(*properties.batteryPercent, 0, fullCapacity);
    return result;
}

// The icon serves as the category: `peripheralKind` finds "mouse" inside "input-mouse". No serial
// number is set, so the identifier comes from the address or else from the name.
PeripheralProperties peripheralProperties(const BluetoothDevice &device)
{
    PeripheralProperties properties;
    properties.builtIn = false;
    properties.product = bluetoothName(device);
    properties.deviceAddress = device.address;
    properties.batteryPercent = device.batteryPercentage;
    properties.category = device.icon;
    return properties;
}

std::vector<Peripheral> peripherals(const std::vector<BluetoothDevice> &bluetooth)
{
    std::vector<Peripheral> result;
    for (const auto &device : bluetooth) {
        if (!device.connected || !sourceIconStarts(device, "input-"))
            continue;
        auto found = peripheral(peripheralProperties(device));
        // The first device with a given identifier is kept and later ones are dropped.
        if (found && std::none_of(result.begin(), result.end(), [&](const Peripheral &p) { return p.id == found->id; }))
            result.push_back(std::move(*found));
    }
    return result;
}

// Reads an address from the first 17 characters, split at dashes or colons, and writes it in upper
// case with colons: "aa-bb-cc-dd-ee-ff:output" gives "AA:BB:CC:DD:EE:FF". Anything other than six
// pairs of hexadecimal digits gives nothing, including an empty text.
std::optional<std::string> normalizedAddress(std::string_view text)
{
    const std::string_view head = text.substr(0, std::min(text.size(), addressLength));
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; index <= head.size(); ++index) {
        // The loop runs one index past the end to close the last piece, and the length test must
        // come first so that `head` is not read there.
        if (index == head.size() || head[index] == '-' || head[index] == ':') {
            if (index > start)
                pieces.push_back(head.substr(start, index - start));
            start = index + 1;
        }
    }
    if (pieces.size() != 6)
        return std::nullopt;
    std::string address;
    for (const auto piece : pieces) {
        // The casts are needed because the character functions are undefined for negative `char`
        // values, which bytes beyond ASCII can be.
        if (piece.size() != 2 || !std::isxdigit(static_cast<unsigned char>(piece[0]))
            || !std::isxdigit(static_cast<unsigned char>(piece[1])))
            return std::nullopt;
        if (!address.empty())
            address += ':';
        address += static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
        address += static_cast<char>(std::toupper(static_cast<unsigned char>(piece[1])));
    }
    return address;
}

std::vector<BatteryReading> readings(std::string_view name, const std::vector<BatteryReading> &all)
{
    std::vector<BatteryReading> result;
    for (const auto &reading : all)
        if (sameNameIgnoringCase(reading.name, name))
            result.push_back(reading);
    return result;
}

// `emplace` does not overwrite, so the first reading of a part wins and the order of the readings
// is their priority.
std::map<SourcePart, ConnectedDevice::Level> levels(const std::vector<BatteryReading> &readings)
{
    std::map<SourcePart, ConnectedDevice::Level> result;
    for (const auto &reading : readings)
        result.emplace(reading.part, reading.level);
    return result;
}

// Adds audio routes first, then peripherals, then readings that belong to neither, and skips a
// device whose name is already listed. An earlier group therefore decides the identifier and the
// kind of a device that appears in several.
std::vector<ConnectedDevice> merge(const std::vector<AudioRoute> &routes,
    const std::vector<Peripheral> &peripherals, const std::vector<BatteryReading> &readings)
{
    std::vector<ConnectedDevice> devices;
    // Holds `devices` by reference, so it also sees the entries added earlier in the same loop.
    const auto existsByName = [&devices](std::string_view name) {
        return std::any_of(devices.begin(), devices.end(),
            [&](const ConnectedDevice &device) { return sameNameIgnoringCase(device.name, name); });
    };
    for (const auto &route : routes) {
        if (existsByName(route.name))
            continue;
        auto found = matchedByName(route.name, readings);
        // The kind must be worked out before the levels are moved into the device below, as
        // `levelsHaveBuds` reads them.
        const auto kind = ConnectedDeviceKinds::detect(route.name, found.category, found.productID, levelsHaveBuds(found.levels));
        devices.push_back({ route.address.value_or("name:" + UnicodeText::lowercased(route.name)), route.name, kind,
            std::move(found.levels) });
    }
    for (const auto &peripheral : peripherals) {
        // A device known as both audio and input has the same address in both lists and stays the
        // audio entry. A shared name is enough to skip as well, since readings are joined by name
        // and both entries would show the same levels.
        const bool idTaken = std::any_of(devices.begin(), devices.end(),
            [&](const ConnectedDevice &device) { return device.id == peripheral.id; });
        if (idTaken || existsByName(peripheral.name))
            continue;
        auto found = matchedByName(peripheral.name, readings);
        // The peripheral's own percent is used only when no reading matched. It says nothing about
        // charging, hence false.
        if (found.levels.empty() && peripheral.percent)
            found.levels.emplace(SourcePart::main, ConnectedDevice::Level::make(*peripheral.percent, false));
        const auto category = found.category ? found.category : peripheral.category;
        devices.push_back({ peripheral.id, peripheral.name, ConnectedDeviceKinds::peripheralKind(peripheral.name, category),
            std::move(found.levels) });
    }
    for (const auto &reading : readings) {
        // Bluetooth readings do not create devices; they only supplied levels in the loops above.
        // For other readings the first one of a name creates the device with the levels of all its
        // parts, and the rest then stop at the name check.
        if (reading.isBluetooth || existsByName(reading.name))
            continue;
        auto found = matchedByName(reading.name, readings);
        const auto kind = ConnectedDeviceKinds::detect(reading.name, reading.category, reading.appleProductID, levelsHaveBuds(found.levels));
        devices.push_back({ "name:" + UnicodeText::lowercased(reading.name), reading.name, kind, std::move(found.levels) });
    }
    const LocalizedStandardOrder order;
    // Names the order treats as equal keep the sequence in which they were added: routes,
    // peripherals, then readings.
    std::stable_sort(devices.begin(), devices.end(), [&order](const ConnectedDevice &a, const ConnectedDevice &b) {
        return order.compare(a.name, b.name) < 0;
    });
    return devices;
}

} // namespace tarnwick::ConnectedDeviceSources
