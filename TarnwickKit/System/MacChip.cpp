/*
 * Works out which chip the machine has and lists where the temperature of each part may be read on
 * it. Detection lowercases the brand text, tries the known names in order, and otherwise goes by
 * whether the machine is 64-bit ARM. The resulting MacChip is all the catalogue needs: it picks a
 * list by part, then by kind and, for M-series chips, by generation and sometimes tier. A list
 * holds groups of SMC keys or HID name prefixes in the order to try them, and an empty list means
 * the part has no source on that chip.
 */
#include <TarnwickKit/System/MacChip.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Devices/MachineIdentity.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tarnwick {

namespace {

using Kind = MacChip::Kind;
using Tier = MacChip::Tier;
using Keys = std::vector<std::string>;

// Indexed by the enum's value in toString() and searched in fromString(), so the order must match
// Tier: base, pro, max, ultra.
constexpr std::array<std::string_view, 4> tierTexts = { "base", "pro", "max", "ultra" };
// Tied in the same way to the order of MacSensorPart.
constexpr std::array<std::string_view, 4> partTexts = { "cpu", "soc", "gpu", "battery" };

// The words are views into `text`, which must outlive them. Runs of blanks yield no empty words.
std::vector<std::string_view> blankSeparatedWords(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further blank, find() gives npos and the minimum turns it into the text's end.
        // For "apple m3 pro" the words start at 0, 6 and 9; then `start` becomes 13, past the size
        // of 12, and the loop ends.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Expects lowercase text and compares whole words, so "processor" is not taken for "pro". A brand
// with none of the words is base.
Tier tierOf(std::string_view brand)
{
    const auto words = blankSeparatedWords(brand);
    const auto has = [&](std::string_view word) {
        return std::find(words.begin(), words.end(), word) != words.end();
    };
    if (has("ultra"))
        return Tier::ultra;
    if (has("max"))
        return Tier::max;
    if (has("pro"))
        return Tier::pro;
    return Tier::base;
}

bool chipIsWordCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The number of the first word "m" + digits ("m3"), scanned in one pass: the brand comes from
// the machine's files.
std::optional<int> mSeriesGeneration(std::string_view brand)
{
    for (std::size_t index = 0; index < brand.size(); ++index) {
        // The "m" must begin a word: the one in "arm64" follows a letter and is skipped.
        if (brand[index] != 'm' || (index > 0 && chipIsWordCharacter(brand[index - 1])))
            continue;
        std::size_t end = index + 1;
        while (end < brand.size() && brand[end] >= '0' && brand[end] <= '9')
            ++end;
        // Needs at least one digit and then the end of the word, so "max" and "m3x" are both
        // passed over.
        if (end == index + 1 || (end < brand.size() && chipIsWordCharacter(brand[end])))
            continue;
        int generation = 0;
        const auto [last, error] = std::from_chars(brand.data() + index + 1, brand.data() + end, generation);
        // "m0" or a number too large for an int ends the search with no result, and later words
        // are not tried. In "apple m3 pro" the digits run from 7 to 8 and give 3.
        if (error != std::errc() || last != brand.data() + end || generation < 1)
            return std::nullopt;
        return generation;
    }
    return std::nullopt;
}

// "TC0C" … "TC9C" with the given last letter.
Keys intelCoreKeys(char last)
{
    Keys keys;
    for (char digit = '0'; digit <= '9'; ++digit)
        keys.push_back(std::string("TC") + digit + last);
    return keys;
}

MacSensorSource hidProcessors()
{
    return MacSensorSource::hid({ "pACC MTR Temp Sensor", "eACC MTR Temp Sensor" });
}

MacSensorSource hidGraphics()
{
    return MacSensorSource::hid({ "GPU MTR Temp Sensor" });
}

Keys mSeriesCpuKeys(int generation)
{
    switch (generation) {
    case 1:
        return { "Tp09", "Tp0T", "Tp01", "Tp05", "Tp0D", "Tp0H", "Tp0L", "Tp0P", "Tp0X", "Tp0b" };
    case 2:
        return { "Tp1h", "Tp1t", "Tp1p", "Tp1l", "Tp01", "Tp05", "Tp09", "Tp0D", "Tp0X", "Tp0b",
            "Tp0f", "Tp0j" };
    case 3:
        return { "Te05", "Te0L", "Te0P", "Te0S", "Tf04", "Tf09", "Tf0A", "Tf0B", "Tf0D", "Tf0E",
            "Tf44", "Tf49", "Tf4A", "Tf4B", "Tf4D", "Tf4E" };
    case 4:
        return { "Te05", "Te0S", "Te09", "Te0H", "Tp01", "Tp05", "Tp09", "Tp0D", "Tp0V", "Tp0Y",
            "Tp0b", "Tp0e" };
    case 5:
        return { "Tp00", "Tp04", "Tp08", "Tp0C", "Tp0G", "Tp0K", "Tp0O", "Tp0R", "Tp0U", "Tp0X",
            "Tp0a", "Tp0d", "Tp0g", "Tp0j", "Tp0m", "Tp0p", "Tp0u", "Tp0y" };
    // A generation without a table, such as 6, gives no keys; withHidFallback() then leaves out
    // the SMC group and returns the HID source alone.
    default:
        return {};
    }
}

Keys mSeriesGpuKeys(int generation, Tier tier)
{
    switch (generation) {
    case 1:
        return { "Tg05", "Tg0D", "Tg0L", "Tg0T" };
    case 2:
        return { "Tg0f", "Tg0j" };
    case 3:
        return { "Tf14", "Tf18", "Tf19", "Tf1A", "Tf24", "Tf28", "Tf29", "Tf2A" };
    case 4: {
        // Only this generation depends on the tier: base starts with Tg0G and Tg0H, the other
        // tiers with Tg1U and Tg1k, and the same six keys follow for both.
        Keys keys = tier == Tier::base ? Keys { "Tg0G", "Tg0H" } : Keys { "Tg1U", "Tg1k" };
        for (const char *shared : { "Tg0K", "Tg0L", "Tg0d", "Tg0e", "Tg0j", "Tg0k" })
            keys.push_back(shared);
        return keys;
    }
    case 5:
        return { "Tg0U", "Tg0X", "Tg0d", "Tg0g", "Tg0j", "Tg1Y", "Tg1c", "Tg1g" };
    default:
        return {};
    }
}

// The chip's own SMC keys, when the catalogue has them, then the HID fallback.
std::vector<MacSensorSource> withHidFallback(Keys keys, MacSensorSource fallback)
{
    std::vector<MacSensorSource> sources;
    if (!keys.empty())
        sources.push_back(MacSensorSource::smc(std::move(keys)));
    sources.push_back(std::move(fallback));
    return sources;
}

// Has HID sources only, so Intel and unknown chips get an empty list.
std::vector<MacSensorSource> socSources(const MacChip &chip)
{
    if (!chip.isAppleSilicon())
        return {};
    return { MacSensorSource::hid({ "SOC MTR Temp Sensor" }),
        MacSensorSource::hid({ "PMU tdie", "PMU2 tdie" }) };
}

std::vector<MacSensorSource> batterySources(const MacChip &chip)
{
    if (chip.kind == Kind::unknown)
        return {};
    // TB0T is a group of its own, placed ahead of the pair TB1T and TB2T. Intel chips get these
    // two groups; Apple silicon has a HID source after them.
    std::vector<MacSensorSource> sources
        = { MacSensorSource::smc({ "TB0T" }), MacSensorSource::smc({ "TB1T", "TB2T" }) };
    if (chip.isAppleSilicon())
        sources.push_back(MacSensorSource::hid({ "gas gauge battery" }));
    return sources;
}

} // namespace

const MacChip &MacChip::current()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the others wait for it.
    static const MacChip chip = detect(std::filesystem::path("/"));
    return chip;
}

// The order matters: "a18 pro" holds no "m" word, so without its own test it would end as other
// Apple silicon. The tier is looked up only once a generation is found. "Apple M3 Pro" gives
// generation 3, tier pro.
MacChip MacChip::detect(std::string_view brand, bool isArm64)
{
    const std::string lower = UnicodeText::lowercased(brand);
    if (lower.find("intel") != std::string::npos)
        return of(Kind::intel);
    if (lower.find("a18 pro") != std::string::npos)
        return of(Kind::a18Pro);
    if (const auto generation = mSeriesGeneration(lower))
        return m(*generation, tierOf(lower));
    return of(isArm64 ? Kind::otherAppleSilicon : Kind::unknown);
}

// Missing answers are not errors: no brand becomes an empty text, and a missing ARM flag compares
// unequal to 1. With both missing the chip is unknown.
MacChip MacChip::detect(const std::filesystem::path &root)
{
    const std::string brand = sysctlString("machdep.cpu.brand_string", root).value_or("");
    const bool isArm64 = sysctlInt32("hw.optional.arm64", root) == 1;
    return detect(brand, isArm64);
}

std::optional<std::string> MacChip::modelIdentifier(const std::filesystem::path &root)
{
    return sysctlString("hw.model", root);
}

std::optional<std::string> MacChip::sysctlString(
    std::string_view name, const std::filesystem::path &root)
{
    return MachineIdentity::text(name, root);
}

std::optional<int> MacChip::sysctlInt32(std::string_view name, const std::filesystem::path &root)
{
    return MachineIdentity::number(name, root);
}

// Decides which chips get HID sources for the SoC and the battery, so a new Apple silicon kind has
// to be added here as well.
bool MacChip::isAppleSilicon() const
{
    return kind == Kind::m || kind == Kind::a18Pro || kind == Kind::otherAppleSilicon;
}

std::string MacChip::description() const
{
    switch (kind) {
    case Kind::m: {
        std::ostringstream text;
        text << "m(generation: " << generation << ", tier: " << MacChipTiers::toString(tier) << ")";
        return text.str();
    }
    case Kind::a18Pro:
        return "a18Pro";
    case Kind::otherAppleSilicon:
        return "otherAppleSilicon";
    case Kind::intel:
        return "intel";
    case Kind::unknown:
        return "unknown";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind is not handled.
    return "unknown";
}

namespace MacChipTiers {

std::string_view toString(Tier tier)
{
    return tierTexts[static_cast<std::size_t>(tier)];
}

// The reverse of toString(): the position of the match is the enum value, so "max" at 2 becomes
// Tier::max. The match is exact, and "Max" gives nothing.
std::optional<Tier> fromString(std::string_view text)
{
    const auto found = std::find(tierTexts.begin(), tierTexts.end(), text);
    if (found == tierTexts.end())
        return std::nullopt;
    return static_cast<Tier>(found - tierTexts.begin());
}

} // namespace MacChipTiers

namespace MacSensorParts {

// The array is static, so the reference stays valid for the whole process.
const std::array<MacSensorPart, 4> &all()
{
    static constexpr std::array<MacSensorPart, 4> parts
        = { MacSensorPart::cpu, MacSensorPart::soc, MacSensorPart::gpu, MacSensorPart::battery };
    return parts;
}

std::string_view toString(MacSensorPart part)
{
    return partTexts[static_cast<std::size_t>(part)];
}

std::optional<MacSensorPart> fromString(std::string_view text)
{
    const auto found = std::find(partTexts.begin(), partTexts.end(), text);
    if (found == partTexts.end())
        return std::nullopt;
    return static_cast<MacSensorPart>(found - partTexts.begin());
}

// Both ends are included. 5 degrees is believable for a battery but not for the other parts, and a
// reading of 0 falls outside both ranges.
CelsiusRange plausibleRange(MacSensorPart part)
{
    return part == MacSensorPart::battery ? CelsiusRange { 1, 75 } : CelsiusRange { 10, 125 };
}

} // namespace MacSensorParts

namespace MacSensorCatalog {

// Covers every part by name; the return after the switch serves only values outside the enum.
std::vector<MacSensorSource> sources(MacSensorPart part, const MacChip &chip)
{
    switch (part) {
    case MacSensorPart::cpu:
        return cpuKeys(chip);
    case MacSensorPart::gpu:
        return gpuKeys(chip);
    case MacSensorPart::soc:
        return socSources(chip);
    case MacSensorPart::battery:
        return batterySources(chip);
    }
    return {};
}

std::vector<MacSensorSource> cpuKeys(const MacChip &chip)
{
    switch (chip.kind) {
    case Kind::m:
        return withHidFallback(mSeriesCpuKeys(chip.generation), hidProcessors());
    case Kind::a18Pro:
        return withHidFallback({ "Te05", "Te0S", "Tp05", "Tp0D" }, hidProcessors());
    case Kind::otherAppleSilicon:
        return { hidProcessors() };
    // Intel has no HID source. The ten TC0C to TC9C keys come first, then the same ten with a
    // small last letter, then the three smaller groups, ending with TC0P.
    case Kind::intel:
        return { MacSensorSource::smc(intelCoreKeys('C')), MacSensorSource::smc(intelCoreKeys('c')),
            MacSensorSource::smc({ "TC0D", "TC0E", "TC0F" }), MacSensorSource::smc({ "TCAD" }),
            MacSensorSource::smc({ "TC0P" }) };
    case Kind::unknown:
        return {};
    }
    return {};
}

// Follows the same pattern as cpuKeys(), but passes the tier along as well, since the graphics
// keys of one generation depend on it.
std::vector<MacSensorSource> gpuKeys(const MacChip &chip)
{
    switch (chip.kind) {
    case Kind::m:
        return withHidFallback(mSeriesGpuKeys(chip.generation, chip.tier), hidGraphics());
    case Kind::a18Pro:
        return withHidFallback({ "Tg05", "Tg0D", "Tg0L", "Tg0e" }, hidGraphics());
    case Kind::otherAppleSilicon:
        return { hidGraphics() };
    case Kind::intel:
        return { MacSensorSource::smc({ "TGDD" }), MacSensorSource::smc({ "TG0D" }),
            MacSensorSource::smc({ "TCGC" }), MacSensorSource::smc({ "TG0P" }) };
    case Kind::unknown:
        return {};
    }
    return {};
}

// The index is written as an uppercase hexadecimal digit, which keeps the keys at four characters
// up to 15: fan 10 gives "FAAc", "FAMn" and "FAMx", while 16 would give the five characters
// "F10Ac".
std::array<std::string, 3> fanKeys(int index)
{
    std::ostringstream hex;
    hex << std::uppercase << std::hex << index;
    const std::string prefix = "F" + hex.str();
    return { prefix + "Ac", prefix + "Mn", prefix + "Mx" };
}

} // namespace MacSensorCatalog

} // namespace tarnwick
