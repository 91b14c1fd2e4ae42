/*
 * Checks how a keep-awake session, kept in a document shared between processes, is started,
 * changed and ended. The fixture tests mostly act through a KeepAwakeShare and then read the
 * document afresh with stored(), so what the share reports and what is written are checked apart.
 * Time, boot time and the running applications reach the share as callbacks, which lets a test
 * change them under a live share. Other tests take Session, the JSON form and BootIdentity alone,
 * and the last one forks to bring in a second process.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickPlatform/Devices/BootIdentity.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace tarnwick;

namespace {

using Mode = SharedKeepAwake::Mode;
using Session = SharedKeepAwake::Session;

constexpr double minute = 60;

class KeepAwakeTest : public test::SharedStoreTest
{
protected:
    // The callbacks read the fixture's fields at each call, so a test can change boot or running
    // after the share is made. They hold this, so the share must not be used after the fixture is
    // gone.
    std::shared_ptr<KeepAwakeShare> makeShare()
    {
        return KeepAwakeShare::make(
            [this] { return clock().now(); }, [this] { return boot; }, [this] { return running; });
    }

    // Opens a new document each time, so the answer comes from the shared store and not from what
    // a share holds in memory.
    SharedKeepAwake stored() const
    {
        return SharedDocument<SharedKeepAwake>(std::string(SharedKeepAwake::documentName), {})
            .value();
    }

    // Writes past any share, as another process would; nullopt clears the session. Each call is an
    // update of its own and raises the document's revision.
    void store(std::optional<Session> session)
    {
        SharedDocument<SharedKeepAwake> document(std::string(SharedKeepAwake::documentName), {});
        document.update([&](SharedKeepAwake &value) { value.session = session; });
    }

    std::optional<Date> boot = Date { 1'700'000'000 };
    std::vector<RunningApplication> running;
};

TEST_F(KeepAwakeTest, ConstructingRemovesASessionThatHasEnded)
{
    // Started 10 minutes ago for 10 minutes, so until equals now, and a session is over at that
    // very moment.
    store(Session::make(10, Mode::display, clock().now().adding(-10 * minute), *boot));
    const auto share = makeShare();
    EXPECT_FALSE(share->session().value());
    EXPECT_FALSE(stored().session);
    // Revision 1 is the store() above and revision 2 the removal, so constructing the share wrote
    // exactly once.
    EXPECT_EQ(share->document().revision(), 2);
}

TEST_F(KeepAwakeTest, TheEndTimerEndsTheSessionJustAfterUntil)
{
    const auto share = makeShare();
    std::vector<std::optional<Session>> told;
    share->setOnChange([&](const auto &session) { told.push_back(session); });
    share->start(10, Mode::display);
    ASSERT_TRUE(share->session().value());
    EXPECT_EQ(share->session().value()->until, clock().now().adding(10 * minute));
    // The timer fires a little after until: at 600.05 s the session is still stored, at 600.15 s
    // it is gone. Firing late matters because a check made before until would still find the
    // session live.
    advance(10 * minute + 0.05);
    EXPECT_TRUE(stored().session);
    advance(0.1);
    EXPECT_FALSE(stored().session);
    EXPECT_FALSE(share->session().value());
    // One call for the start and one for the end; the timer must not report the same end twice.
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(KeepAwakeTest, StartingWithNoMinutesRunsUntilStoppedAndZeroEndsAtOnce)
{
    const auto share = makeShare();
    share->start(std::nullopt, Mode::system);
    EXPECT_FALSE(share->session().value()->until);
    // A whole day passes without an end, since a session without until has no time to run out.
    advance(86400);
    EXPECT_TRUE(share->session().value());
    // Zero is not the same as no minutes: until becomes the start time, so the session is already
    // over and replaces the endless one with nothing.
    share->start(0, Mode::display);
    EXPECT_FALSE(share->session().value());
    EXPECT_FALSE(stored().session);
}

TEST_F(KeepAwakeTest, HugeMinutesAreClampedInsteadOfOverflowing)
{
    const auto session
        = Session::make(std::numeric_limits<std::int64_t>::max(), Mode::display, Date {}, Date {});
    EXPECT_EQ(session.minutes, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(session.until);
    // The integer division drops the remainder before multiplying back, so the product stays in
    // range: 9223372036854775807 / 60 * 60 is 9223372036854775800. The minutes field keeps the
    // number asked for; the clamp touches until alone.
    EXPECT_EQ(session.until->secondsSince1970,
        static_cast<double>(std::numeric_limits<std::int64_t>::max() / 60 * 60));
}

struct BootCase
{
    // Seconds between the boot time stored in the session and the one read now, either way.
    double offset;
    bool live;
};

class KeepAwakeBoot : public testing::TestWithParam<BootCase>
{
};

TEST_P(KeepAwakeBoot, ASessionOfAnotherBootIsStale)
{
    // No end time is given, so the boot time alone decides the result.
    const auto session = Session::make(std::nullopt, Mode::display, Date { 1000 }, Date { 500 });
    EXPECT_EQ(session.isLive(Date { 2000 }, Date { 500 + GetParam().offset }), GetParam().live);
}

// Boot times up to and including 60 s apart count as the same boot, in both directions: 560 and
// 440 match the stored 500, while 560.5 does not.
INSTANTIATE_TEST_SUITE_P(Offsets, KeepAwakeBoot,
    testing::Values(BootCase { 0, true }, BootCase { 60, true }, BootCase { -60, true },
        BootCase { 60.5, false }, BootCase { -3600, false }));

TEST(KeepAwakeSession, EndsWhenUntilIsNowAndIgnoresAnUnknownBoot)
{
    // Runs from 1000 to 1060, with 1060 itself outside. The session holds a boot time of 1, but
    // with no current boot time to compare it to, the end time alone decides.
    const auto session = Session::make(1, Mode::display, Date { 1000 }, Date { 1 });
    EXPECT_FALSE(session.isLive(Date { 1060 }, std::nullopt));
    EXPECT_TRUE(session.isLive(Date { 1059 }, std::nullopt));
}

TEST_F(KeepAwakeTest, AStaleTimerNeverRemovesANewerSession)
{
    const auto share = makeShare();
    share->start(1, Mode::display);
    // The newer session starts one second later and has no end, so the first session's timer, due
    // after 60 s, is the one thing that could remove it. At 61 s that timer has passed and must
    // have left the other session alone.
    const auto newer = Session::make(std::nullopt, Mode::system, clock().now().adding(1), *boot);
    store(newer);
    advance(minute + 1);
    EXPECT_EQ(stored().session, newer);
    EXPECT_EQ(share->session().value(), newer);
}

TEST_F(KeepAwakeTest, SetModeChangesOnlyTheModeOfTheSessionSeen)
{
    const auto share = makeShare();
    // Without a session there is nothing to change, and the revision of 0 shows that nothing was
    // written.
    share->setMode(Mode::system);
    EXPECT_EQ(share->document().revision(), 0);
    share->start(30, Mode::display);
    const auto before = *share->session().value();
    // Setting the mode it already has writes nothing either, so the revision stays at the 1 that
    // start() made.
    share->setMode(Mode::display);
    EXPECT_EQ(share->document().revision(), 1);
    share->setMode(Mode::system);
    // Start, end, minutes and boot time must survive the change, so the whole session is compared
    // and not just its mode.
    auto expected = before;
    expected.mode = Mode::system;
    EXPECT_EQ(stored().session, expected);
}

TEST_F(KeepAwakeTest, QuittingEndsTheSessionOnlyWhenNoOtherFamilyAppRuns)
{
    const auto share = makeShare();
    share->start(std::nullopt, Mode::display);
    // The first entry belongs to the family and has another process ID, so it keeps the session
    // alive. The second has a foreign identifier and counts for nothing.
    running = { { "app.hollowmarsh.jetty", 4242 }, { "org.example.other", 1 } };
    share->endIfNoOtherTarnwickAppRuns();
    EXPECT_TRUE(stored().session);
    // Now the family entry carries this process's own ID, so no other family application is left
    // and the session ends.
    running = { { "app.hollowmarsh.bar", static_cast<int>(getpid()) }, { "org.example.other", 1 } };
    share->endIfNoOtherTarnwickAppRuns();
    EXPECT_FALSE(stored().session);
}

TEST_F(KeepAwakeTest, ClockChangeEndsAPassedSessionAtOnce)
{
    // Shifts the time the share reads without advancing the test clock. The end timer therefore
    // has no part in this, and clockChanged() must notice by itself that 11 minutes are more than
    // 10.
    double shift = 0;
    const auto share = KeepAwakeShare::make([&] { return clock().now().adding(shift); },
        [this] { return boot; }, [] { return std::vector<RunningApplication> {}; });
    share->start(10, Mode::display);
    shift = 11 * minute;
    share->clockChanged();
    EXPECT_FALSE(share->session().value());
}

TEST(KeepAwakeReading, IsLenientAboutTheSessionsFields)
{
    // An unknown mode falls back to display and a missing boot time to the distant past, so one
    // odd field does not lose the whole session. A session that is not an object is dropped, but
    // the document still reads.
    const auto value = SharedKeepAwake::fromJSON(
        nlohmann::json::parse(R"({"version":2,"session":{"mode":"screen"}})"))
                           .value();
    EXPECT_EQ(value.version, 2);
    ASSERT_TRUE(value.session);
    EXPECT_EQ(value.session->mode, Mode::display);
    EXPECT_EQ(value.session->bootTime, SharedJSON::distantPast);
    EXPECT_FALSE(value.session->isLive(Date { 0 }, Date { 0 }));
    EXPECT_FALSE(SharedKeepAwake::fromJSON(nlohmann::json::parse(R"({"session":3})"))->session);
    // The parser itself reports the unknown name; the fallback to display belongs to reading the
    // session.
    EXPECT_EQ(keepAwakeModeFromString("screen"), std::nullopt);

    SharedKeepAwake written { 1, Session::make(5, Mode::system, Date { 1e9 }, Date { 9e8 }) };
    nlohmann::json json;
    written.toJSON(json);
    EXPECT_EQ(SharedKeepAwake::fromJSON(json), written);
}

TEST(KeepAwakeBootIdentity, ReadsTheKernelsBootTimeAndID)
{
    const auto root = std::filesystem::path(testing::TempDir()) / "proc-boot";
    std::filesystem::create_directories(root / "sys/kernel/random");
    // The btime line stands between others, so it has to be found by its name. The boot ID below
    // ends in a newline that must not become part of the result.
    std::ofstream(root / "stat") << "cpu 1 2 3\nbtime 1700000000\nprocesses 9\n";
    std::ofstream(root / "sys/kernel/random/boot_id") << "0b1c2d3e-aaaa-bbbb-cccc-000000000001\n";
    EXPECT_EQ(BootIdentity::bootTime(root), Date { 1'700'000'000 });
    EXPECT_EQ(BootIdentity::bootID(root), "0b1c2d3e-aaaa-bbbb-cccc-000000000001");
    // Opening the file again empties it first. A boot time of 0 counts as unknown.
    std::ofstream(root / "stat") << "btime 0\n";
    EXPECT_FALSE(BootIdentity::bootTime(root));
    EXPECT_FALSE(BootIdentity::bootID(root / "missing"));
}

// A second process on the same shared folder sees the session as written, and one that runs
// after a restart removes it for both.
TEST_F(KeepAwakeTest, TwoProcessesAgreeOnTheSessionAndItsStaleness)
{
    const auto share = makeShare();
    share->start(30, Mode::system);
    const auto started = *share->session().value();
    // Runs a second share in a child process and gives its verdict as the exit status: 0 for the
    // same start and end, 1 for a different session, 2 for none. The child's clock is one minute
    // on, well within the 30 minutes.
    const auto childSees = [&](std::optional<Date> childBoot) {
        const pid_t child = fork();
        if (child == 0) {
            const Date later = clock().now().adding(minute);
            const auto other
                = KeepAwakeShare::make([later] { return later; }, [childBoot] { return childBoot; },
                    [] { return std::vector<RunningApplication> {}; });
            const auto seen = other->session().value();
            // Leaves without the exit handlers and destructors inherited from the parent, so the
            // child does not tear down or report the parent's test run.
            _exit(!seen
                    ? 2
                    : (seen->startedAt == started.startedAt && seen->until == started.until ? 0
                                                                                            : 1));
        }
        // If waitpid fails, -1 stays in place; it does not read as a normal exit, so the result is
        // -1 and matches neither expectation.
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(childSees(boot), 0);
    EXPECT_EQ(stored().session, started);
    // An hour's difference is beyond the 60 s allowed, so the child treats the session as stale
    // and removes it from the shared document, which the parent then sees.
    EXPECT_EQ(childSees(boot->adding(3600)), 2);
    EXPECT_FALSE(stored().session);
}

} // namespace
