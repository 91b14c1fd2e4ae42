/*
 * Checks how a program finds out why it was launched and which window it should then show. A
 * relaunch marker is weighed first, then the login flag, then how long ago the user logged in,
 * which counts only for a registered login item. The sources of those facts have tests of their
 * own: the marker in UserDefaults, the command line, the autostart entry and the login records.
 * The reason found is what LaunchWindow::decide() turns into a window.
 */
#include <Support/TestEnvironment.h>

#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utmpx.h>

using namespace tarnwick;

namespace {

// A fixed moment that the ages are counted back from, so the limits can be tested exactly and
// without waiting.
constexpr Date now { 1'800'000'000.0 };

// One row of the decision table. Ages are seconds before now, a negative one lies ahead of it, and
// nullopt means that there is no such time.
struct DecideCase
{
    const char *name;
    bool launchedAsLoginItem;
    std::optional<double> markerAge;
    bool registered;
    std::optional<double> loginAge;
    LaunchReason expected;
};

// The rows sit on both sides of each limit. A marker counts from 5 s ahead up to, but not
// including, 120 s old; a login counts from 0 up to, but not including, 90 s. A marker outside its
// range is passed over and does not settle the answer: 6 s ahead with the login flag still gives
// login.
const DecideCase decideCases[] = {
    { "marker just written", false, 0, false, std::nullopt, LaunchReason::relaunch },
    { "marker 119 s old", false, 119, false, std::nullopt, LaunchReason::relaunch },
    { "marker 119.9 s old", false, 119.9, false, std::nullopt, LaunchReason::relaunch },
    { "marker 120 s old", false, 120, false, std::nullopt, LaunchReason::opened },
    { "marker 5 s ahead", false, -5, false, std::nullopt, LaunchReason::relaunch },
    { "marker 6 s ahead", false, -6, false, std::nullopt, LaunchReason::opened },
    { "marker 6 s ahead, login flag", true, -6, false, std::nullopt, LaunchReason::login },
    { "fresh marker beats login flag", true, 1, true, 1, LaunchReason::relaunch },
    { "login flag", true, std::nullopt, false, std::nullopt, LaunchReason::login },
    { "login item, login 10 s ago", false, std::nullopt, true, 10, LaunchReason::login },
    { "login item, login just now", false, std::nullopt, true, 0, LaunchReason::login },
    { "login item, login 89.9 s ago", false, std::nullopt, true, 89.9, LaunchReason::login },
    { "login item, login 90 s ago", false, std::nullopt, true, 90, LaunchReason::opened },
    { "login item, login ahead", false, std::nullopt, true, -1, LaunchReason::opened },
    { "login item, no login time", false, std::nullopt, true, std::nullopt, LaunchReason::opened },
    { "not a login item, login 10 s ago", false, std::nullopt, false, 10, LaunchReason::opened },
};

// Turns an age into a date: 10 gives now minus 10 s and -5 gives 5 s after now. No age gives no
// date.
std::optional<Date> ago(std::optional<double> seconds)
{
    return seconds ? std::optional(now.adding(-*seconds)) : std::nullopt;
}

TEST(KitLaunchReason, DecidesByMarkerThenFlagThenLoginAge)
{
    for (const auto &row : decideCases) {
        SCOPED_TRACE(row.name);
        // Compared as text, so a failure shows the names of the two reasons.
        EXPECT_EQ(toString(LaunchReason::decide(row.launchedAsLoginItem, ago(row.markerAge),
                      row.registered, ago(row.loginAge), now)),
            toString(row.expected));
    }
}

class KitLaunchReasonDetect : public testing::Test
{
protected:
    // Passes false for the login flag, so a login launch cannot come from the command line here.
    LaunchReason detect() { return LaunchReason::detect(false, defaults, now); }

    UserDefaults defaults;
};

TEST_F(KitLaunchReasonDetect, AFreshMarkerIsARelaunchOnce)
{
    // The marker is 10 s old and so counts. The first detect() removes it, and without that the
    // next ordinary launch would be taken for a relaunch as well.
    LaunchReason::markRelaunch(defaults, now.adding(-10));
    EXPECT_EQ(detect(), LaunchReason::relaunch);
    EXPECT_FALSE(defaults.value(LaunchReason::relaunchMarkerKey));
    EXPECT_EQ(detect(), LaunchReason::opened);
}

TEST_F(KitLaunchReasonDetect, AnyMarkerIsConsumedEvenWhenItDoesNotCount)
{
    // One too old, one too far ahead, and two that are not dates at all. Each must be gone after a
    // single detect(), or it would be looked at again on the next launch.
    const DefaultsValue markers[]
        = { now.adding(-500), now.adding(6), std::string("yesterday"), 1.0 };
    for (const auto &marker : markers) {
        defaults.setValue(LaunchReason::relaunchMarkerKey, marker);
        EXPECT_EQ(detect(), LaunchReason::opened);
        EXPECT_FALSE(defaults.value(LaunchReason::relaunchMarkerKey));
    }
}

TEST(KitLaunchReason, TheLoginItemFlagMarksALoginLaunch)
{
    using Arguments = std::vector<std::string>;
    // The flag may stand anywhere after the program name and must match in full. The first
    // argument is skipped as the program name, so a lone "--login-item" does not count, and an
    // empty list is allowed.
    EXPECT_TRUE(LaunchReason::isLoginLaunch(Arguments { "/usr/bin/bar", "--login-item" }));
    EXPECT_TRUE(LaunchReason::isLoginLaunch(Arguments { "bar", "-x", "1", "--login-item" }));
    EXPECT_FALSE(LaunchReason::isLoginLaunch(Arguments { "/usr/bin/bar" }));
    EXPECT_FALSE(LaunchReason::isLoginLaunch(Arguments { "--login-item" }));
    EXPECT_FALSE(LaunchReason::isLoginLaunch(Arguments { "bar", "--login-items" }));
    EXPECT_FALSE(LaunchReason::isLoginLaunch(Arguments {}));
}

TEST(KitLaunchReason, ArgumentFlagsAreYesTrueOrOne)
{
    // Puts a program name in front, so the rows below list just the arguments that follow it.
    const auto flag = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "bar");
        return LaunchReason::argumentFlag("Demo", arguments);
    };
    EXPECT_TRUE(flag({ "-Demo", "YES" }));
    EXPECT_TRUE(flag({ "-Demo", "True" }));
    EXPECT_TRUE(flag({ "-other", "0", "-Demo", "1" }));
    EXPECT_FALSE(flag({ "-Demo", "0" }));
    EXPECT_FALSE(flag({ "-Demo", "no" }));
    // The name is the last argument, so there is no value to read, and the answer must be false
    // without reading past the end.
    EXPECT_FALSE(flag({ "-Demo" }));
    // The name has to match as a whole; a longer one that starts the same is another argument.
    EXPECT_FALSE(flag({ "-Demos", "yes" }));
    EXPECT_FALSE(flag({}));
}

TEST(KitLaunchReason, RegisteredWhileTheAutostartEntryExists)
{
    // Relies on the configuration folder having no such entry at the start; the file written next
    // is the one thing that changes.
    EXPECT_FALSE(LaunchReason::isRegisteredLoginItem());
    ASSERT_TRUE(AtomicFile::write(XdgPaths::configHome() / "autostart/app.hollowmarsh.bar.desktop",
        "[Desktop Entry]\nExec=bar --login-item\n"));
    EXPECT_TRUE(LaunchReason::isRegisteredLoginItem());
}

TEST(KitLaunchReason, TheLatestLocalLoginOfTheUserIsTheConsoleLogin)
{
    // The first three are valid, with the latest in the middle, so neither the first nor the last
    // match would do. The other four each fail one condition: a pseudo-terminal, another user, an
    // ended session, and a line name that is not tty with a plain number. All four are later than
    // 300, so letting one through would change the result.
    const std::vector<LoginRecord> records = {
        { USER_PROCESS, "tty2", "alice", Date { 100 } },
        { USER_PROCESS, ":0", "alice", Date { 300 } },
        { USER_PROCESS, "tty3", "alice", Date { 200 } },
        { USER_PROCESS, "pts/1", "alice", Date { 900 } },
        { USER_PROCESS, "tty1", "bob", Date { 800 } },
        { DEAD_PROCESS, "tty4", "alice", Date { 700 } },
        { USER_PROCESS, "ttyS0x", "alice", Date { 600 } },
    };
    EXPECT_EQ(LaunchReason::latestConsoleLogin(records, "alice"), Date { 300 });
    EXPECT_EQ(LaunchReason::latestConsoleLogin(records, "carol"), std::nullopt);
    EXPECT_EQ(LaunchReason::latestConsoleLogin({}, "alice"), std::nullopt);
}

TEST(KitLoginRecords, ReadsTheUserAccountingDatabase)
{
    const auto database = test::testHome() / "utmp";
    // updwtmpx only appends to a database that exists.
    ASSERT_TRUE(AtomicFile::write(database, ""));
    utmpx entry {};
    entry.ut_type = USER_PROCESS;
    std::strncpy(entry.ut_line, "tty3", sizeof entry.ut_line);
    // Exactly 32 bytes, which fill the field and leave no room for a closing zero. The reader has
    // to stop at the size of the field and not look for an end of string.
    std::memcpy(entry.ut_user, "a-name-filling-all-32-characters", sizeof entry.ut_user);
    entry.ut_tv.tv_sec = 1'700'000'000;
    // A quarter of a second, to show that the microseconds reach the date as .25.
    entry.ut_tv.tv_usec = 250'000;
    ::updwtmpx(database.c_str(), &entry);

    EXPECT_EQ(LoginRecords::read(database),
        (std::vector<LoginRecord> { { USER_PROCESS, "tty3", "a-name-filling-all-32-characters",
            Date { 1'700'000'000.25 } } }));
    // A database that cannot be found gives no records and is not an error.
    EXPECT_TRUE(LoginRecords::read(test::testHome() / "missing").empty());
}

TEST(KitLaunchWindow, OnlyAnOpenedLaunchShowsAWindow)
{
    struct Row
    {
        bool welcomeFinished;
        bool showsWindowOnOpen;
        LaunchReason reason;
        LaunchWindow expected;
    };
    // Login and relaunch show nothing, even with the welcome unfinished. For an opened launch,
    // showsWindowOnOpen set to false also gives nothing; otherwise the welcome comes before the
    // settings until it is finished.
    const Row rows[] = {
        { false, true, LaunchReason::opened, LaunchWindow::welcome },
        { true, true, LaunchReason::opened, LaunchWindow::settings },
        { false, true, LaunchReason::login, LaunchWindow::nothing },
        { true, true, LaunchReason::relaunch, LaunchWindow::nothing },
        { true, false, LaunchReason::opened, LaunchWindow::nothing },
    };
    for (const auto &row : rows) {
        const auto window
            = LaunchWindow::decide(row.welcomeFinished, row.showsWindowOnOpen, row.reason);
        EXPECT_EQ(toString(window), toString(row.expected)) << toString(row.reason);
        // opensWindow() must agree with the value itself: true for welcome and settings, false for
        // nothing.
        EXPECT_EQ(window.opensWindow(), row.expected != LaunchWindow::nothing);
    }
}

TEST(KitLaunchReason, RawValuesRoundTrip)
{
    for (const LaunchReason reason :
        { LaunchReason::opened, LaunchReason::login, LaunchReason::relaunch })
        EXPECT_EQ(LaunchReason::fromString(toString(reason)), reason);
    for (const LaunchWindow window :
        { LaunchWindow::nothing, LaunchWindow::welcome, LaunchWindow::settings })
        EXPECT_EQ(LaunchWindow::fromString(toString(window)), window);
    // The round trip alone would also pass with other spellings, so two of the texts are pinned
    // here.
    EXPECT_EQ(toString(LaunchReason::relaunch), "relaunch");
    EXPECT_EQ(toString(LaunchWindow::welcome), "welcome");
    // Reading is strict about case, and an empty text is no value.
    EXPECT_FALSE(LaunchReason::fromString("Opened"));
    EXPECT_FALSE(LaunchWindow::fromString(""));
}

} // namespace
