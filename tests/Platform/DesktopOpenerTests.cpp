/*
 * Checks how DesktopOpener gets an address, a folder or a desktop entry opened, and what it
 * reports through its bool callback. A fake portal on a private session bus takes requests when a
 * test starts it; without one, or when it answers with a failure, the opener runs a program
 * instead. Behind the real xdg-open a shell script plays the browser. Script and test talk through
 * files in the marks folder: the script writes started, signals and ended, and the test writes
 * release to let it finish. Callbacks are awaited with runUntil.
 */
#include <TarnwickPlatform/Desktop/DesktopOpener.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tarnwick {
namespace {

constexpr const char *openerPortalPath = "/org/freedesktop/portal/desktop";

// The portal's OpenURI and OpenFile: keeps what it was given and answers at once with the
// Response the test chose.
struct FakeOpenURIPortal
{
    // The handlers run on the bus thread of portalBus while the test thread sets response and
    // reads what came in, so this guards the three fields below.
    std::mutex mutex;
    std::string address;
    std::string file;
    // The code sent in the Response signal: 0 makes the opener report true, 1 is a cancel that
    // ends the request, and 2 is a failure that sends the opener on to its program.
    std::uint32_t response = 0;

    // Builds the Request path from the caller's bus name and token with the opener's own
    // requestPath, so both sides arrive at the same path.
    static int answer(sd_bus_message *call, FakeOpenURIPortal &portal, const char *token)
    {
        const std::string path = DesktopOpener::requestPath(sd_bus_message_get_sender(call), token);
        std::uint32_t response = 0;
        {
            // Copied out under the lock so that the mutex is not held during the bus calls below.
            std::lock_guard lock(portal.mutex);
            response = portal.response;
        }
        // The reply goes out before the signal, so the caller learns the Request's path before its
        // Response arrives. The 0 after response is the number of dictionary entries, which makes
        // the results empty.
        const int replied = sd_bus_reply_method_return(call, "o", path.c_str());
        sd_bus_emit_signal(sd_bus_message_get_bus(call), path.c_str(),
            "org.freedesktop.portal.Request", "Response", "ua{sv}", response, 0);
        return replied;
    }

    static int openURI(sd_bus_message *call, void *userdata, sd_bus_error *)
    {
        const char *parent = nullptr;
        const char *uri = nullptr;
        const char *key = nullptr;
        const char *token = nullptr;
        // The 1 asks for one dictionary entry, followed by its key, the variant's type and its
        // value. The call therefore has to carry a single string option, whose value is taken as
        // the token. The strings belong to the message, so the address is copied before the
        // handler returns.
        if (sd_bus_message_read(call, "ssa{sv}", &parent, &uri, 1, &key, "s", &token) < 0)
            return -EINVAL;
        auto &portal = *static_cast<FakeOpenURIPortal *>(userdata);
        {
            std::lock_guard lock(portal.mutex);
            portal.address = uri;
        }
        return answer(call, portal, token);
    }

    static int openFile(sd_bus_message *call, void *userdata, sd_bus_error *)
    {
        const char *parent = nullptr;
        int fd = -1;
        const char *key = nullptr;
        const char *token = nullptr;
        // The descriptor belongs to the message: it is only borrowed here and must not be closed.
        if (sd_bus_message_read(call, "sha{sv}", &parent, &fd, 1, &key, "s", &token) < 0)
            return -EINVAL;
        auto &portal = *static_cast<FakeOpenURIPortal *>(userdata);
        std::error_code error;
        // The portal is given an open descriptor and no path. The link under /proc/self/fd names
        // what it refers to, which the test can compare with the folder it asked for. With the
        // error argument a failed read leaves an empty path instead of throwing through sd-bus, a
        // C library.
        const auto named = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        {
            std::lock_guard lock(portal.mutex);
            portal.file = named.string();
        }
        return answer(call, portal, token);
    }

    // Returns copies, address first and file second, so that callers compare them without holding
    // the lock.
    std::pair<std::string, std::string> received()
    {
        std::lock_guard lock(mutex);
        return { address, file };
    }
};

// sd-bus keeps a pointer to this table and does not copy it, so it has to outlive the connection
// it is registered on. The signatures must agree with what the handlers read: OpenURI takes a
// string where OpenFile takes a descriptor, "h".
const sd_bus_vtable openURITable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenURI", "ssa{sv}", "o", FakeOpenURIPortal::openURI, 0),
    SD_BUS_METHOD("OpenFile", "sha{sv}", "o", FakeOpenURIPortal::openFile, 0),
    SD_BUS_VTABLE_END,
};

// A file that is not there reads as empty text, so this can also be used in a failure message
// about a file that should not exist.
std::string fileText(const std::filesystem::path &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A browser as $BROWSER names it: notes its process id and address, writes down every signal it
// gets, and runs until the test lets it go.
constexpr const char *standInBrowser = R"(#!/bin/sh
for name in TERM HUP INT QUIT USR1 USR2; do trap "echo $name >> '$MARKS/signals'" $name; done
echo "$$ $1" > "$MARKS/started.new" && mv "$MARKS/started.new" "$MARKS/started"
while [ ! -e "$MARKS/release" ]; do sleep 0.02; done
echo ended > "$MARKS/ended"
)";

class DesktopOpenerTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so machines without the daemon or
        // xdg-open do not report failures.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        if (::access("/usr/bin/xdg-open", X_OK) != 0)
            GTEST_SKIP() << "xdg-open is not installed";
        bus.exportAsSessionBus();
        std::filesystem::create_directories(marks);
        std::ofstream(browser) << standInBrowser;
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    }

    // What the generic xdg-open sees on a desktop it does not know: no display, only $BROWSER.
    DesktopOpener::Programs programs() const
    {
        DesktopOpener::Programs programs;
        // PATH lets the script find mv and sleep. MARKS tells the script, and the fake launcher in
        // the last test, where to leave their files; without it the test would wait for marks that
        // never appear.
        programs.environment = std::map<std::string, std::string> { { "PATH", "/usr/bin:/bin" },
            { "HOME", test::testHome().string() }, { "BROWSER", browser.string() },
            { "MARKS", marks.string() } };
        return programs;
    }

    // Called only by the tests that want a portal. The methods are registered before the name is
    // requested, so whoever finds the name owned also finds them answering. sd-bus reports errors
    // as negative numbers, hence the check for zero or more.
    void startPortal()
    {
        portalBus = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portalBus);
        const auto result = portalBus->performAndWait([this](sd_bus *connection) {
            sd_bus_add_object_vtable(connection, nullptr, openerPortalPath,
                "org.freedesktop.portal.OpenURI", openURITable, &portal);
            return sd_bus_request_name(connection, "org.freedesktop.portal.Desktop", 0);
        });
        ASSERT_TRUE(result && *result >= 0);
    }

    // The script writes started.new and renames it, so once this file exists its line is complete
    // and can be read at once.
    bool browserStarted() const { return std::filesystem::exists(marks / "started"); }

    // Declared first and so destroyed last among these members: the daemon is still there when the
    // fixture lets go of portalBus.
    test::PrivateBus bus;
    std::shared_ptr<DBusConnection> portalBus;
    FakeOpenURIPortal portal;
    std::filesystem::path marks = test::testHome() / "marks";
    std::filesystem::path browser = test::testHome() / "stand-in-browser";
};

TEST_F(DesktopOpenerTest, WithoutAPortalTheBrowserRunsInASessionOfItsOwnAndIsNeverSignalled)
{
    std::optional<bool> opened;
    {
        // Lives only in this block, so that the opener is destroyed while the browser is still
        // running.
        DesktopOpener opener(DBusConnection::open(BusKind::session), programs());
        // The space, the semicolon and the $(true) would be split or run if a shell ever read the
        // address as code. It has to arrive unchanged.
        opener.openAddress("https://example.test/a b;$(true)", [&](bool value) { opened = value; });
        ASSERT_TRUE(runUntil([&] { return browserStarted(); }));
    }
    std::istringstream started(fileText(marks / "started"));
    pid_t browserPid = 0;
    std::string address;
    started >> browserPid;
    std::getline(started >> std::ws, address);
    EXPECT_EQ(address, "https://example.test/a b;$(true)");
    // Its own session, led by the opener program: nothing sent to this program's group, session
    // or terminal reaches it.
    const pid_t session = ::getsid(browserPid);
    EXPECT_NE(session, ::getsid(0));
    EXPECT_NE(::getpgid(browserPid), ::getpgrp());

    // Long past any time limit the old opener had, with the opener itself gone.
    advance(600);
    // Signal 0 delivers nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(browserPid, 0), 0);
    EXPECT_FALSE(opened.has_value()) << "xdg-open waits for a browser it runs in the foreground";

    // The script polls for this file. Once it ends, xdg-open ends too, and the callback still has
    // to come although the opener is gone.
    std::ofstream(marks / "release") << "";
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(std::filesystem::exists(marks / "ended"));
    // The script's traps create this file at the first signal they catch, so its absence shows
    // that none of the trapped ones arrived.
    EXPECT_FALSE(std::filesystem::exists(marks / "signals")) << fileText(marks / "signals");
    // The opener program was reaped, not left a zombie.
    EXPECT_NE(::kill(session, 0), 0);
}

TEST_F(DesktopOpenerTest, AnOpenerProgramThatFailsReportsNothingOpened)
{
    auto setup = programs();
    setup.urlOpener = "/bin/false";
    // Without a connection there is no portal to ask, so the program is tried directly. /bin/false
    // starts and exits with a failure, while the second opener's program cannot be started at all;
    // both have to end in a callback with false.
    DesktopOpener opener(nullptr, setup);
    std::optional<bool> opened;
    opener.openAddress("https://example.test/", [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);

    setup.urlOpener = (test::testHome() / "missing").string();
    DesktopOpener missing(nullptr, setup);
    // Emptied before each further request, or runUntil would return at once on the previous
    // answer.
    opened.reset();
    missing.openAddress("https://example.test/", [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
}

TEST_F(DesktopOpenerTest, ThePortalReceivesTheAddressOrTheFolderAndNoProgramRuns)
{
    startPortal();
    DesktopOpener opener(DBusConnection::open(BusKind::session), programs());
    std::optional<bool> opened;
    opener.openAddress("https://example.test/page?q=1#top", [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    EXPECT_EQ(portal.received().first, "https://example.test/page?q=1#top");

    const auto folder = test::testHome() / "a folder";
    std::filesystem::create_directories(folder);
    opened.reset();
    opener.openPath(folder, [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    // The folder went over the bus as a descriptor, so this compares the path found behind it,
    // space included.
    EXPECT_EQ(portal.received().second, folder.string());
    EXPECT_FALSE(browserStarted());
}

TEST_F(DesktopOpenerTest, ACancelEndsTheRequestAndAPortalFailureFallsBackToTheProgram)
{
    startPortal();
    DesktopOpener opener(DBusConnection::open(BusKind::session), programs());
    portal.response = 1;
    std::optional<bool> opened;
    opener.openAddress("https://example.test/cancelled", [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    // A cancel is the user's own answer: it is reported as not opened, and no browser may start in
    // its place.
    EXPECT_FALSE(browserStarted());

    {
        std::lock_guard lock(portal.mutex);
        portal.response = 2;
    }
    opened.reset();
    opener.openAddress("https://example.test/fallback", [&](bool value) { opened = value; });
    // The callback comes only when the browser has ended, so the test first waits for the start
    // and then releases the script. Waiting for opened here would never succeed.
    ASSERT_TRUE(runUntil([&] { return browserStarted(); }));
    EXPECT_NE(fileText(marks / "started").find("https://example.test/fallback"), std::string::npos);
    std::ofstream(marks / "release") << "";
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
}

TEST_F(DesktopOpenerTest, ADesktopEntryGoesToTheFirstLauncherThere)
{
    const auto launcher = test::testHome() / "gtk-launch";
    std::ofstream(launcher) << "#!/bin/sh\necho \"$@\" > \"$MARKS/launched\"\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    auto setup = programs();
    // Launchers are tried in order: the first path does not exist and is passed over, the second
    // is run.
    setup.entryLaunchers = { (test::testHome() / "missing-gio").string(), launcher.string() };
    DesktopOpener opener(nullptr, setup);
    std::optional<bool> opened;
    opener.launchDesktopEntry("/usr/share/applications/org.example.Player.desktop",
        [&](bool value) { opened = value; });
    ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    // The launcher is given the entry's id, not its path: folder and suffix are dropped, so
    // /usr/share/applications/org.example.Player.desktop becomes org.example.Player. The newline
    // comes from echo.
    EXPECT_EQ(fileText(marks / "launched"), "org.example.Player\n");
}

} // namespace
} // namespace tarnwick
