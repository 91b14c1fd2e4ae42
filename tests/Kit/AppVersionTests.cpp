/*
 * Checks how version texts are parsed, ordered and used to decide on updates, and how apps of the
 * same family are found on disk and on the session bus. The version tests run on tables of texts
 * with their expected results, plus an exhaustive check that the order is fit for sorting. The app
 * tests change the process's surroundings: one fixture points XDG_DATA_DIRS at folders in the
 * test's home, and another test starts a private bus before it asks who is running.
 */
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickPlatform/Files/AtomicFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <unistd.h>

using namespace tarnwick;

namespace {

struct ParseCase
{
    const char *text;
    // Empty when the text must be refused.
    std::optional<AppVersion> expected;
};

// One leading v or V and surrounding white space, Unicode kinds included, are dropped, and the
// text after the hyphen is the prerelease, absent if empty. Each number may carry a plus sign in
// front, but "1.2.3+45" has one in the middle and is refused. The largest 64-bit signed number is
// accepted, and one more is refused instead of wrapping round.
const ParseCase parseCases[] = {
    { "v1.2.3", AppVersion { { 1, 2, 3 }, std::nullopt } },
    { "V1.2.3", AppVersion { { 1, 2, 3 }, std::nullopt } },
    { " 1.2.3\n", AppVersion { { 1, 2, 3 }, std::nullopt } },
    { "\u00A01.2\u2028", AppVersion { { 1, 2 }, std::nullopt } },
    { "1.2.3-beta-2", AppVersion { { 1, 2, 3 }, "beta-2" } },
    { "1.2.3-", AppVersion { { 1, 2, 3 }, std::nullopt } },
    { "+1.+2", AppVersion { { 1, 2 }, std::nullopt } },
    { "9223372036854775807", AppVersion { { 9'223'372'036'854'775'807 }, std::nullopt } },
    { "vv1.2", std::nullopt },
    { "", std::nullopt },
    { "v", std::nullopt },
    { "-1.2", std::nullopt },
    { "1..2", std::nullopt },
    { "1.2.", std::nullopt },
    { "1.2.3+45", std::nullopt },
    { "1.x", std::nullopt },
    { "1.+", std::nullopt },
    { "1.+-2", std::nullopt },
    { "1. 2", std::nullopt },
    { "9223372036854775808", std::nullopt },
};

TEST(KitAppVersion, ParsesAsTheRulesSay)
{
    for (const auto &[text, expected] : parseCases) {
        SCOPED_TRACE(text);
        const auto parsed = AppVersion::parse(text);
        // Has to stop the test here: below, expected is read whenever parsed has a value, which is
        // valid only if both have one.
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (parsed) {
            // The parts are compared one by one because == on versions treats 1.2 and 1.2.0 as
            // equal and would hide a lost or added number.
            EXPECT_EQ(parsed->numbers, expected->numbers);
            EXPECT_EQ(parsed->prerelease, expected->prerelease);
        }
    }
}

TEST(KitAppVersion, DescriptionAndMajor)
{
    EXPECT_EQ(AppVersion::parse("v2.2-rc1")->description(), "2.2-rc1");
    // The description is built from the parsed numbers, so the plus sign and the leading zero are
    // gone.
    EXPECT_EQ(AppVersion::parse("+01.2")->description(), "1.2");
    EXPECT_EQ(AppVersion::parse("0.9")->major(), 0);
    EXPECT_EQ(AppVersion::parse("10.0.1")->major(), 10);
    // A version without numbers is possible when it isn't made by parse, and its major number is
    // 0.
    EXPECT_EQ(AppVersion {}.major(), 0);
}

TEST(KitAppVersion, TheBuildsOwnVersionIsAVersion)
{
    EXPECT_TRUE(AppVersion::parse(AppVersion::shortVersion()));
}

// The three results are stored separately because two versions can be ordered neither way and
// still not be equal, as 2.0-beta.01 and 2.0-beta.1 are.
struct OrderCase
{
    const char *a;
    const char *b;
    bool less; // a < b
    bool greater; // b < a
    bool equal;
};

// Missing numbers count as zero, and the numbers decide before any prerelease does: 1.2.3 comes
// before 1.2.4-alpha. With equal numbers a prerelease comes before the release. Digits inside a
// prerelease compare by value, so beta.2 precedes beta.10, and capitals come before small letters.
const OrderCase orderCases[] = {
    { "1.2", "1.2.0", false, false, true },
    { "1.2", "1.2.0.0", false, false, true },
    { "1.9", "1.10", true, false, false },
    { "1.2.3", "1.2.4-alpha", true, false, false },
    { "2.0-beta", "2.0", true, false, false },
    { "2.0-beta.2", "2.0-beta.10", true, false, false },
    { "2.0-beta.01", "2.0-beta.1", false, false, false },
    { "2.0-Beta", "2.0-beta", true, false, false },
    { "2.0-beta.5", "2.0-rc.1", true, false, false },
    { "2.0-beta", "2.0-beta.1", true, false, false },
    { "2.0-rc1", "2.0.0-rc1", false, false, true },
};

TEST(KitAppVersion, OrdersAndComparesAsTheRulesSay)
{
    for (const auto &row : orderCases) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        const auto a = *AppVersion::parse(row.a);
        const auto b = *AppVersion::parse(row.b);
        EXPECT_EQ(a < b, row.less);
        EXPECT_EQ(b < a, row.greater);
        EXPECT_EQ(a > b, row.greater);
        // Derived from the strict order and not from ==, so for beta.01 and beta.1 both <= and >=
        // are true although == is false.
        EXPECT_EQ(a <= b, !row.greater);
        EXPECT_EQ(a >= b, !row.less);
        EXPECT_EQ(a == b, row.equal);
        EXPECT_EQ(b == a, row.equal);
    }
}

// Sorting needs `<` to be a strict weak ordering: irreflexive, transitive, and with "ordered
// neither way" transitive too. Checked over every triple of awkward versions.
TEST(KitAppVersion, OrderingIsStrictWeakSoSortingIsSound)
{
    std::vector<AppVersion> versions;
    // Mixes zero-padded numbers with plain ones, digits run into letters, different case, and
    // signs outside the alphabet. Each text has to parse, since the result is dereferenced
    // unchecked.
    for (const char *text :
        { "2.0-beta.01", "2.0-beta.1", "2.0-beta.001", "2.0-beta1", "2.0-beta.a", "2.0-beta.9z",
            "2.0-beta.10", "2.0-BETA", "2.0-beta", "2.0", "2", "1.10", "1.9", "1.9.0-rc",
            "2.0-beta.1.1", "2.0-~", "2.0-!", "2.0-beta.0010", "2.0-beta.10a", "2.0-é" })
        versions.push_back(*AppVersion::parse(text));

    // Ordered neither way, which is weaker than equal.
    const auto incomparable
        = [](const AppVersion &x, const AppVersion &y) { return !(x < y) && !(y < x); };
    for (const auto &a : versions) {
        EXPECT_FALSE(a < a) << a.description();
        for (const auto &b : versions) {
            for (const auto &c : versions) {
                const std::string triple
                    = a.description() + " " + b.description() + " " + c.description();
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c) << triple;
                }
                if (incomparable(a, b) && incomparable(b, c)) {
                    EXPECT_TRUE(incomparable(a, c)) << triple;
                }
            }
        }
    }

    std::mt19937 shuffler(7);
    std::shuffle(versions.begin(), versions.end(), shuffler);
    // std::sort may leave tied versions in any order, so the next line checks only that the result
    // is sorted, not one exact sequence. The fixed seed gives the generator the same numbers on
    // each run.
    std::sort(versions.begin(), versions.end());
    EXPECT_TRUE(std::is_sorted(versions.begin(), versions.end()));
}

TEST(KitUpdatePolicy, ComparesVersionTexts)
{
    // The installed version comes first and the offered one second; isNewer below takes them the
    // other way round, with the candidate first. An upgrade must be newer and keep the major
    // number, and a text that doesn't parse makes either answer false.
    EXPECT_TRUE(UpdatePolicy::isSameMajorUpgrade("2.3", "2.4"));
    EXPECT_FALSE(UpdatePolicy::isSameMajorUpgrade("2.3", "3.0"));
    EXPECT_FALSE(UpdatePolicy::isSameMajorUpgrade("2.3", "2.3"));
    EXPECT_FALSE(UpdatePolicy::isSameMajorUpgrade("2.4", "2.3"));
    EXPECT_FALSE(UpdatePolicy::isSameMajorUpgrade("2.x", "2.4"));
    EXPECT_TRUE(UpdatePolicy::isNewer("2.4", "2.3"));
    EXPECT_TRUE(UpdatePolicy::isNewer("2.0", "2.0-beta.9"));
    EXPECT_FALSE(UpdatePolicy::isNewer("2.3", "2.3.0"));
    EXPECT_FALSE(UpdatePolicy::isNewer("2.4", "latest"));
    EXPECT_EQ(UpdateChannel::name, "tarnwick");
}

TEST(KitFamilyApp, BundleIdentifiersShareTheBrandsPrefix)
{
    EXPECT_EQ(FamilyApp::bundleIdentifier("orrery"), "app.hollowmarsh.orrery");
    EXPECT_TRUE(FamilyApp::isFamily(FamilyApp::bundleIdentifier("orrery")));
    // The prefix counts only with its dot and a name after it, so neither a longer word that
    // starts alike nor the bare prefix belongs to the family.
    EXPECT_FALSE(FamilyApp::isFamily("app.hollowmarshorrery"));
    EXPECT_FALSE(FamilyApp::isFamily("app.hollowmarsh"));
    EXPECT_FALSE(FamilyApp::isFamily(std::nullopt));
}

// Points XDG_DATA_DIRS at two folders inside the test's home for the test's length.
class KitFamilyAppInstalled : public testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string because the setenv below may invalidate the pointer. If the
        // variable was not set, m_previous stays empty, and TearDown removes it again instead of
        // leaving an empty value.
        if (const char *previous = std::getenv("XDG_DATA_DIRS"))
            m_previous = previous;
        ::setenv("XDG_DATA_DIRS", (first.string() + ":relative:" + second.string()).c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previous)
            ::setenv("XDG_DATA_DIRS", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_DIRS");
    }

    // Writes a minimal entry and returns its path for comparison. It uses EXPECT_TRUE because the
    // ASSERT macros work only in functions that return void.
    static std::filesystem::path entry(const std::filesystem::path &dataFolder, std::string_view id)
    {
        const auto path
            = dataFolder / "applications" / (FamilyApp::bundleIdentifier(id) + ".desktop");
        EXPECT_TRUE(AtomicFile::write(path, "[Desktop Entry]\nType=Application\n"));
        return path;
    }

    // Has to stay above the other three folders: members are initialised in the order they are
    // declared, and those are built from it.
    const std::filesystem::path home = test::testHome();
    const std::filesystem::path userData = home / ".local/share";
    const std::filesystem::path first = home / "first";
    const std::filesystem::path second = home / "second";

private:
    std::optional<std::string> m_previous;
};

TEST_F(KitFamilyAppInstalled, TheFirstDesktopEntryInTheDataFoldersIsTheApplication)
{
    const auto userOrrery = entry(userData, "orrery");
    entry(first, "orrery");
    const auto firstJetty = entry(first, "jetty");
    entry(second, "jetty");
    const auto secondMarram = entry(second, "marram");

    // Each app covers one step of the search: orrery is in the user's folder and the first, jetty
    // in the first and the second, marram only in the second. The relative folder listed between
    // them must not disturb the search.
    EXPECT_EQ(FamilyApp::applicationURL("orrery"), userOrrery);
    EXPECT_EQ(FamilyApp::applicationURL("jetty"), firstJetty);
    EXPECT_EQ(FamilyApp::applicationURL("marram"), secondMarram);
    EXPECT_EQ(FamilyApp::applicationURL("gorse"), std::nullopt);
    // An id is a name and not a path, so one with slashes finds nothing, although its last part
    // names an entry written above.
    EXPECT_EQ(
        FamilyApp::applicationURL("../../first/applications/app.hollowmarsh.jetty"), std::nullopt);
}

TEST(KitFamilyAppRunning, ARunningAppOwnsItsBundleIdentifierOnTheSessionBus)
{
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon on this machine: cannot run a private session bus";
    // Comes before any question to FamilyApp, so that those calls reach the private bus.
    bus.exportAsSessionBus();

    EXPECT_EQ(FamilyApp::runningApplication("orrery"), std::nullopt);
    {
        // The name is held as long as this object lives. The inner block ends its life early, so
        // the check after it can see that the app no longer counts as running.
        const auto owner = FamilyApp::announceRunning("orrery");
        ASSERT_TRUE(owner.ownsName());
        EXPECT_EQ(owner.name(), "app.hollowmarsh.orrery");
        // The process id is the test's own, since it is the one holding the name.
        EXPECT_EQ(FamilyApp::runningApplication("orrery"),
            (RunningApplication { "app.hollowmarsh.orrery", static_cast<int>(::getpid()) }));
        // While the first owner holds the name a second claim fails, even from the same process.
        EXPECT_FALSE(FamilyApp::announceRunning("orrery").ownsName());
    }
    EXPECT_EQ(FamilyApp::runningApplication("orrery"), std::nullopt);
}

// Starts no bus of its own, so the results hold only if none can be reached, including the one
// exported in the test before. Both calls must then return an empty result instead of failing.
TEST(KitFamilyAppRunning, WithoutASessionBusNothingRunsAndNothingIsOwned)
{
    EXPECT_FALSE(FamilyApp::announceRunning("bar").ownsName());
    EXPECT_EQ(FamilyApp::runningApplication("bar"), std::nullopt);
}

} // namespace
