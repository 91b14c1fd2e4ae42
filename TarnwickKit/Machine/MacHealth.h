#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/System/SystemStatsProbe.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

// How worried a health verdict should make the user; ordered by raw value.
enum class MacHealthLevel { calm = 0, raised = 1, high = 2 };

std::optional<MacHealthLevel> macHealthLevel(int rawValue);

// The machine's thermal state.
enum class MacHeat { normal = 0, fair = 1, serious = 2, critical = 3 };

namespace MacHeats {
std::optional<MacHeat> fromRawValue(int rawValue);
// From a thermal state's raw value: 0 to 3 give the case of that value, anything else `normal`.
MacHeat fromThermalState(int thermalState);
std::string_view title(MacHeat heat);
MacHealthLevel level(MacHeat heat);
} // namespace MacHeats

// The kernel's thermal zones as one thermal state. Each zone is judged by its current temperature
// against its own trip points: a passive (throttling) trip reached is fair, a hot trip serious, a
// critical trip critical; active (fan) trips tell nothing. The hottest zone's state wins, and a
// machine whose zones tell nothing is normal.
namespace ThermalZones {

enum class TripKind { active, passive, hot, critical };

struct Trip
{
    TripKind kind = TripKind::active;
    std::int64_t millidegrees = 0;

    friend bool operator==(const Trip &, const Trip &) = default;
};

struct Zone
{
    std::int64_t millidegrees = 0;
    std::vector<Trip> trips;

    friend bool operator==(const Zone &, const Zone &) = default;
};

std::optional<TripKind> tripKind(std::string_view text);
// The thermal state's raw value (0 to 3) of the zones.
int thermalState(const std::vector<Zone> &zones);
// The readable zones under `sysRoot`/class/thermal.
std::vector<Zone> read(const std::filesystem::path &sysRoot);

} // namespace ThermalZones

// One reading of how the machine is doing.
struct MacHealthReading
{
    std::optional<Date> bootTime;
    MacHeat heat = MacHeat::normal;
    SystemStatsPressure pressure = SystemStatsPressure::normal;
    std::optional<std::uint64_t> memoryUsed; // bytes; absent when memory cannot be read
    std::uint64_t memoryTotal = 0; // bytes of physical memory
    std::uint64_t swapUsed = 0; // bytes

    friend bool operator==(const MacHealthReading &, const MacHealthReading &) = default;
};

// Reads boot time, thermal state and memory in one go; synchronous, never fails.
class MacHealthProbe
{
public:
    MacHealthProbe();
    // Memory through `stats`; boot time from `procRoot`/stat, heat from `sysRoot`/class/thermal.
    MacHealthProbe(std::shared_ptr<SystemStatsProbe> stats, std::filesystem::path procRoot,
        std::filesystem::path sysRoot);

    const std::shared_ptr<SystemStatsProbe> &stats() const { return m_stats; }
    MacHealthReading read() const;

private:
    std::optional<Date> bootTime() const;

    std::shared_ptr<SystemStatsProbe> m_stats;
    std::filesystem::path m_procRoot;
    std::filesystem::path m_sysRoot;
};

// Short display texts of health readings. Locales are ICU identifiers; empty is the user's own.
namespace MacHealthText {

std::string uptime(double seconds, std::string_view locale);
// Day and month for a boot 6 days ago or more, else weekday and time, in the calendar's zone.
std::string bootTime(Date boot, Date now, std::string_view locale, const IcuCalendar &calendar);
std::string_view pressure(SystemStatsPressure pressure);
// Swap of at least half the memory (integer division); never with no memory at all.
bool isSwappingHard(std::uint64_t swapUsed, std::uint64_t memoryTotal);
std::string swap(std::uint64_t bytes, std::string_view locale);
// "11.5 of 16 GB"
std::string memory(std::uint64_t used, std::uint64_t total, std::string_view locale);
std::pair<std::string, MacHealthLevel> verdict(
    MacHeat heat, SystemStatsPressure pressure, bool swapping);

} // namespace MacHealthText

} // namespace tarnwick
