#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The chip of this machine.
struct MacChip
{
    enum class Kind {
        m, // an M-series chip, with a generation and a tier
        a18Pro,
        otherAppleSilicon, // a 64-bit ARM machine whose chip is not recognised
        intel,
        unknown, // neither recognised nor 64-bit ARM
    };
    enum class Tier { base, pro, max, ultra };

    Kind kind = Kind::unknown;
    int generation = 0; // at least 1 for `m`, else 0
    Tier tier = Tier::base; // only meaningful for `m`

    static MacChip m(int generation, Tier tier) { return { Kind::m, generation, tier }; }
    static MacChip of(Kind kind) { return { kind, 0, Tier::base }; }

    // Detected once, on first use from any thread, then fixed for the process.
    static const MacChip &current();
    // Pure detection from the processor's brand text and whether it is 64-bit ARM.
    static MacChip detect(std::string_view brand, bool isArm64);
    // Detection from the machine whose files are under `root`.
    static MacChip detect(const std::filesystem::path &root);

    // The machine's model identifier, when it has one.
    static std::optional<std::string> modelIdentifier(const std::filesystem::path &root = "/");
    // The machine's answers to the system-control names the detection asks.
    static std::optional<std::string> sysctlString(
        std::string_view name, const std::filesystem::path &root = "/");
    static std::optional<int> sysctlInt32(
        std::string_view name, const std::filesystem::path &root = "/");

    bool isAppleSilicon() const;
    // "m(generation: 2, tier: max)", "intel"…
    std::string description() const;

    friend bool operator==(const MacChip &a, const MacChip &b)
    {
        return a.kind == b.kind
            && (a.kind != Kind::m || (a.generation == b.generation && a.tier == b.tier));
    }
};

namespace MacChipTiers {
std::string_view toString(MacChip::Tier tier);
std::optional<MacChip::Tier> fromString(std::string_view text);
} // namespace MacChipTiers

// What the sensors reader measures.
enum class MacSensorPart { cpu, soc, gpu, battery };

// A closed range of temperatures in degrees Celsius.
struct CelsiusRange
{
    double lower;
    double upper;

    bool contains(double value) const { return lower <= value && value <= upper; }

    friend bool operator==(const CelsiusRange &, const CelsiusRange &) = default;
};

namespace MacSensorParts {
// Every part, in order: cpu, soc, gpu, battery.
const std::array<MacSensorPart, 4> &all();
std::string_view toString(MacSensorPart part);
std::optional<MacSensorPart> fromString(std::string_view text);
// The believable temperatures of the part.
CelsiusRange plausibleRange(MacSensorPart part);
} // namespace MacSensorParts

// Where a part's temperature may be read: a group of SMC keys (read in order) or a group of
// HID sensor-name prefixes.
struct MacSensorSource
{
    enum class Kind { smc, hid };

    Kind kind = Kind::smc;
    std::vector<std::string> names;

    static MacSensorSource smc(std::vector<std::string> keys)
    {
        return { Kind::smc, std::move(keys) };
    }
    static MacSensorSource hid(std::vector<std::string> prefixes)
    {
        return { Kind::hid, std::move(prefixes) };
    }

    friend bool operator==(const MacSensorSource &, const MacSensorSource &) = default;
};

// For each chip and part, the sources to try and in which order; and the fans' SMC keys.
namespace MacSensorCatalog {

inline constexpr std::string_view fanCountKey = "FNum";

std::vector<MacSensorSource> sources(MacSensorPart part, const MacChip &chip);
std::vector<MacSensorSource> cpuKeys(const MacChip &chip);
std::vector<MacSensorSource> gpuKeys(const MacChip &chip);
// Fan `index`'s actual, minimum and maximum speed keys, in that order.
std::array<std::string, 3> fanKeys(int index);

} // namespace MacSensorCatalog

} // namespace tarnwick
