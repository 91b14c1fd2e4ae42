/*
 * Turns the kernel's power_supply folders into descriptions of the machine's power. read makes one
 * PowerSupply record per folder, with an absent field for each file that gave no value; the other
 * public functions work on those records alone and touch no files. The machine's batteries are
 * merged into a single source, accessories are listed one by one, and external supplies tell
 * whether adapter or battery provides the power. Values stay in the kernel's millionths until the
 * final division.
 */
#include <TarnwickPlatform/Power/PowerSupplies.h>

#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// The kernel gives microvolts, microamperes, microwatts and their hour-based counterparts, so a
// product of two such values has to be divided by this once to be in millionths again.
constexpr double microPerUnit = 1'000'000.0;
// Beyond these the desktop's power manager counts a time as unknown: the rate is still settling.
constexpr double longestTimeToEmptyHours = 240;
// Charging has a much tighter limit than discharging. Both are in hours and are applied in
// minutes().
constexpr double longestTimeToFullHours = 20;
constexpr std::int64_t unknownMinutes = -1;

// Nothing when the line cannot be read or is not a number, so a missing attribute is never taken
// for zero.
std::optional<std::int64_t> integerIn(const fs::path &file)
{
    const auto line = LinuxProcFS::readFirstLine(file);
    return line ? LinuxProcFS::parseSigned(*line) : std::nullopt;
}

struct InputDevice
{
    PowerSupplyBus bus = PowerSupplyBus::unknown;
    std::optional<std::string> address;
};

// The input device behind an accessory's battery, from its uevent.
InputDevice inputDeviceOf(const fs::path &supply)
{
    InputDevice device;
    const auto uevent = supply / "device" / "uevent";
    // HID_ID starts with the bus number: 0003 USB, 0005 Bluetooth.
    const auto id = LinuxProcFS::ueventValue(uevent, "HID_ID");
    // The colon is part of the comparison so that the whole bus number has to match, as in
    // 0005:0000ABCD:00001234.
    if (id && id->starts_with("0005:"))
        device.bus = PowerSupplyBus::bluetooth;
    else if (id && id->starts_with("0003:"))
        device.bus = PowerSupplyBus::usb;
    // HID_UNIQ is a Bluetooth device's address (a serial number on some USB devices).
    auto unique = LinuxProcFS::ueventValue(uevent, "HID_UNIQ");
    // The key may be there with no value; that counts as no address.
    if (unique && !unique->empty())
        device.address = std::move(unique);
    return device;
}

PowerSupply readSupply(const fs::path &folder)
{
    const auto number = [&](const char *name) { return integerIn(folder / name); };
    const auto text = [&](const char *name) { return LinuxProcFS::readFirstLine(folder / name); };
    // Any nonzero number is true, so an online value of 2 counts as online as well. An absent file
    // stays absent and does not become false.
    const auto flag = [&](const char *name) -> std::optional<bool> {
        const auto value = number(name);
        return value ? std::optional<bool>(*value != 0) : std::nullopt;
    };
    PowerSupply supply;
    supply.name = folder.filename().string();
    // Without a type the supply matches neither the battery nor the external test below.
    supply.type = text("type").value_or("");
    supply.scope = text("scope");
    supply.status = text("status");
    supply.present = flag("present");
    supply.online = flag("online");
    supply.capacity = number("capacity");
    supply.energyNow = number("energy_now");
    supply.energyFull = number("energy_full");
    supply.energyFullDesign = number("energy_full_design");
    supply.chargeNow = number("charge_now");
    supply.chargeFull = number("charge_full");
    supply.chargeFullDesign = number("charge_full_design");
    supply.powerNow = number("power_now");
    supply.currentNow = number("current_now");
    supply.currentMax = number("current_max");
    supply.voltageNow = number("voltage_now");
    supply.voltageMax = number("voltage_max");
    supply.voltageMinDesign = number("voltage_min_design");
    supply.cycleCount = number("cycle_count");
    supply.modelName = text("model_name");
    auto device = inputDeviceOf(folder);
    supply.bus = device.bus;
    supply.deviceAddress = std::move(device.address);
    return supply;
}

bool isMachineBattery(const PowerSupply &supply)
{
    // Accessories such as mice also report the type Battery, so the type alone does not tell whose
    // battery it is.
    return supply.type == "Battery" && !supply.isAccessory();
}

bool isExternalSupply(const PowerSupply &supply)
{
    return (supply.type == "Mains" || supply.type == "USB") && !supply.isAccessory();
}

// Charge counts as energy at the battery's design voltage, as the power manager converts it.
std::optional<double> energy(std::optional<std::int64_t> energyValue,
    std::optional<std::int64_t> chargeValue, const PowerSupply &battery)
{
    // A reported energy wins over one worked out from the charge.
    if (energyValue)
        return static_cast<double>(*energyValue);
    // The design voltage is preferred because the present one moves with charge and load, which
    // would make the computed energy move too.
    const auto voltage = battery.voltageMinDesign ? battery.voltageMinDesign : battery.voltageNow;
    // Microampere-hours times microvolts, divided by a million, gives microwatt-hours: 4,000,000 ×
    // 11,400,000 / 1,000,000 = 45,600,000, or 45.6 Wh.
    if (chargeValue && voltage)
        return static_cast<double>(*chargeValue) * static_cast<double>(*voltage) / microPerUnit;
    return std::nullopt;
}

// Some drivers sign the flow by its direction; only its size matters here.
std::optional<double> rate(const PowerSupply &battery)
{
    if (battery.powerNow)
        return std::abs(static_cast<double>(*battery.powerNow));
    // The result is in microwatts like power_now: -1,500,000 µA at 12,000,000 µV gives 18,000,000,
    // or 18 W.
    if (battery.currentNow && battery.voltageNow)
        return std::abs(static_cast<double>(*battery.currentNow))
            * static_cast<double>(*battery.voltageNow) / microPerUnit;
    return std::nullopt;
}

// One battery's numbers, or the total of several, in microwatt-hours and microwatts; percent runs
// on a scale of 100. A field is absent when it could not be found or worked out.
struct Figures
{
    std::optional<double> percent;
    std::optional<double> energyNow;
    std::optional<double> energyFull;
    std::optional<double> rate;
};

Figures figuresOf(const PowerSupply &battery)
{
    Figures figures;
    figures.energyNow = energy(battery.energyNow, battery.chargeNow, battery);
    figures.energyFull = energy(battery.energyFull, battery.chargeFull, battery);
    figures.rate = rate(battery);
    // The driver's own percentage comes first. The ratio is a fallback, and the test for a
    // positive full energy keeps it from dividing by zero.
    if (battery.capacity)
        figures.percent = static_cast<double>(*battery.capacity);
    else if (figures.energyNow && figures.energyFull && *figures.energyFull > 0)
        figures.percent = *figures.energyNow / *figures.energyFull * 100;
    return figures;
}

// Several batteries add up: their energies and rates are summed; without energies for every
// one, the charge is the mean of those whose percentage is known.
Figures combined(const std::vector<Figures> &batteries)
{
    // A single battery is passed through untouched, which keeps the driver's percentage; the sums
    // below would replace it with the energy ratio.
    if (batteries.size() == 1)
        return batteries.front();
    // Takes a pointer to a member of Figures, so one lambda serves each field.
    const auto all = [&](auto field) {
        return std::all_of(batteries.begin(), batteries.end(),
            [&](const Figures &figures) { return (figures.*field).has_value(); });
    };
    // Dereferences without a check, so it may be called only for a field that all() has confirmed.
    const auto sum = [&](auto field) {
        return std::accumulate(batteries.begin(), batteries.end(), 0.0,
            [&](double total, const Figures &figures) { return total + *(figures.*field); });
    };
    Figures total;
    if (all(&Figures::energyNow) && all(&Figures::energyFull)) {
        total.energyNow = sum(&Figures::energyNow);
        total.energyFull = sum(&Figures::energyFull);
    }
    // A rate missing from one battery leaves the total without a rate, and minutes() then answers
    // unknown instead of using too small a flow.
    if (all(&Figures::rate))
        total.rate = sum(&Figures::rate);
    // Weighs each battery by its size: 20 of 40 Wh and 45 of 50 Wh make 65 of 90, about 72
    // percent, where the plain mean of 50 and 90 would be 70.
    if (total.energyFull && *total.energyFull > 0) {
        total.percent = *total.energyNow / *total.energyFull * 100;
        return total;
    }
    // Reached when an energy is missing or the full energies add up to zero. Batteries without a
    // percentage are left out of both the sum and the divisor.
    std::vector<double> percents;
    for (const auto &figures : batteries) {
        if (figures.percent)
            percents.push_back(*figures.percent);
    }
    if (!percents.empty())
        total.percent = std::accumulate(percents.begin(), percents.end(), 0.0)
            / static_cast<double>(percents.size());
    return total;
}

// Energy over rate gives hours, which are rounded to whole minutes: 30 Wh at 15 W is 2 hours, so
// 120. At 0.2 W, 50 Wh would last 250 hours, beyond the 240 allowed for emptying, and the answer
// is -1.
std::int64_t minutes(std::optional<double> energy, std::optional<double> rate, double longestHours)
{
    // A zero rate would divide by zero, and a negative energy arises when a battery reports more
    // than its full energy.
    if (!energy || !rate || *rate <= 0 || *energy < 0)
        return unknownMinutes;
    const double hours = *energy / *rate;
    if (hours > longestHours)
        return unknownMinutes;
    return std::llround(hours * 60);
}

// A battery without a status matches no text.
bool anyHasStatus(const std::vector<const PowerSupply *> &batteries, std::string_view status)
{
    return std::any_of(batteries.begin(), batteries.end(),
        [&](const PowerSupply *battery) { return battery->status == status; });
}

// Builds the one description that stands for all the machine's batteries. It expects at least one
// pointer, and the pointers must stay valid during the call.
PowerSourceDescription combinedBattery(const std::vector<const PowerSupply *> &batteries)
{
    PowerSourceDescription battery;
    battery.type = std::string(PowerSourceValues::internalBattery);
    std::vector<const PowerSupply *> present;
    // A battery counts as present unless it says otherwise, since an absent flag differs from
    // false.
    std::copy_if(batteries.begin(), batteries.end(), std::back_inserter(present),
        [](const PowerSupply *supply) { return supply->present != false; });
    battery.isPresent = !present.empty();
    // With every bay empty, the type and the false presence are all there is to say.
    if (present.empty())
        return battery;

    std::vector<Figures> figures;
    std::transform(present.begin(), present.end(), std::back_inserter(figures),
        [](const PowerSupply *supply) { return figuresOf(*supply); });
    const Figures total = combined(figures);
    // Hundredths of a percent, so that rounding to whole percents happens only once, later.
    if (total.percent) {
        // For example, 87.654 percent becomes 8765 of 10000. Without a percentage both capacities
        // stay absent.
        battery.currentCapacity = std::llround(*total.percent * 100);
        battery.maxCapacity = 100 * 100;
    }
    // One charging battery is enough for the whole to count as charging, whatever the others do.
    const bool charging = anyHasStatus(present, "Charging");
    battery.isCharging = charging;
    // Every present battery must be full. One that is neither charging nor full, such as one held
    // at a limit, leaves both flags false.
    battery.isCharged = std::all_of(present.begin(), present.end(),
        [](const PowerSupply *supply) { return supply->status == "Full"; });
    if (charging) {
        // Charging has to fill what is missing: 50 Wh full with 40 Wh now leaves 10 Wh, which at
        // 20 W takes 30 minutes.
        const auto missing = total.energyFull && total.energyNow
            ? std::optional<double>(*total.energyFull - *total.energyNow)
            : std::nullopt;
        battery.timeToFullCharge = minutes(missing, total.rate, longestTimeToFullHours);
    } else if (anyHasStatus(present, "Discharging")) {
        // Only the time that fits the state is set; when no battery is charging or discharging,
        // both stay absent.
        battery.timeToEmpty = minutes(total.energyNow, total.rate, longestTimeToEmptyHours);
    }
    return battery;
}

std::optional<std::string> providingType(
    const std::vector<PowerSupply> &supplies, const std::vector<const PowerSupply *> &batteries)
{
    bool hasExternal = false;
    for (const auto &supply : supplies) {
        if (!isExternalSupply(supply))
            continue;
        hasExternal = true;
        // One supply that is online settles it, even if others are offline. An unknown online
        // state does not count as online.
        if (supply.online == true)
            return std::string(PowerSourceValues::acPower);
    }
    // External supplies exist but none says it is online, so the power is taken to come from the
    // battery.
    if (hasExternal)
        return std::string(PowerSourceValues::batteryPower);
    // Without a supply of its own to ask, the batteries' state tells.
    std::vector<const PowerSupply *> present;
    std::copy_if(batteries.begin(), batteries.end(), std::back_inserter(present),
        [](const PowerSupply *supply) { return supply->present != false; });
    if (present.empty())
        return std::nullopt;
    // Any status other than Discharging, and a missing one too, is read as running on external
    // power.
    return std::string(anyHasStatus(present, "Discharging") ? PowerSourceValues::batteryPower
                                                            : PowerSourceValues::acPower);
}

} // namespace

namespace PowerSupplies {

std::optional<std::vector<PowerSupply>> read(const fs::path &root)
{
    const fs::path folder = root / "sys/class/power_supply";
    FolderEntries entries(folder);
    // Tells a folder that cannot be listed from an empty one, which gives an empty vector.
    if (entries.failed())
        return std::nullopt;
    std::vector<fs::path> folders;
    for (const auto &entry : entries) {
        std::error_code error;
        // The class folder holds links to the devices, and is_directory follows them. With an
        // error code it does not throw, so an entry that vanishes meanwhile is skipped.
        if (entry.is_directory(error))
            folders.push_back(entry.path());
    }
    // A directory lists its entries in no fixed order. Sorting keeps the sources in the same order
    // between calls and fixes which adapter adapterWatts finds first.
    std::sort(folders.begin(), folders.end());
    std::vector<PowerSupply> supplies;
    std::transform(folders.begin(), folders.end(), std::back_inserter(supplies), readSupply);
    return supplies;
}

PowerSourcesInfo machineInfo(const std::vector<PowerSupply> &supplies)
{
    // These point into the caller's vector and are used only within this call.
    std::vector<const PowerSupply *> batteries;
    for (const auto &supply : supplies) {
        if (isMachineBattery(supply))
            batteries.push_back(&supply);
    }
    PowerSourcesInfo info;
    info.providingType = providingType(supplies, batteries);
    // A machine without a battery gets an empty list, and one with several still gets a single
    // entry.
    if (!batteries.empty())
        info.sources.push_back(combinedBattery(batteries));
    return info;
}

std::optional<std::int64_t> adapterWatts(const std::vector<PowerSupply> &supplies)
{
    for (const auto &supply : supplies) {
        // An online supply that lacks either limit is passed over, and the next one is tried.
        if (!isExternalSupply(supply) || supply.online != true || !supply.voltageMax
            || !supply.currentMax)
            continue;
        // Both factors are in millionths, so the product is divided by a million twice: 20,000,000
        // µV × 3,250,000 µA gives 65 W.
        const double watts = static_cast<double>(*supply.voltageMax)
            * static_cast<double>(*supply.currentMax) / (microPerUnit * microPerUnit);
        return std::llround(watts);
    }
    return std::nullopt;
}

std::vector<PowerSourceDescription> accessoryDescriptions(const std::vector<PowerSupply> &supplies)
{
    std::vector<PowerSourceDescription> descriptions;
    for (const auto &supply : supplies) {
        if (!supply.isAccessory())
            continue;
        PowerSourceDescription description;
        description.type = std::string(PowerSourceValues::accessorySource);
        // Copied as it is: unlike for the machine's battery, an unknown presence stays unknown.
        description.isPresent = supply.present;
        // The folder's name stands in when the model name is missing or empty, so a name is set in
        // either case.
        description.name
            = supply.modelName && !supply.modelName->empty() ? *supply.modelName : supply.name;
        // This is the kernel's whole percentage, 0 to 100, not the hundredths used for the
        // machine's battery; maxCapacity is left absent.
        description.currentCapacity = supply.capacity;
        // Without a status the flag stays absent, so that unknown is not shown as not charging.
        if (supply.status)
            description.isCharging = *supply.status == "Charging";
        if (supply.bus == PowerSupplyBus::bluetooth) {
            description.transportType = std::string(PowerSourceValues::bluetooth);
            // Set for Bluetooth alone, because on USB the same text may be a serial number.
            description.deviceAddress = supply.deviceAddress;
        } else if (supply.bus == PowerSupplyBus::usb) {
            description.transportType = std::string(PowerSourceValues::usb);
        }
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

} // namespace PowerSupplies

} // namespace tarnwick
