#include <Support/TestEnvironment.h>

#include <TarnwickKit/Machine/TimeMachine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarnwick;
using Situation = TimeMachineReading::Situation;

namespace {

const std::filesystem::path machineFixtures = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "machine";

std::string fixtureBytes(const std::string &name)
{
    std::ifstream stream(machineFixtures / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// An XML property list whose top dictionary holds the given members.
std::string plistWith(const std::string &members)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + members
        + "</dict></plist>";
}

class MachineTimeMachineFormats : public testing::TestWithParam<std::string>
{
};

TEST_P(MachineTimeMachineFormats, parsesToolOutputAndPreferences)
{
    const std::string form = GetParam();
    const auto status = TimeMachineParse::status(fixtureBytes("timemachine-status." + form + ".plist"));
    ASSERT_TRUE(status);
    // "Percent" of -1 in "Progress" falls back on the top level's 0.25.
    EXPECT_EQ(*status, (TimeMachineStatus { true, "Copying", 0.25, 123456789, 987654321, 754.5,
                           "B2C3-SECOND" }));

    const auto destinations = TimeMachineParse::destinations(fixtureBytes("timemachine-destinations." + form + ".plist"));
    ASSERT_TRUE(destinations);
    ASSERT_EQ(destinations->size(), 3u);
    EXPECT_EQ(destinations->at(2), (TimeMachineDestination { "C3D4-THIRD", "Travel Disk", "Local", true }));

    const auto preferences = PropertyListValue::decode(fixtureBytes("timemachine-preferences." + form + ".plist"));
    ASSERT_TRUE(preferences && preferences->dictionary());
    // The third destination's list holds a text among its dates, so it counts for nothing.
    EXPECT_EQ(TimeMachineParse::lastBackup(*preferences->dictionary()), Date { 1'709'664'300 });

    const TimeMachineReading reading { status, destinations, std::nullopt, false };
    EXPECT_EQ(reading.destinationName(), "Office Share");
}

INSTANTIATE_TEST_SUITE_P(XmlAndBinary, MachineTimeMachineFormats, testing::Values("xml", "binary"));

TEST(MachineTimeMachineParse, statusValueRules)
{
    struct Row
    {
        std::string members;
        TimeMachineStatus status;
    };
    const std::optional<double> none;
    for (const auto &row : std::vector<Row> {
             { "", {} },
             { "<key>Running</key><string>1</string>", { .running = true } },
             { "<key>Running</key><string>TrUe</string>", { .running = true } },
             { "<key>Running</key><string>yes</string>", { .running = false } },
             { "<key>Running</key><integer>2</integer><key>Progress</key><dict><key>Percent</key><real>1.5</real></dict><key>Percent</key><real>1.5</real>",
                 { .running = true, .progress = none } },
             { "<key>Running</key><true/><key>Progress</key><dict><key>Percent</key><string>0.5</string></dict>",
                 { .running = true, .progress = 0.5 } },
             { "<key>Running</key><false/><key>Percent</key><real>0.5</real>", { .running = false } },
             { "<key>Progress</key><dict><key>bytes</key><string>12.9</string><key>totalBytes</key><string>-7.5</string></dict>",
                 { .bytesCopied = 12, .bytesTotal = -7 } },
             // Past the signed 64-bit range there is no byte count.
             { "<key>Progress</key><dict><key>bytes</key><real>1e19</real><key>totalBytes</key><string>nan</string></dict>", {} },
             { "<key>Progress</key><dict><key>bytes</key><string>12 MB</string></dict>", {} },
             { "<key>Progress</key><dict><key>TimeRemaining</key><integer>0</integer></dict>", {} },
             { "<key>Progress</key><dict><key>TimeRemaining</key><integer>-1</integer></dict>", {} },
             { "<key>Progress</key><dict><key>TimeRemaining</key><real>12.5</real></dict>", { .timeRemaining = 12.5 } },
             { "<key>BackupPhase</key><integer>3</integer><key>DestinationID</key><string>X</string>",
                 { .destinationID = "X" } },
         }) {
        EXPECT_EQ(TimeMachineParse::status(plistWith(row.members)), row.status) << row.members;
    }
    EXPECT_EQ(TimeMachineParse::status("not a property list"), std::nullopt);
    EXPECT_EQ(TimeMachineParse::status("<plist version=\"1.0\"><array/></plist>"), std::nullopt);
}

TEST(MachineTimeMachineParse, destinationListShapes)
{
    EXPECT_EQ(TimeMachineParse::destinations(plistWith("")), std::vector<TimeMachineDestination> {});
    EXPECT_EQ(TimeMachineParse::destinations(plistWith("<key>Destinations</key><string>x</string>")),
        std::vector<TimeMachineDestination> {});
    EXPECT_EQ(TimeMachineParse::destinations(
                  plistWith("<key>Destinations</key><array><dict><key>Name</key><string>A</string>"
                        "<key>LastDestination</key><string>true</string></dict></array>")),
        (std::vector<TimeMachineDestination> { { std::nullopt, "A", std::nullopt, true } }));
    EXPECT_EQ(TimeMachineParse::destinations("garbage"), std::nullopt);
}

TEST(MachineTimeMachineReading, situations)
{
    const TimeMachineStatus running { .running = true };
    const TimeMachineStatus idle {};
    const Date someDate { 1'700'000'000 };
    using List = std::vector<TimeMachineDestination>;
    const List listed = { { "A", "Disk", std::nullopt, false } };
    struct Row
    {
        TimeMachineReading reading;
        Situation situation;
    };
    for (const auto &row : std::vector<Row> {
             { { running, List {}, someDate, false }, Situation::running },
             { { idle, listed, someDate, true }, Situation::backedUp },
             { { std::nullopt, List {}, std::nullopt, false }, Situation::notSetUp },
             { { std::nullopt, std::nullopt, std::nullopt, true }, Situation::noBackupsYet },
             { { std::nullopt, listed, std::nullopt, true }, Situation::noBackupsYet },
             { { std::nullopt, std::nullopt, std::nullopt, false }, Situation::needsAccess },
             { { idle, listed, std::nullopt, false }, Situation::needsAccess },
         }) {
        EXPECT_EQ(row.reading.situation(), row.situation);
    }
}

TEST(MachineTimeMachineReading, destinationToShow)
{
    using List = std::vector<TimeMachineDestination>;
    const List three = { { "1", "First", std::nullopt, false }, { "2", "Second", std::nullopt, false },
        { "3", "Third", std::nullopt, true } };
    const TimeMachineStatus toSecond { .destinationID = "2" };
    const TimeMachineStatus toNowhere { .destinationID = "9" };
    EXPECT_EQ((TimeMachineReading { toSecond, three, std::nullopt, false }).destinationName(), "Second");
    EXPECT_EQ((TimeMachineReading { toNowhere, three, std::nullopt, false }).destinationName(), "Third");
    const List unmarked = { { std::nullopt, "First", std::nullopt, false }, { "2", "Second", std::nullopt, false } };
    EXPECT_EQ((TimeMachineReading { toNowhere, unmarked, std::nullopt, false }).destinationName(), "First");
    EXPECT_EQ((TimeMachineReading { toSecond, List {}, std::nullopt, false }).destinationName(), std::nullopt);
    EXPECT_EQ((TimeMachineReading { toSecond, std::nullopt, std::nullopt, false }).destinationName(), std::nullopt);
}

TEST(MachineTimeMachineText, phasesBytesAndRemaining)
{
    EXPECT_EQ(TimeMachineText::phase("Copying"), "Backing up");
    for (const char *finishing : { "ThinningPostBackup", "Finishing", "DeletingOldBackups" })
        EXPECT_EQ(TimeMachineText::phase(finishing), "Finishing");
    EXPECT_EQ(TimeMachineText::phase("Stopping"), "Stopping");
    EXPECT_EQ(TimeMachineText::phase("MountingBackupVol"), "Preparing");
    EXPECT_EQ(TimeMachineText::phase(std::nullopt), "Preparing");

    EXPECT_EQ(TimeMachineText::bytes(-5, 2'000'000, "en_US"), "Zero KB of 2 MB");
    EXPECT_EQ(TimeMachineText::bytes(1'500'000, 2'000'000, "de_DE"), "1,5 MB of 2 MB");

    struct Row
    {
        double seconds;
        std::string english;
        std::string german;
    };
    for (const auto &row : std::vector<Row> {
             { 59.9, "Less than a minute left", "Less than a minute left" },
             { 89, "About 1 min left", "About 1 Min. left" },
             { 90, "About 2 min left", "About 2 Min. left" },
             { 3'599, "About 60 min left", "About 60 Min. left" },
             { 5'399, "About 1 hr left", "About 1 Std. left" },
             { 5'400, "About 2 hr left", "About 2 Std. left" },
         }) {
        EXPECT_EQ(TimeMachineText::remaining(row.seconds, "en_US"), row.english) << row.seconds;
        EXPECT_EQ(TimeMachineText::remaining(row.seconds, "de_DE"), row.german) << row.seconds;
    }
}

TEST(MachineTimeMachineText, relativeDates)
{
    const Date now { std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() };
    EXPECT_NE(TimeMachineText::date(now, "en_US").find("today"), std::string::npos);
    EXPECT_NE(TimeMachineText::date(now, "de_DE").find("heute"), std::string::npos);
    // Noon UTC names the same day in every time zone within eleven hours of it.
    EXPECT_NE(TimeMachineText::date(Date { 1'709'640'000 }, "en_US").find("Mar 5, 2024"), std::string::npos);
}

TEST(MachineTimeMachineProbe, readsThroughTheToolAndThePreferences)
{
    const auto home = test::testHome();
    const auto tool = home / "tmutil";
    std::ofstream(tool) << "#!/bin/sh\ncase \"$1\" in\n"
                        << "status) cat '" << (machineFixtures / "timemachine-status.binary.plist").string() << "';;\n"
                        << "destinationinfo) exit 1;;\nesac\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const auto reading = TimeMachineProbe::read(tool.string(), machineFixtures / "timemachine-preferences.xml.plist");
    ASSERT_TRUE(reading.status);
    EXPECT_TRUE(reading.status->running);
    EXPECT_EQ(reading.destinations, std::nullopt);
    EXPECT_TRUE(reading.canReadPreferences);
    EXPECT_EQ(reading.lastBackup, Date { 1'709'664'300 });
    EXPECT_EQ(reading.situation(), Situation::running);

    // Where the backup tool and its preferences do not exist, as on this system.
    const auto missing = TimeMachineProbe::read((home / "no-tool").string(), home / "no-preferences.plist");
    EXPECT_EQ(missing, TimeMachineReading {});
    EXPECT_EQ(missing.situation(), Situation::needsAccess);
    std::ofstream(home / "text.plist") << "not a property list";
    EXPECT_FALSE(TimeMachineProbe::read((home / "no-tool").string(), home / "text.plist").canReadPreferences);
}

} // namespace
