/*
 * Checks the backup status from two sources: the output and preferences of the tmutil tool, and
 * the settings of a desktop backup tool kept in GSettings. Parsing tests turn property lists into
 * statuses, destinations and dates. Reading tests then derive from these the situation and the
 * destination name to show, and text tests cover the wording. The end-to-end tests use a small
 * script as the tool, or a private settings store that the fixture sets up through environment
 * variables and takes down again.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Machine/DesktopBackupTool.h>
#include <TarnwickKit/Machine/TimeMachine.h>
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

using namespace tarnwick;
using Situation = TimeMachineReading::Situation;

namespace {

const std::filesystem::path machineFixtures = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "machine";

// Opened in binary mode because some of the fixtures are binary property lists. A file that cannot
// be opened gives an empty string, not an exception.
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

// The parameter is the middle part of the fixture file names, so each test runs once on the XML
// form and once on the binary form and expects the same values from both.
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

    // The running backup's destination decides the name. The third entry is the one marked as last
    // used, but the status points at B2C3-SECOND, so Travel Disk is not shown.
    const TimeMachineReading reading { status, destinations, std::nullopt, false };
    EXPECT_EQ(reading.destinationName(), "Office Share");
}

INSTANTIATE_TEST_SUITE_P(XmlAndBinary, MachineTimeMachineFormats, testing::Values("xml", "binary"));

TEST(MachineTimeMachineParse, statusValueRules)
{
    // Each row gives the members of the top dictionary and the status they should produce. Fields
    // not named in the expected status must keep their defaults, so a row also shows what is
    // ignored.
    struct Row
    {
        std::string members;
        TimeMachineStatus status;
    };
    const std::optional<double> none;
    // Running accepts the text 1, true in any letter case, or a number other than zero, but not
    // yes. A share of 1.5 is dropped at both levels, and a share given while no backup runs is
    // dropped too. Byte counts are cut towards zero, so 12.9 gives 12 and -7.5 gives -7. Text must
    // be a number as a whole, which rules out "12 MB". Remaining time has to be above zero, and a
    // phase that is not text is ignored.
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
    // Nothing is returned when the text is no property list or its top level is no dictionary. An
    // empty dictionary is different: it gives a default status, as the first row shows.
    EXPECT_EQ(TimeMachineParse::status("not a property list"), std::nullopt);
    EXPECT_EQ(TimeMachineParse::status("<plist version=\"1.0\"><array/></plist>"), std::nullopt);
}

TEST(MachineTimeMachineParse, destinationListShapes)
{
    // A readable list without usable destinations gives an empty vector, and unreadable text gives
    // nothing at all. The difference carries on into situation(), where an empty vector means not
    // set up, while an unknown list without access to the preferences means that access is needed.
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
    // The rows fix the order of the checks. A running backup wins even with an empty list. Next
    // comes a known last backup, then an empty list as not set up. With neither of these, readable
    // preferences mean that there is no backup yet, and unreadable ones that access is needed.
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
    // The status's destination is looked up by its identifier first. If it is not in the list, the
    // entry marked as last used is taken, here Third.
    EXPECT_EQ((TimeMachineReading { toSecond, three, std::nullopt, false }).destinationName(), "Second");
    EXPECT_EQ((TimeMachineReading { toNowhere, three, std::nullopt, false }).destinationName(), "Third");
    const List unmarked = { { std::nullopt, "First", std::nullopt, false }, { "2", "Second", std::nullopt, false } };
    // With no match and no mark, the first entry is used, even though it has no identifier. An
    // empty or unknown list gives no name.
    EXPECT_EQ((TimeMachineReading { toNowhere, unmarked, std::nullopt, false }).destinationName(), "First");
    EXPECT_EQ((TimeMachineReading { toSecond, List {}, std::nullopt, false }).destinationName(), std::nullopt);
    EXPECT_EQ((TimeMachineReading { toSecond, std::nullopt, std::nullopt, false }).destinationName(), std::nullopt);
}

TEST(MachineTimeMachineText, phasesBytesAndRemaining)
{
    EXPECT_EQ(TimeMachineText::phase("Copying"), "Backing up");
    for (const char *finishing : { "ThinningPostBackup", "Finishing", "DeletingOldBackups" })
        EXPECT_EQ(TimeMachineText::phase(finishing), "Finishing");
    // Stopping has a text of its own. A phase the wording does not know, or none at all, reads as
    // Preparing.
    EXPECT_EQ(TimeMachineText::phase("Stopping"), "Stopping");
    EXPECT_EQ(TimeMachineText::phase("MountingBackupVol"), "Preparing");
    EXPECT_EQ(TimeMachineText::phase(std::nullopt), "Preparing");

    // A negative count is shown as zero. In the German row the figure takes a comma, but the word
    // "of" is not translated.
    EXPECT_EQ(TimeMachineText::bytes(-5, 2'000'000, "en_US"), "Zero KB of 2 MB");
    EXPECT_EQ(TimeMachineText::bytes(1'500'000, 2'000'000, "de_DE"), "1,5 MB of 2 MB");

    struct Row
    {
        double seconds;
        std::string english;
        std::string german;
    };
    // Below 60 seconds there is no number. Minutes are rounded: 89 seconds are 1.48 and give 1,
    // while 90 are 1.5 and give 2. The switch to hours goes by the seconds, not the rounded
    // minutes, so 3'599 still reads 60 min. Hours round the same way: 5'399 gives 1 and 5'400
    // gives 2.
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
    // "Today" depends on the real clock, so the date has to be taken from it and cannot be a fixed
    // value.
    const Date now { std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() };
    EXPECT_NE(TimeMachineText::date(now, "en_US").find("today"), std::string::npos);
    EXPECT_NE(TimeMachineText::date(now, "de_DE").find("heute"), std::string::npos);
    // Noon UTC names the same day in every time zone within eleven hours of it.
    EXPECT_NE(TimeMachineText::date(Date { 1'709'640'000 }, "en_US").find("Mar 5, 2024"), std::string::npos);
}

TEST(MachineTimeMachineProbe, readsThroughTheToolAndThePreferences)
{
    // A shell script plays the backup tool: it prints the status fixture for the status command
    // and fails for destinationinfo. This shows that one failed command leaves its own part empty
    // without spoiling the rest of the reading.
    const auto home = test::testHome();
    const auto tool = home / "tmutil";
    std::ofstream(tool) << "#!/bin/sh\ncase \"$1\" in\n"
                        << "status) cat '" << (machineFixtures / "timemachine-status.binary.plist").string() << "';;\n"
                        << "destinationinfo) exit 1;;\nesac\n";
    // The script must be executable before the probe can start it. The stream that wrote it was a
    // temporary and is closed by now; Linux refuses to run a file that is still open for writing.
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
    // With neither the tool nor the preferences, the reading equals a default one, which maps to
    // needing access.
    EXPECT_EQ(missing, TimeMachineReading {});
    EXPECT_EQ(missing.situation(), Situation::needsAccess);
    // A file that can be opened but holds no property list counts as unreadable preferences.
    std::ofstream(home / "text.plist") << "not a property list";
    EXPECT_FALSE(TimeMachineProbe::read((home / "no-tool").string(), home / "text.plist").canReadPreferences);
}

// The desktop's backup tool's settings in a private GSettings: a schema compiled into the test's
// own folder and the keyfile backend under its own XDG_CONFIG_HOME, never the user's dconf.
class DesktopBackupToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both tools are looked for before the environment is touched. A skip here also keeps the
        // test bodies from running, which is why they can dereference gsettings without checking
        // it.
        gsettings = GnomeColourScheme::installedTool();
        if (!gsettings || std::system("command -v glib-compile-schemas >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs gsettings and glib-compile-schemas for a private settings store";
        const auto home = test::testHome();
        schemas = home / "schemas";
        std::filesystem::create_directories(schemas);
        std::filesystem::create_directories(home / "no-data");
        // Only the test's schemas: none of the machine's own.
        if (const char *dataDirs = getenv("XDG_DATA_DIRS"))
            savedDataDirs = dataDirs;
        // The old value has been copied into a string first, because the pointer from getenv may
        // no longer be valid once the variable is set anew.
        setenv("XDG_DATA_DIRS", (home / "no-data").c_str(), 1);
        setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
        // The keyfile backend keeps the values in a plain text file, which is how writeKeys can
        // set them without going through the tool.
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
    }

    void TearDown() override
    {
        // A variable that was not set before is removed and not set to an empty string, so later
        // tests in the same process find it as it was.
        unsetenv("GSETTINGS_SCHEMA_DIR");
        unsetenv("GSETTINGS_BACKEND");
        if (savedDataDirs)
            setenv("XDG_DATA_DIRS", savedDataDirs->c_str(), 1);
        else
            unsetenv("XDG_DATA_DIRS");
    }

    // Must run before a reading that should find settings, as a schema is needed before keys can
    // be read. The children local and drive hold the destination's name for the backend of the
    // same name. The defaults matter to the tests: a backend of auto and two empty dates describe
    // a tool that was never used.
    void installSchema()
    {
        std::ofstream(schemas / "org.gnome.DejaDup.gschema.xml") << R"(<schemalist>
  <schema id="org.gnome.DejaDup" path="/org/gnome/deja-dup/">
    <key name="last-backup" type="s"><default>''</default></key>
    <key name="last-run" type="s"><default>''</default></key>
    <key name="backend" type="s"><default>'auto'</default></key>
    <child name="local" schema="org.gnome.DejaDup.Local"/>
    <child name="drive" schema="org.gnome.DejaDup.Drive"/>
  </schema>
  <schema id="org.gnome.DejaDup.Local" path="/org/gnome/deja-dup/local/">
    <key name="folder" type="s"><default>'$HOSTNAME'</default></key>
  </schema>
  <schema id="org.gnome.DejaDup.Drive" path="/org/gnome/deja-dup/drive/">
    <key name="name" type="s"><default>''</default></key>
  </schema>
</schemalist>
)";
        // The XML file is closed at the end of the statement above, so the compiler finds it
        // complete. It works on the whole folder, the same one that GSETTINGS_SCHEMA_DIR names.
        ASSERT_EQ(std::system(("glib-compile-schemas '" + schemas.string() + "'").c_str()), 0);
    }

    // Replaces the whole file, so nothing from an earlier call survives. Group names are the
    // schema paths without their outer slashes, and values are written in GVariant text form,
    // hence the inner quotes.
    void writeKeys(const std::string &keyfile)
    {
        const auto folder = test::testHome() / ".config" / "glib-2.0" / "settings";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "keyfile") << keyfile;
    }

    std::optional<std::string> gsettings;
    std::filesystem::path schemas;
    std::optional<std::string> savedDataDirs;
};

TEST_F(DesktopBackupToolTest, withoutTheToolNothingIsSetUpAndNoAccessIsAsked)
{
    EXPECT_EQ(DesktopBackupTool::readSettings(*gsettings), std::nullopt) << "no schema installed";
    // The first reading has the settings command but no schema, the second not even the command.
    // Both give notSetUp although the preferences are unreadable, so the user is not told to grant
    // access to something that is not there.
    for (const auto &reading : { DesktopBackupTool::read(gsettings), DesktopBackupTool::read(std::nullopt) }) {
        EXPECT_EQ(reading.situation(), Situation::notSetUp);
        EXPECT_FALSE(reading.canReadPreferences);
        EXPECT_EQ(reading.destinationName(), std::nullopt);
    }
}

TEST_F(DesktopBackupToolTest, readsTheLastBackupAndTheDestinationFromItsSettings)
{
    installSchema();
    // The schema alone makes the settings readable, with every key at its default. A backend of
    // auto names no destination, so the tool counts as not set up.
    const auto untouched = DesktopBackupTool::read(gsettings);
    EXPECT_TRUE(untouched.canReadPreferences);
    EXPECT_EQ(untouched.lastBackup, std::nullopt);
    EXPECT_EQ(untouched.situation(), Situation::notSetUp) << "no destination chosen yet";

    // Sets last-run but leaves last-backup empty, to show that only the latter counts as a backup.
    // The escaped quotes in the folder name must come back as plain ones.
    writeKeys("[org/gnome/deja-dup]\nbackend='local'\nlast-run='2024-03-05T18:45:00Z'\n"
              "[org/gnome/deja-dup/local]\nfolder='Backups of \\'home\\''\n");
    const auto chosen = DesktopBackupTool::read(gsettings);
    EXPECT_EQ(chosen.situation(), Situation::noBackupsYet) << "a run that never finished is no backup";
    EXPECT_EQ(chosen.destinationName(), "Backups of 'home'");

    // This call drops the earlier last-run and local folder, and the name now comes from the drive
    // group. The fraction .250000 survives as a quarter of a second in the date below.
    writeKeys("[org/gnome/deja-dup]\nbackend='drive'\nlast-backup='2024-03-05T18:45:00.250000Z'\n"
              "[org/gnome/deja-dup/drive]\nname='Travel Disk'\n");
    const auto backedUp = DesktopBackupTool::read(gsettings);
    EXPECT_EQ(backedUp.situation(), Situation::backedUp);
    EXPECT_EQ(backedUp.lastBackup, Date { 1'709'664'300.25 });
    ASSERT_TRUE(backedUp.destinations);
    EXPECT_EQ(backedUp.destinations->size(), 1u);
    EXPECT_EQ(backedUp.destinationName(), "Travel Disk");
}

TEST(DesktopBackupTool, readsIsoTimesAsDejaDupWritesThem)
{
    // The first, third and fourth rows are the same moment: 19:45 less one hour and 13:15 plus
    // five and a half hours are both 18:45 UTC. The refused rows are an empty text, a space
    // instead of the T, a day that February does not have, a time without a zone, and an offset
    // without its colon.
    const std::vector<std::pair<std::string, std::optional<Date>>> rows {
        { "2024-03-05T18:45:00Z", Date { 1'709'664'300 } },
        { "2024-03-05T18:45:00.5Z", Date { 1'709'664'300.5 } },
        { "2024-03-05T19:45:00+01:00", Date { 1'709'664'300 } },
        { "2024-03-05T13:15:00-05:30", Date { 1'709'664'300 } },
        { "", std::nullopt },
        { "2024-03-05 18:45:00Z", std::nullopt },
        { "2024-02-30T18:45:00Z", std::nullopt },
        { "2024-03-05T18:45:00", std::nullopt },
        { "2024-03-05T18:45:00+0100", std::nullopt },
    };
    for (const auto &[text, date] : rows)
        EXPECT_EQ(DesktopBackupTool::isoDate(text), date) << text;
}

} // namespace
