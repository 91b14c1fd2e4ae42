/*
 * Defines the bit set that names what can be read and the plain value types that carry the
 * readings. `BarParts` selects parts by bit, and each reading type holds the values of one part or
 * a share of them. The types compare by value, so a holder can tell whether a new reading differs
 * from the last. `BarVolume` and `BarPingReading` enforce their rules in their constructors, while
 * the other readings are open aggregates whose few methods cope with odd values.
 */
#pragma once

#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickKit/System/MacBattery.h>
#include <TarnwickKit/System/SystemStatsProbe.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// Declared ahead because `insert` returns it, while its own definition needs `BarParts` to be
// complete.
struct BarPartsInsertion;

// The readable parts of the probe, one bit each. Bits 11 to 19 carry no part; bits outside the
// known flags survive set operations but are ignored by `members` and `description`.
struct BarParts
{
    std::int64_t rawValue = 0;

    constexpr BarParts() = default;
    // Explicit, so a bare integer is not taken for a set by accident. Every bit pattern is
    // accepted, even -1, which has all bits set and works as a mask that lets everything through.
    constexpr explicit BarParts(std::int64_t raw) : rawValue(raw) { }
    BarParts(std::initializer_list<BarParts> flags);

    // Only declared here, because a class can't hold constexpr members of its own type while it is
    // still incomplete. The constexpr definitions follow below.
    static const BarParts cpu, load, memory, network, networkInfo, diskActivity, volumes, gpu,
        battery, sensors, topApps, wifi, vpn, ping, servers, docker, uptime, all;

    // Every known flag with its name, in bit order.
    static const std::vector<std::pair<BarParts, std::string>> &names();

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` must be present: 0x5 contains 0x4 but not 0x6. The empty set is
    // contained in any set.
    constexpr bool contains(BarParts other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isSubset(BarParts of) const { return of.contains(*this); }
    constexpr bool isSuperset(BarParts of) const { return contains(of); }
    // Not the opposite of `contains`: 0x3 and 0x6 share 0x2, so they are not disjoint, yet neither
    // contains the other.
    constexpr bool isDisjoint(BarParts with) const { return (rawValue & with.rawValue) == 0; }

    // Reports `inserted` as false only if every bit of `member` was already there.
    BarPartsInsertion insert(BarParts member);
    // Returns the bits that were really taken out, or nothing if the two sets had none in common.
    std::optional<BarParts> remove(BarParts member);
    // Adds `member` and returns those of its bits that were present before, or nothing if there
    // were none.
    std::optional<BarParts> update(BarParts member);

    // The known single flags this set holds, in bit order.
    std::vector<BarParts> members() const;
    std::string description() const;

    friend constexpr BarParts operator|(BarParts a, BarParts b) { return BarParts(a.rawValue | b.rawValue); }
    friend constexpr BarParts operator&(BarParts a, BarParts b) { return BarParts(a.rawValue & b.rawValue); }
    friend constexpr BarParts operator^(BarParts a, BarParts b) { return BarParts(a.rawValue ^ b.rawValue); }
    // Clears the bits of `b` in `a`; bits that `a` lacks have no effect, so 0x3 - 0x6 is 0x1.
    friend constexpr BarParts operator-(BarParts a, BarParts b) { return BarParts(a.rawValue & ~b.rawValue); }
    BarParts &operator|=(BarParts other) { return *this = *this | other; }
    BarParts &operator&=(BarParts other) { return *this = *this & other; }
    BarParts &operator^=(BarParts other) { return *this = *this ^ other; }
    BarParts &operator-=(BarParts other) { return *this = *this - other; }

    friend constexpr bool operator==(BarParts, BarParts) = default;
};

struct BarPartsInsertion
{
    bool inserted = false;
    // The whole `member` passed to `insert`, not just the bits that were new.
    BarParts memberAfterInsert;
};

// Each flag must be a single bit of its own, since raw values serve as map keys for per-part state
// and as the sort key of `names`.
inline constexpr BarParts BarParts::cpu { 0x1 };
inline constexpr BarParts BarParts::load { 0x2 };
inline constexpr BarParts BarParts::memory { 0x4 };
inline constexpr BarParts BarParts::network { 0x8 };
inline constexpr BarParts BarParts::networkInfo { 0x10 };
inline constexpr BarParts BarParts::diskActivity { 0x20 };
inline constexpr BarParts BarParts::volumes { 0x40 };
inline constexpr BarParts BarParts::gpu { 0x80 };
inline constexpr BarParts BarParts::battery { 0x100 };
inline constexpr BarParts BarParts::sensors { 0x200 };
inline constexpr BarParts BarParts::topApps { 0x400 };
inline constexpr BarParts BarParts::wifi { 0x100000 };
inline constexpr BarParts BarParts::vpn { 0x200000 };
inline constexpr BarParts BarParts::ping { 0x400000 };
inline constexpr BarParts BarParts::servers { 0x800000 };
inline constexpr BarParts BarParts::docker { 0x1000000 };
inline constexpr BarParts BarParts::uptime { 0x2000000 };
// A new flag must be added to this list by hand. `names` doesn't use it but takes its flags from
// `BarFigures`, so the two have to be kept in step.
inline constexpr BarParts BarParts::all = cpu | load | memory | network | networkInfo | diskActivity
    | volumes | gpu | battery | sensors | topApps | wifi | vpn | ping | servers | docker | uptime;

struct BarCPUReading
{
    // A share from 0 to 1 rather than a percentage, as `idle` subtracts it from 1.
    double total = 0;
    double user = 0;
    double system = 0;
    std::vector<double> cores;

    double idle() const;
    friend bool operator==(const BarCPUReading &, const BarCPUReading &) = default;
};

struct BarLoadAverage
{
    double one = 0;
    double five = 0;
    double fifteen = 0;
    friend bool operator==(const BarLoadAverage &, const BarLoadAverage &) = default;
};

// Amounts are in bytes. `BarMemoryMath::reading` caps `used` at `total` and `cached` at what
// remains, but the fields can be set freely, so the methods check again.
struct BarMemoryReading
{
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t app = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressed = 0;
    std::uint64_t cached = 0;
    std::uint64_t swapUsed = 0;
    std::uint64_t swapTotal = 0;
    SystemStatsPressure pressure = SystemStatsPressure::normal;
    // Absent when the system gave no level or one outside 0 to 100.
    std::optional<double> pressureFraction;

    // Answers 0 for a total of 0 and never more than 1.
    double usedFraction() const;
    std::uint64_t free() const;
    friend bool operator==(const BarMemoryReading &, const BarMemoryReading &) = default;
};

struct BarNetworkRates
{
    double down = 0;
    double up = 0;
    std::uint64_t downTotal = 0;
    std::uint64_t upTotal = 0;
    friend bool operator==(const BarNetworkRates &, const BarNetworkRates &) = default;
};

enum class BarInterfaceKind { wifi, ethernet, other };

template<>
struct BarEnumerationTexts<BarInterfaceKind>
{
    // Listed in the order of the enumerators; keep both in step when adding a kind.
    static constexpr std::array<std::string_view, 3> texts { "wifi", "ethernet", "other" };
};

std::string_view title(BarInterfaceKind kind);
std::string_view symbolName(BarInterfaceKind kind);

struct BarNetworkInfo
{
    // Absent when no interface was chosen, which is the state `offline` returns.
    std::optional<std::string> interface;
    BarInterfaceKind kind = BarInterfaceKind::other;
    std::optional<std::string> localIPv4;
    std::optional<std::string> localIPv6;

    // Needs an interface and at least one local address, so a link that is up but has no address
    // to show counts as not connected.
    bool isConnected() const;
    static const BarNetworkInfo &offline();
    friend bool operator==(const BarNetworkInfo &, const BarNetworkInfo &) = default;
};

struct BarDiskRates
{
    double read = 0;
    double write = 0;
    friend bool operator==(const BarDiskRates &, const BarDiskRates &) = default;
};

// Made only through the clamping constructor, so 0 <= free <= total holds.
struct BarVolume
{
    BarVolume(std::string name, std::string path, std::int64_t total, std::int64_t free,
        bool isStartup, bool isRemovable);

    std::string name;
    std::string path;
    // Must stay declared before `free`: members are initialised in declaration order, and the
    // constructor caps `free` with the finished `total`.
    std::int64_t total = 0;
    std::int64_t free = 0;
    bool isStartup = false;
    bool isRemovable = false;

    // Lies between 0 and `total` as long as the constructor's bounds are left intact by later
    // writes to the fields.
    std::int64_t used() const { return total - free; }
    double usedFraction() const;
    friend bool operator==(const BarVolume &, const BarVolume &) = default;
};

struct BarBatteryHealth
{
    std::optional<int> cycleCount;
    std::optional<int> designCycles;
    std::optional<int> designCapacity;
    std::optional<int> maxCapacity;
    std::optional<double> temperature;
    std::optional<double> voltage;
    std::optional<double> amperage;
    std::optional<double> batteryWatts;
    std::optional<double> systemWattsIn;
    std::optional<int> adapterWatts;
    std::optional<std::string> adapterName;

    // Nothing unless both `designCapacity` and `maxCapacity` are at least 1; capped at 1.
    std::optional<double> healthFraction() const;
    friend bool operator==(const BarBatteryHealth &, const BarBatteryHealth &) = default;
};

struct BarBatteryReading
{
    MacBatteryStatus status;
    // Kept apart from the status, so a battery can be reported even when its health details are
    // absent.
    std::optional<BarBatteryHealth> health;
    friend bool operator==(const BarBatteryReading &, const BarBatteryReading &) = default;
};

// The order matters: `BarPinger` casts the outcome of `IcmpEcho` to this enum by number.
enum class BarPingOutcome { answered, noAnswer, unknownHost, failed };

template<>
struct BarEnumerationTexts<BarPingOutcome>
{
    static constexpr std::array<std::string_view, 4> texts { "answered", "noAnswer", "unknownHost",
        "failed" };
};

// The time is kept only for an answered echo.
struct BarPingReading
{
    using Outcome = BarPingOutcome;

    // Drops `milliseconds` for any outcome but `answered`, so callers may pass on what they
    // measured without checking.
    BarPingReading(std::string host, Outcome outcome, std::optional<double> milliseconds);

    std::string host;
    Outcome outcome = Outcome::failed;
    std::optional<double> milliseconds;
    friend bool operator==(const BarPingReading &, const BarPingReading &) = default;
};

struct BarVPNReading
{
    std::vector<std::string> tunnels; // unique, ascending
    friend bool operator==(const BarVPNReading &, const BarVPNReading &) = default;
};

} // namespace tarnwick

template<>
struct std::hash<tarnwick::BarParts>
{
    // Hashes the same single field that equality compares, so equal sets have equal hashes and can
    // be keys in unordered containers.
    std::size_t operator()(tarnwick::BarParts parts) const noexcept
    {
        return std::hash<std::int64_t> {}(parts.rawValue);
    }
};
