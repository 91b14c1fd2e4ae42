/*
 * Turns raw machine figures into a health reading and into short texts about it.
 * MacHealthProbe::read gathers boot time, memory figures and heat. Heat starts as sysfs files,
 * becomes zones with trip points, then one number from 0 to 3, then a MacHeat. A file that is
 * absent or unreadable yields an empty result that later steps map to normal, so a gap does not
 * stop a reading. The text functions keep no state and take the reading's values as plain
 * arguments.
 */
#include <TarnwickKit/Machine/MacHealth.h>

#include <TarnwickKit/Foundation/IcuMeasures.h>
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickPlatform/Devices/BootIdentity.h>
#include <TarnwickPlatform/Files/FolderEntries.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace tarnwick {

namespace {

// Indexed by MacHeat's raw value, so the order here must follow the enum's.
constexpr std::array<std::string_view, 4> macHeatTitles = { "Normal", "Fair", "Serious", "Critical" };
constexpr double healthSecondsPerDay = 86'400;
constexpr double healthSecondsPerHour = 3'600;
constexpr double healthSecondsPerMinute = 60;
// From this age on a boot is named by its date rather than its weekday.
constexpr double healthBootDateAge = 6 * healthSecondsPerDay;
constexpr double healthBytesPerGiB = 1024.0 * 1024.0 * 1024.0;

// Parses the first line alone, and any text after the digits is ignored. A missing file, an empty
// line, a leading blank or a number too large for 64 bits gives nothing.
std::optional<std::int64_t> machineFileInteger(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    std::string text;
    if (!std::getline(stream, text))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// A file that cannot be read gives an empty string, which tripKind then rejects like any unknown
// word.
std::string machineFileLine(const std::filesystem::path &file)
{
    std::ifstream stream(file);
    std::string text;
    std::getline(stream, text);
    return text;
}

int thermalStateOfTrip(ThermalZones::TripKind kind)
{
    // The result feeds a maximum, so 0 for a fan trip means that reaching it leaves the state as
    // it was.
    switch (kind) {
    case ThermalZones::TripKind::active: return 0;
    case ThermalZones::TripKind::passive: return static_cast<int>(MacHeat::fair);
    case ThermalZones::TripKind::hot: return static_cast<int>(MacHeat::serious);
    case ThermalZones::TripKind::critical: return static_cast<int>(MacHeat::critical);
    }
    return 0;
}

ThermalZones::Zone machineZone(const std::filesystem::path &folder, std::int64_t millidegrees)
{
    ThermalZones::Zone zone { millidegrees, {} };
    // Trip points are taken as numbered from 0 without gaps: the first missing type file ends the
    // loop. The error code overload of exists keeps a failing lookup from throwing.
    for (int index = 0;; ++index) {
        const std::string prefix = "trip_point_" + std::to_string(index) + "_";
        const auto type = folder / (prefix + "type");
        std::error_code error;
        if (!std::filesystem::exists(type, error))
            break;
        const auto kind = ThermalZones::tripKind(machineFileLine(type));
        const auto temperature = machineFileInteger(folder / (prefix + "temp"));
        // A trip of unknown kind or without a readable temperature is dropped, but the ones after
        // it are still read.
        if (kind && temperature)
            zone.trips.push_back({ *kind, *temperature });
    }
    return zone;
}

// The measure adopts `unit` and deletes it later, so pass a freshly created one and do not free
// it.
icu::Measure machineMeasure(double amount, icu::MeasureUnit *unit)
{
    UErrorCode status = U_ZERO_ERROR;
    return icu::Measure(icu::Formattable(amount), unit, status);
}

// Days and hours, or hours and minutes, with zero units left out; none left gives the smallest
// unit at 0.
std::string machineUptimeText(double seconds, std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    // From one day on the units are days and hours, below that hours and minutes. 93,784 s is 1
    // day with 7,384 s left, which floors to 2 hours; the remaining 184 s are not shown.
    const bool inDays = seconds >= healthSecondsPerDay;
    const double large = inDays ? std::floor(seconds / healthSecondsPerDay) : std::floor(seconds / healthSecondsPerHour);
    const double rest = inDays ? seconds - large * healthSecondsPerDay : seconds - large * healthSecondsPerHour;
    const double small = std::floor(rest / (inDays ? healthSecondsPerHour : healthSecondsPerMinute));
    if (large > 0)
        measures.push_back(machineMeasure(large,
            inDays ? icu::MeasureUnit::createDay(status) : icu::MeasureUnit::createHour(status)));
    // With 3,600 s the hour is already listed and the 0 minutes are left out. With 0 s the list is
    // still empty, so 0 minutes goes in.
    if (small > 0 || measures.empty())
        measures.push_back(machineMeasure(small,
            inDays ? icu::MeasureUnit::createHour(status) : icu::MeasureUnit::createMinute(status)));
    return IcuMeasures::formatted(measures, UMEASFMT_WIDTH_NARROW, locale);
}

} // namespace

std::optional<MacHealthLevel> macHealthLevel(int rawValue)
{
    // Checked before the cast, which relies on the enum running from 0 to `high` without gaps.
    if (rawValue < 0 || rawValue > static_cast<int>(MacHealthLevel::high))
        return std::nullopt;
    return static_cast<MacHealthLevel>(rawValue);
}

namespace MacHeats {

std::optional<MacHeat> fromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > static_cast<int>(MacHeat::critical))
        return std::nullopt;
    return static_cast<MacHeat>(rawValue);
}

MacHeat fromThermalState(int thermalState)
{
    return fromRawValue(thermalState).value_or(MacHeat::normal);
}

std::string_view title(MacHeat heat)
{
    // There is no range check here: `heat` must be one of the four cases, as fromRawValue makes
    // sure for numbers from outside.
    return macHeatTitles[static_cast<std::size_t>(heat)];
}

MacHealthLevel level(MacHeat heat)
{
    switch (heat) {
    case MacHeat::normal:
    // A machine that has merely reached a passive trip still counts as calm.
    case MacHeat::fair: return MacHealthLevel::calm;
    case MacHeat::serious: return MacHealthLevel::raised;
    case MacHeat::critical: return MacHealthLevel::high;
    }
    return MacHealthLevel::calm;
}

} // namespace MacHeats

namespace ThermalZones {

std::optional<TripKind> tripKind(std::string_view text)
{
    if (text == "active")
        return TripKind::active;
    if (text == "passive")
        return TripKind::passive;
    if (text == "hot")
        return TripKind::hot;
    if (text == "critical")
        return TripKind::critical;
    return std::nullopt;
}

int thermalState(const std::vector<Zone> &zones)
{
    // Keeps the highest state over all zones and trips, so their order does not matter. A zone at
    // 96,000 with a passive trip at 95,000 and a critical one at 105,000 gives 1; at exactly
    // 105,000 it gives 3.
    int state = 0;
    for (const auto &zone : zones) {
        for (const auto &trip : zone.trips) {
            // Firmware writes 0 or less for a trip point it does not use.
            if (trip.millidegrees > 0 && zone.millidegrees >= trip.millidegrees)
                state = std::max(state, thermalStateOfTrip(trip.kind));
        }
    }
    return state;
}

std::vector<Zone> read(const std::filesystem::path &sysRoot)
{
    std::vector<Zone> zones;
    FolderEntries entries(sysRoot / "class/thermal");
    // A folder that cannot be listed gives no zones, which thermalState turns into 0, hence
    // normal.
    if (entries.failed())
        return zones;
    for (const auto &entry : entries) {
        // The same folder also holds cooling devices, which have no zone temperature to read.
        if (!entry.path().filename().string().starts_with("thermal_zone"))
            continue;
        // A zone whose sensor cannot answer (an error, or a device asleep) tells nothing.
        if (const auto temperature = machineFileInteger(entry.path() / "temp"))
            zones.push_back(machineZone(entry.path(), *temperature));
    }
    return zones;
}

} // namespace ThermalZones

MacHealthProbe::MacHealthProbe()
    : MacHealthProbe(std::make_shared<SystemStatsProbe>(), BootIdentity::procRoot, "/sys")
{
}

// `stats` must not be null, since read() calls through it unconditionally.
MacHealthProbe::MacHealthProbe(std::shared_ptr<SystemStatsProbe> stats,
    std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : m_stats(std::move(stats)), m_procRoot(std::move(procRoot)), m_sysRoot(std::move(sysRoot))
{
}

MacHealthReading MacHealthProbe::read() const
{
    const auto memory = m_stats->memory();
    MacHealthReading reading;
    reading.bootTime = bootTime();
    reading.heat = MacHeats::fromThermalState(ThermalZones::thermalState(ThermalZones::read(m_sysRoot)));
    if (memory) {
        reading.pressure = memory->pressure;
        reading.memoryUsed = memory->used;
        reading.memoryTotal = memory->total;
        reading.swapUsed = memory->swapUsed;
    } else {
        // Without a memory reading the total is asked for separately, while pressure, used memory
        // and swap keep their defaults: normal, absent and 0.
        reading.memoryTotal = m_stats->physicalMemory();
    }
    return reading;
}

std::optional<Date> MacHealthProbe::bootTime() const
{
    return BootIdentity::bootTime(m_procRoot);
}

namespace MacHealthText {

std::string uptime(double seconds, std::string_view locale)
{
    // Negative values and NaN are shown as 0 too, so the floor divisions below get a usable
    // number.
    const double shown = seconds < healthSecondsPerMinute || std::isnan(seconds) ? 0 : seconds;
    std::string text = machineUptimeText(shown, locale);
    // If formatting the real value gives no text, 0 is tried once in its place.
    if (text.empty())
        text = machineUptimeText(0, locale);
    return text;
}

std::string bootTime(Date boot, Date now, std::string_view locale, const IcuCalendar &calendar)
{
    // A weekday name repeats after 7 days, so it is given up at 6 days, or 518,400 s. A boot time
    // later than `now` gives a negative age and keeps the weekday form.
    const bool isOld = now.secondsSince(boot) >= healthBootDateAge;
    return calendar.format(boot, isOld ? "dMMM" : "EEEjm", locale);
}

std::string_view pressure(SystemStatsPressure pressure)
{
    switch (pressure) {
    case SystemStatsPressure::normal: return "Normal";
    case SystemStatsPressure::warning: return "Elevated";
    case SystemStatsPressure::critical: return "Critical";
    }
    return "Normal";
}

bool isSwappingHard(std::uint64_t swapUsed, std::uint64_t memoryTotal)
{
    // Half the memory, rounded down: with a single byte of memory even no swap counts.
    return memoryTotal != 0 && swapUsed >= memoryTotal / 2;
}

std::string swap(std::uint64_t bytes, std::string_view locale)
{
    if (bytes == 0)
        return "None";
    // The formatter takes a signed count; without this cap a value above the signed maximum would
    // turn negative in the cast.
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return NumberText::byteCount(static_cast<std::int64_t>(std::min(bytes, largest)),
        NumberText::ByteCountStyle::memory(true), locale);
}

std::string memory(std::uint64_t used, std::uint64_t total, std::string_view locale)
{
    const double usedGiB = static_cast<double>(used) / healthBytesPerGiB;
    const double totalGiB = std::round(static_cast<double>(total) / healthBytesPerGiB);
    // From 99.95 on, one decimal would round up to "100.0", so the decimal is dropped there.
    // 12,348,030,976 bytes are 11.5 GiB and keep it.
    const int usedDigits = usedGiB < 99.95 ? 1 : 0;
    return NumberText::decimal(usedGiB, usedDigits, usedDigits, locale) + " of "
        + NumberText::decimal(totalGiB, 0, 0, locale) + " GB";
}

std::pair<std::string, MacHealthLevel> verdict(
    MacHeat heat, SystemStatsPressure pressure, bool swapping)
{
    // The first match wins, so both high verdicts must come before the raised ones. Serious heat
    // with critical pressure therefore reads "Out of memory", not "Running hot". At equal level
    // heat goes before memory, and swapping is named when nothing else is.
    if (heat == MacHeat::critical)
        return { "Very hot", MacHealthLevel::high };
    if (pressure == SystemStatsPressure::critical)
        return { "Out of memory", MacHealthLevel::high };
    if (heat == MacHeat::serious)
        return { "Running hot", MacHealthLevel::raised };
    if (pressure == SystemStatsPressure::warning)
        return { "Memory is tight", MacHealthLevel::raised };
    if (swapping)
        return { "Swapping a lot", MacHealthLevel::raised };
    return { "Running smoothly", MacHealthLevel::calm };
}

} // namespace MacHealthText

} // namespace tarnwick
