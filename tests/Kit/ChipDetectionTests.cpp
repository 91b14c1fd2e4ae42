/*
 * Checks how a Mac chip is recognised from its brand text, from a machine's file tree and from the
 * running system, and which temperature and fan sources are listed for it. The larger checks are
 * tables: a row struct, a parameterised suite that runs one test per row, and a PrintTo overload
 * so that a failing row prints readably. Machine rows hand detection a fixture folder in place of
 * the file system root, so their results do not depend on the computer running them. The check on
 * the current chip is the exception and reads the real root.
 */
#include <TarnwickKit/System/MacChip.h>

#include <gtest/gtest.h>

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

using Kind = MacChip::Kind;
using Tier = MacChip::Tier;

// Each subfolder acts as the root directory of one machine. The macro has to be a path text
// supplied by the build.
const fs::path cpuinfoFixtures = fs::path(TARNWICK_FIXTURES_DIR) / "cpuinfo";

struct BrandCase
{
    const char *brand;
    bool isArm64;
    MacChip expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as BrandCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const BrandCase &row, std::ostream *os)
{
    *os << "'" << row.brand << "'" << (row.isArm64 ? " on arm64" : "");
}

class ChipDetection : public testing::TestWithParam<BrandCase>
{
};

TEST_P(ChipDetection, FromTheBrandText)
{
    EXPECT_EQ(MacChip::detect(GetParam().brand, GetParam().isArm64), GetParam().expected)
        << GetParam().brand;
}

// The rows fix which rule wins. "Apple A18 Pro M4" is an A18 Pro, and "INTEL M3" is Intel even
// with the arm64 flag set. M1x, M0 and M99999999999 give no M generation, so the flag decides:
// "Apple M1x" becomes otherAppleSilicon with it and unknown without it. An empty brand falls back
// in the same way. Letter case and a doubled space do not matter, and "m12 max pro" has the tier
// max.
INSTANTIATE_TEST_SUITE_P(Cases, ChipDetection,
    testing::Values(BrandCase { "Apple M1", true, MacChip::m(1, Tier::base) },
        BrandCase { "Apple M2 Max", true, MacChip::m(2, Tier::max) },
        BrandCase { "Apple M3 Ultra", true, MacChip::m(3, Tier::ultra) },
        BrandCase { "Apple M4 Pro", true, MacChip::m(4, Tier::pro) },
        BrandCase { "Apple M5", false, MacChip::m(5, Tier::base) },
        BrandCase { "apple m12 max pro", true, MacChip::m(12, Tier::max) },
        BrandCase { "Apple M2  Pro", true, MacChip::m(2, Tier::pro) },
        BrandCase { "Apple A18 Pro", true, MacChip::of(Kind::a18Pro) },
        BrandCase { "Apple A18 Pro M4", true, MacChip::of(Kind::a18Pro) },
        BrandCase { "Intel(R) Core(TM) i7-4870HQ CPU @ 2.50GHz", false, MacChip::of(Kind::intel) },
        BrandCase { "INTEL M3", true, MacChip::of(Kind::intel) },
        BrandCase { "Apple M1x", true, MacChip::of(Kind::otherAppleSilicon) },
        BrandCase { "Apple M1x", false, MacChip::of(Kind::unknown) },
        BrandCase { "Apple M0", true, MacChip::of(Kind::otherAppleSilicon) },
        BrandCase { "Apple M99999999999", true, MacChip::of(Kind::otherAppleSilicon) },
        BrandCase { "", true, MacChip::of(Kind::otherAppleSilicon) },
        BrandCase { "", false, MacChip::of(Kind::unknown) },
        BrandCase { "AMD Ryzen 9 5950X 16-Core Processor", false, MacChip::of(Kind::unknown) }));

TEST(ChipModel, EqualityLooksAtGenerationAndTierOfMSeriesOnly)
{
    EXPECT_NE(MacChip::m(2, Tier::pro), MacChip::m(2, Tier::max));
    EXPECT_NE(MacChip::m(2, Tier::pro), MacChip::m(3, Tier::pro));
    EXPECT_EQ(MacChip::m(2, Tier::pro), MacChip::m(2, Tier::pro));
    // Generation and tier carry meaning only for the M series, so an Intel value holding 7 and
    // ultra must still equal the plain one. The outer parentheses keep the commas inside the
    // braces from being read as macro argument separators.
    EXPECT_EQ(MacChip::of(Kind::intel), (MacChip { Kind::intel, 7, Tier::ultra }));
    EXPECT_TRUE(MacChip::m(1, Tier::base).isAppleSilicon());
    EXPECT_TRUE(MacChip::of(Kind::a18Pro).isAppleSilicon());
    EXPECT_TRUE(MacChip::of(Kind::otherAppleSilicon).isAppleSilicon());
    EXPECT_FALSE(MacChip::of(Kind::intel).isAppleSilicon());
    EXPECT_FALSE(MacChip::of(Kind::unknown).isAppleSilicon());
}

TEST(ChipModel, TierAndPartTexts)
{
    EXPECT_EQ(MacChipTiers::fromString("ultra"), Tier::ultra);
    // Tier texts are matched with their letter case, unlike brand texts, where "apple m12" is
    // accepted.
    EXPECT_EQ(MacChipTiers::fromString("Ultra"), std::nullopt);
    EXPECT_EQ(MacChipTiers::toString(Tier::base), "base");
    EXPECT_EQ(MacSensorParts::fromString("battery"), MacSensorPart::battery);
    EXPECT_EQ(MacSensorParts::fromString("fan"), std::nullopt);
    EXPECT_EQ(MacSensorParts::toString(MacSensorPart::soc), "soc");
    EXPECT_EQ(MacSensorParts::plausibleRange(MacSensorPart::gpu), (CelsiusRange { 10, 125 }));
    EXPECT_EQ(MacSensorParts::plausibleRange(MacSensorPart::battery), (CelsiusRange { 1, 75 }));
}

struct MachineCase
{
    const char *folder;
    MacChip expected;
    // Stays nullopt where the folder's files give no model text, as in the Intel and AMD rows.
    std::optional<std::string> model;
};

void PrintTo(const MachineCase &row, std::ostream *os)
{
    *os << row.folder;
}

class ChipDetectionOnMachines : public testing::TestWithParam<MachineCase>
{
};

TEST_P(ChipDetectionOnMachines, FromCpuinfoAndTheDeviceTree)
{
    const fs::path root = cpuinfoFixtures / GetParam().folder;
    // The description is streamed so that a failure says in words which chip was detected instead.
    EXPECT_EQ(MacChip::detect(root), GetParam().expected) << MacChip::detect(root).description();
    EXPECT_EQ(MacChip::modelIdentifier(root), GetParam().model);
}

// The Raspberry Pi row expects otherAppleSilicon along with its own model text, so that kind alone
// does not prove that the maker is Apple.
INSTANTIATE_TEST_SUITE_P(Cases, ChipDetectionOnMachines,
    testing::Values(MachineCase { "intel-macbook", MacChip::of(Kind::intel), std::nullopt },
        MachineCase { "intel-desktop", MacChip::of(Kind::intel), std::nullopt },
        MachineCase { "amd-ryzen-desktop", MacChip::of(Kind::unknown), std::nullopt },
        MachineCase { "amd-epyc-server", MacChip::of(Kind::unknown), std::nullopt },
        MachineCase { "asahi-m1-mini", MacChip::m(1, Tier::base), "Apple Mac mini (M1, 2020)" },
        MachineCase {
            "asahi-m2-max", MacChip::m(2, Tier::max), "Apple MacBook Pro (14-inch, M2 Max, 2023)" },
        MachineCase {
            "asahi-m1-ultra", MacChip::m(1, Tier::ultra), "Apple Mac Studio (M1 Ultra, 2022)" },
        MachineCase { "raspberry-pi-4", MacChip::of(Kind::otherAppleSilicon),
            "Raspberry Pi 4 Model B Rev 1.4" }),
    [](const auto &info) {
        // GoogleTest allows only letters, digits and underscores here, so "asahi-m1-mini" becomes
        // "asahim1mini". Two folders that differ only in their hyphens would clash, because the
        // names must be unique.
        std::string name = info.param.folder;
        std::erase(name, '-');
        return name;
    });

TEST(ChipMachineFacts, TheFirmwaresProductNameIsTheModel)
{
    EXPECT_EQ(MacChip::modelIdentifier(fs::path(TARNWICK_FIXTURES_DIR) / "hwmon-macbook"),
        "MacBookPro11,3");
}

TEST(ChipMachineFacts, SystemControlNamesTheMachineDoesNotKnow)
{
    const fs::path intel = cpuinfoFixtures / "intel-macbook";
    // A name the machine lacks gives nullopt rather than 0, so callers can tell "not there" from
    // "there and false". The Apple tree below answers the same name with 1.
    EXPECT_EQ(MacChip::sysctlInt32("hw.optional.arm64", intel), std::nullopt);
    EXPECT_EQ(MacChip::sysctlInt32("hw.optional.arm64", cpuinfoFixtures / "asahi-m1-mini"), 1);
    EXPECT_EQ(MacChip::sysctlString("kern.ostype", intel), std::nullopt);
    EXPECT_EQ(MacChip::sysctlString("machdep.cpu.brand_string", intel),
        "Intel(R) Core(TM) i7-4870HQ CPU @ 2.50GHz");
    EXPECT_EQ(MacChip::sysctlString("machdep.cpu.brand_string", cpuinfoFixtures / "asahi-m2-max"),
        "Apple M2 Max");
    // A root folder that does not exist ends in unknown instead of an error.
    EXPECT_EQ(MacChip::detect(fs::path(TARNWICK_FIXTURES_DIR) / "no-such-machine"),
        MacChip::of(Kind::unknown));
}

TEST(ChipMachineFacts, ThisMachineIsDetectedOnce)
{
    const MacChip &chip = MacChip::current();
    // Addresses are compared, not values: both calls must return the same stored object. The next
    // check compares that object with a fresh detection from the real root, so the test holds on
    // whatever hardware it runs.
    EXPECT_EQ(&chip, &MacChip::current());
    EXPECT_EQ(chip, MacChip::detect(fs::path("/")));
}

using Source = MacSensorSource;

// Builds ten keys, one per digit: 'C' gives TC0C to TC9C. The prefix must be a std::string, since
// adding a char to a literal would move a pointer instead of appending.
std::vector<std::string> coreKeys(char last)
{
    std::vector<std::string> keys;
    for (char digit = '0'; digit <= '9'; ++digit)
        keys.push_back(std::string("TC") + digit + last);
    return keys;
}

// Ends the expected list in the CPU rows for Apple chips. For M6 and otherAppleSilicon it is the
// whole list, as those rows expect no SMC keys.
const Source hidCores = Source::hid({ "pACC MTR Temp Sensor", "eACC MTR Temp Sensor" });
const Source hidGraphics = Source::hid({ "GPU MTR Temp Sensor" });

struct CatalogueCase
{
    // Serves as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    MacSensorPart part;
    MacChip chip;
    // Order is part of the expectation, because vectors are compared element by element.
    std::vector<Source> expected;
};

void PrintTo(const CatalogueCase &row, std::ostream *os)
{
    *os << row.name;
}

class ChipCatalogue : public testing::TestWithParam<CatalogueCase>
{
};

TEST_P(ChipCatalogue, ListsTheCandidatesInOrder)
{
    EXPECT_EQ(MacSensorCatalog::sources(GetParam().part, GetParam().chip), GetParam().expected);
}

// Case matters in SMC keys: coreKeys('C') and coreKeys('c') are two separate sources. The tier can
// change a list too: M4 ultra starts with Tg1U and Tg1k where M4 base has Tg0G and Tg0H, and the
// other six keys are shared. An empty list means there is nothing to try, as for the soc part on
// Intel.
INSTANTIATE_TEST_SUITE_P(Cases, ChipCatalogue,
    testing::Values(CatalogueCase { "cpuM1", MacSensorPart::cpu, MacChip::m(1, Tier::max),
                        { Source::smc({ "Tp09", "Tp0T", "Tp01", "Tp05", "Tp0D", "Tp0H", "Tp0L",
                              "Tp0P", "Tp0X", "Tp0b" }),
                            hidCores } },
        CatalogueCase { "cpuM3", MacSensorPart::cpu, MacChip::m(3, Tier::base),
            { Source::smc({ "Te05", "Te0L", "Te0P", "Te0S", "Tf04", "Tf09", "Tf0A", "Tf0B", "Tf0D",
                  "Tf0E", "Tf44", "Tf49", "Tf4A", "Tf4B", "Tf4D", "Tf4E" }),
                hidCores } },
        CatalogueCase { "cpuM6", MacSensorPart::cpu, MacChip::m(6, Tier::pro), { hidCores } },
        CatalogueCase { "cpuA18Pro", MacSensorPart::cpu, MacChip::of(Kind::a18Pro),
            { Source::smc({ "Te05", "Te0S", "Tp05", "Tp0D" }), hidCores } },
        CatalogueCase {
            "cpuOther", MacSensorPart::cpu, MacChip::of(Kind::otherAppleSilicon), { hidCores } },
        CatalogueCase { "cpuIntel", MacSensorPart::cpu, MacChip::of(Kind::intel),
            { Source::smc(coreKeys('C')), Source::smc(coreKeys('c')),
                Source::smc({ "TC0D", "TC0E", "TC0F" }), Source::smc({ "TCAD" }),
                Source::smc({ "TC0P" }) } },
        CatalogueCase { "cpuUnknown", MacSensorPart::cpu, MacChip::of(Kind::unknown), {} },
        CatalogueCase { "gpuM2", MacSensorPart::gpu, MacChip::m(2, Tier::base),
            { Source::smc({ "Tg0f", "Tg0j" }), hidGraphics } },
        CatalogueCase { "gpuM4Base", MacSensorPart::gpu, MacChip::m(4, Tier::base),
            { Source::smc({ "Tg0G", "Tg0H", "Tg0K", "Tg0L", "Tg0d", "Tg0e", "Tg0j", "Tg0k" }),
                hidGraphics } },
        CatalogueCase { "gpuM4Ultra", MacSensorPart::gpu, MacChip::m(4, Tier::ultra),
            { Source::smc({ "Tg1U", "Tg1k", "Tg0K", "Tg0L", "Tg0d", "Tg0e", "Tg0j", "Tg0k" }),
                hidGraphics } },
        CatalogueCase { "gpuM5", MacSensorPart::gpu, MacChip::m(5, Tier::max),
            { Source::smc({ "Tg0U", "Tg0X", "Tg0d", "Tg0g", "Tg0j", "Tg1Y", "Tg1c", "Tg1g" }),
                hidGraphics } },
        CatalogueCase { "gpuM6", MacSensorPart::gpu, MacChip::m(6, Tier::base), { hidGraphics } },
        CatalogueCase { "gpuIntel", MacSensorPart::gpu, MacChip::of(Kind::intel),
            { Source::smc({ "TGDD" }), Source::smc({ "TG0D" }), Source::smc({ "TCGC" }),
                Source::smc({ "TG0P" }) } },
        CatalogueCase { "socAppleSilicon", MacSensorPart::soc, MacChip::m(6, Tier::base),
            { Source::hid({ "SOC MTR Temp Sensor" }), Source::hid({ "PMU tdie", "PMU2 tdie" }) } },
        CatalogueCase { "socIntel", MacSensorPart::soc, MacChip::of(Kind::intel), {} },
        CatalogueCase { "socUnknown", MacSensorPart::soc, MacChip::of(Kind::unknown), {} },
        CatalogueCase { "batteryIntel", MacSensorPart::battery, MacChip::of(Kind::intel),
            { Source::smc({ "TB0T" }), Source::smc({ "TB1T", "TB2T" }) } },
        CatalogueCase { "batteryAppleSilicon", MacSensorPart::battery, MacChip::m(6, Tier::base),
            { Source::smc({ "TB0T" }), Source::smc({ "TB1T", "TB2T" }),
                Source::hid({ "gas gauge battery" }) } },
        CatalogueCase { "batteryUnknown", MacSensorPart::battery, MacChip::of(Kind::unknown), {} }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChipCatalogueKeys, FanKeysCarryTheIndexInUpperCaseHexadecimal)
{
    EXPECT_EQ(
        MacSensorCatalog::fanKeys(0), (std::array<std::string, 3> { "F0Ac", "F0Mn", "F0Mx" }));
    EXPECT_EQ(
        MacSensorCatalog::fanKeys(9), (std::array<std::string, 3> { "F9Ac", "F9Mn", "F9Mx" }));
    // Index 10 is written as A, which keeps the key at the four characters an SMC key has. A
    // decimal 10 would make it five.
    EXPECT_EQ(
        MacSensorCatalog::fanKeys(10), (std::array<std::string, 3> { "FAAc", "FAMn", "FAMx" }));
    EXPECT_EQ(MacSensorCatalog::fanCountKey, "FNum");
}

TEST(ChipCatalogueKeys, TheCpuAndGpuListsAreTheCatalogues)
{
    const MacChip chip = MacChip::m(2, Tier::pro);
    // The general lookup and the direct lists must agree, so a change to one that misses the other
    // fails here.
    EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::cpu, chip), MacSensorCatalog::cpuKeys(chip));
    EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::gpu, chip), MacSensorCatalog::gpuKeys(chip));
}

} // namespace
