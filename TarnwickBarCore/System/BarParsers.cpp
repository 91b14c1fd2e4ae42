/*
 * Turns loosely typed property maps and volume lists into checked values for the bar. The small
 * lookups at the top return nothing for a missing key or a wrong type, and the battery parser puts
 * range checks on top, so one bad property empties its own field and leaves the rest usable. The
 * GPU parser takes the first usable percentage as a fraction from 0 to 1. The volume rules filter
 * and sort by name with a collator made for each call.
 */
#include <TarnwickBarCore/System/BarParsers.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>

namespace tarnwick {

namespace {

std::unique_ptr<icu::Collator> makeNameCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale collates by code point, which a file browser never does: use the root order.
    const icu::Locale &user = icu::Locale::getDefault();
    const bool posix = std::string_view(user.getVariant()) == "POSIX";
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : user, status));
    // Without a collator the caller still gets an order, as nameIsBefore then compares the raw
    // bytes.
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Secondary strength tells accents apart but not case, so "data" and "Data" are equal.
    collator->setStrength(icu::Collator::SECONDARY);
    // Digit runs compare as numbers, which puts "Disk 2" before "Disk 10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

bool nameIsBefore(const icu::Collator *collator, const std::string &a, const std::string &b)
{
    if (!collator)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && order == UCOL_LESS;
}

// The pointer leads into the caller's map and is good only while that entry exists.
const BarPropertyValue *find(const BarPropertyMap &map, const std::string &key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<double> doubleValue(const BarPropertyValue *property)
{
    if (!property)
        return std::nullopt;
    // Integers and reals both count as numbers; a boolean or a string gives nothing.
    if (const auto *integer = std::get_if<std::int64_t>(&property->value))
        return static_cast<double>(*integer);
    if (const auto *real = std::get_if<double>(&property->value))
        return *real;
    return std::nullopt;
}

std::optional<std::int64_t> integerValue(const BarPropertyValue *property)
{
    if (!property)
        return std::nullopt;
    if (const auto *integer = std::get_if<std::int64_t>(&property->value))
        return *integer;
    if (const auto *real = std::get_if<double>(&property->value)) {
        // Outside the 64-bit range the number is of no use here; treat it as missing.
        if (!(std::abs(*real) < 9.2e18))
            return std::nullopt;
        // The cast drops the fraction, so 12.9 becomes 12. It is defined only for values that fit,
        // which the check above ensures; being written as a negated "less than", that check turns
        // away NaN as well.
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

const BarPropertyMap *nestedMap(const BarPropertyMap &map, const std::string &key)
{
    const auto *property = find(map, key);
    return property ? std::get_if<BarPropertyMap>(&property->value) : nullptr;
}

std::optional<bool> booleanValue(const BarPropertyMap &map, const std::string &key)
{
    const auto *property = find(map, key);
    if (!property)
        return std::nullopt;
    const auto *flag = std::get_if<bool>(&property->value);
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

// Both ends belong to the range, and a value outside it becomes missing instead of being clamped.
std::optional<std::int64_t> within(std::optional<std::int64_t> value, std::int64_t low, std::int64_t high)
{
    if (value && *value >= low && *value <= high)
        return value;
    return std::nullopt;
}

// The first key that holds a number decides; the second is asked only when the first holds none.
std::optional<std::int64_t> numberOrFallback(const BarPropertyMap &map, const std::string &first, const std::string &second)
{
    const auto value = integerValue(find(map, first));
    // Tests whether there is a value, not whether it is nonzero: a 0 under the first key is kept
    // and the second key is not asked.
    return value ? value : integerValue(find(map, second));
}

// Narrows without a check of its own, so callers must bring the value into int range first.
std::optional<int> asInt(std::optional<std::int64_t> value)
{
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

bool externalPowerConnected(const BarPropertyMap &properties)
{
    // A stored false is an answer too and ends the search; the raw key matters only when the first
    // is missing or not a boolean.
    if (const auto connected = booleanValue(properties, "ExternalConnected"))
        return *connected;
    return booleanValue(properties, "AppleRawExternalConnected").value_or(false);
}

std::optional<std::string> trimmed(const std::string &text)
{
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // The reverse search gives the position just past the last non-blank character. For blank text
    // the start lands at the end and this at the beginning, so the comparison below catches it,
    // and empty text too.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    if (first >= last)
        return std::nullopt;
    return std::string(first, last);
}

std::optional<int> maxCapacity(const BarPropertyMap &properties, const BarPropertyMap &data)
{
    using BarBatteryParser::number;
    // Tried in order of preference, and here an out-of-range candidate does pass the turn to the
    // next: a 0 in the nested map still lets the outer value win.
    for (const auto &value : { number("NominalChargeCapacity", &data, properties),
             number("NominalChargeCapacity", nullptr, properties), number("AppleRawMaxCapacity", nullptr, properties),
             number("FullChargeCapacity", &data, properties) }) {
        if (within(value, 1, 99999))
            return asInt(value);
    }
    // The last resort accepts only values above 100: 100 itself gives nothing, 4500 gives 4500.
    return asInt(within(number("MaxCapacity", nullptr, properties), 101, 99999));
}

void readAdapter(const BarPropertyMap &properties, BarBatteryHealth &health)
{
    using BarBatteryParser::number;
    static const BarPropertyMap none;
    const auto *telemetry = nestedMap(properties, "PowerTelemetryData");
    // The empty map stands in for a missing nested one because a null pointer would make number()
    // search the outer properties instead. The value is divided by 1000, so 45000 gives 45.
    if (const auto watts = within(number("SystemPowerIn", telemetry ? telemetry : &none, properties), 1, 499999))
        health.systemWattsIn = static_cast<double>(*watts) / 1000;
    const auto *adapter = nestedMap(properties, "AdapterDetails");
    health.adapterWatts = asInt(within(number("Watts", adapter ? adapter : &none, properties), 1, 99999));
    if (!adapter)
        return;
    if (const auto *name = find(*adapter, "Name")) {
        if (const auto *text = std::get_if<std::string>(&name->value))
            health.adapterName = trimmed(*text);
    }
}

} // namespace

std::optional<std::int64_t> BarBatteryParser::number(const std::string &key, const BarPropertyMap *inner, const BarPropertyMap &outer)
{
    // The choice is between maps, not a fallback: a key missing from a given inner map is not
    // looked for in the outer one.
    const BarPropertyMap &map = inner ? *inner : outer;
    return integerValue(find(map, key));
}

BarBatteryHealth BarBatteryParser::health(const BarPropertyMap &properties)
{
    static const BarPropertyMap none;
    const auto *nested = nestedMap(properties, "BatteryData");
    const BarPropertyMap &data = nested ? *nested : none;

    BarBatteryHealth health;
    health.cycleCount = asInt(within(number("CycleCount", nullptr, properties), 0, 99999));
    health.designCycles = asInt(within(number("DesignCycleCount9C", nullptr, properties), 1, 99999));
    const auto design = within(number("DesignCapacity", nullptr, properties), 1, 99999);
    // The outer capacity wins when it is in range; otherwise the nested one gets the same check.
    health.designCapacity = asInt(design ? design : within(number("DesignCapacity", &data, properties), 1, 99999));
    health.maxCapacity = maxCapacity(properties, data);

    const auto temperature = numberOrFallback(properties, "Temperature", "VirtualTemperature");
    // Zero is taken as no reading. The limits apply to the raw number, so 3015 gives 30.15 and the
    // accepted results run from -20 to 90.
    if (temperature && *temperature != 0 && *temperature >= -2000 && *temperature <= 9000)
        health.temperature = static_cast<double>(*temperature) / 100;
    if (const auto voltage = within(numberOrFallback(properties, "Voltage", "AppleRawBatteryVoltage"), 1, 29999))
        health.voltage = static_cast<double>(*voltage) / 1000;
    if (const auto amperage = within(numberOrFallback(properties, "InstantAmperage", "Amperage"), -19999, 19999)) {
        health.amperage = static_cast<double>(*amperage);
        // Needs the voltage, so it must stay after the voltage step. The sign of the current is
        // kept: 12 volts and -1500 give -18.
        if (health.voltage)
            health.batteryWatts = *health.voltage * *health.amperage / 1000;
    }
    // The adapter fields stay unset unless external power is reported.
    if (externalPowerConnected(properties))
        readAdapter(properties, health);
    return health;
}

std::optional<double> BarGPUParser::utilisation(const BarPropertyMap &statistics)
{
    for (const char *key : { "Device Utilization %", "GPU Activity(%)", "Renderer Utilization %" }) {
        // The first key holding a number decides, even when that number is 0.
        if (const auto percent = doubleValue(find(statistics, key))) {
            const double fraction = *percent / 100;
            // Clamps to the range: 37 gives 0.37, 130 gives 1, and a negative or NaN value fails
            // the comparison and gives 0.
            return fraction > 0 ? std::min(fraction, 1.0) : 0.0;
        }
    }
    return std::nullopt;
}

std::vector<BarVolume> BarVolumeRules::shown(const std::vector<BarVolume> &volumes)
{
    std::vector<BarVolume> result;
    // Volumes without a size are dropped before sorting.
    std::copy_if(volumes.begin(), volumes.end(), std::back_inserter(result),
        [](const BarVolume &volume) { return volume.total > 0; });
    const auto collator = makeNameCollator();
    std::stable_sort(result.begin(), result.end(), [&](const BarVolume &a, const BarVolume &b) {
        // Startup volumes go ahead of all others whatever their names; names decide only within
        // each group, and the stable sort keeps the incoming order of equal ones.
        if (a.isStartup != b.isStartup)
            return a.isStartup;
        return nameIsBefore(collator.get(), a.name, b.name);
    });
    return result;
}

} // namespace tarnwick
