/*
 * Checks how apps share the camera through claims in one JSON file. A FamilyCamera writes a claim
 * under a key as a 12 s lease, renews it after 4 s while it is held and cuts it to at most 3 s on
 * release. Other instances read the file and count a respected key as a claimant until its lease
 * runs out. Virtual time drives renewals and expiries, while real processes take part where the
 * file lock and the change signal are tested.
 */
#include "SharedDocumentTestSupport.h"

#include <Support/PrivateBus.h>

#include <TarnwickKit/Focus/FamilyCamera.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;

namespace {

using CameraKeys = std::set<std::string>;

class CameraUseCoordinatorTest : public test::SharedStoreTest
{
protected:
    // Reads the revision straight from the file, past any camera's own copy and without taking the
    // lock. The callback accepts any content as whole, since only the number matters here. It is 0
    // as long as nothing has been written.
    std::int64_t storedRevision()
    {
        SharedDocumentFile file(std::string(FamilyCameraUse::documentName));
        return file
            .read([](const nlohmann::json &) { return SharedDocumentFile::Decoding::whole; },
                SharedDocumentFile::LockState::notHeld)
            .revision;
    }
    // Reloads first, so the value comes from the file and not from what the camera last held in
    // memory.
    FamilyCameraUse stored(FamilyCamera &camera)
    {
        camera.document().reload();
        return camera.document().value();
    }
    Date now() const { return clock().now(); }
};

TEST_F(CameraUseCoordinatorTest, HoldsAreCountedAndOnlyTheLastReleaseIsWritten)
{
    FamilyCamera camera(clock());
    camera.claim("bracken");
    advance(1);
    camera.claim("bracken");
    EXPECT_EQ(storedRevision(), 2); // each claim writes, also for a key already held
    // Two claims make two holds. The first release takes one away, the key stays held and the file
    // is left alone.
    camera.release("bracken");
    EXPECT_EQ(storedRevision(), 2);
    EXPECT_TRUE(camera.isRenewing());

    // Time is now 4 s after the first claim, when the renewal is due; the second claim has not put
    // it off. The new end is 4 + 12 = 16 s, where the second claim had left 1 + 12 = 13 s.
    advance(3);
    EXPECT_EQ(
        stored(camera).claims.at("bracken"), (FamilyCameraUse::Claim { now().adding(12), false }));
    EXPECT_EQ(storedRevision(), 3);

    // The last hold goes, so this release is written: the end drops from 16 s to 4 + 3 = 7 s.
    camera.release("bracken");
    EXPECT_EQ(
        stored(camera).claims.at("bracken"), (FamilyCameraUse::Claim { now().adding(3), true }));
    EXPECT_FALSE(camera.isRenewing());
    EXPECT_FALSE(camera.isHolding());
}

TEST_F(CameraUseCoordinatorTest, TheFileHoldsTheEnvelopeWithDatesInSecondsSince2001)
{
    FamilyCamera camera(clock());
    camera.claim("bracken");
    advance(0.5);
    camera.release("bracken");
    const double start = ManualLoop::defaultStart.referenceSeconds();
    // The release at 0.5 s ends 0.5 + 3 = 3.5 s after the start, and the claim before it makes
    // this revision 2. The text is compared exactly, so key order and number format are part of
    // the check.
    EXPECT_EQ(fileText(camera.document().url()),
        R"({"revision":2,"value":{"claims":{"bracken":{"released":true,"until":)"
            + SharedJSON::decimal(start + 3.5) + "}}}}");
    EXPECT_EQ(SharedJSON::decimal(start + 3.5), "821692803.5");
}

TEST_F(CameraUseCoordinatorTest, ReleasingAKeyNeverClaimedWritesNothing)
{
    FamilyCamera camera(clock());
    camera.release("bracken");
    EXPECT_EQ(storedRevision(), 0);
    EXPECT_FALSE(camera.isRenewing());
}

TEST_F(CameraUseCoordinatorTest, ReleaseAllWritesOneReleasePerKey)
{
    FamilyCamera camera(clock());
    for (const char *key : { "a", "b", "c" })
        camera.claim(key);
    advance(1);
    camera.claim("b");
    camera.releaseAll();
    // Three claims, one more for b and three releases make 7 writes. The second hold on b adds no
    // release of its own, and 1 s is too short for a renewal to add a write.
    EXPECT_EQ(storedRevision(), 7);
    for (const auto &[key, claim] : stored(camera).claims)
        EXPECT_TRUE(claim.released) << key;
    EXPECT_FALSE(camera.isHolding());
    EXPECT_FALSE(camera.isRenewing());
}

TEST_F(CameraUseCoordinatorTest, AnotherAppsClaimShowsUntilItLapsesWithoutAnotherWrite)
{
    FamilyCamera camera(clock());
    camera.refresh();
    std::vector<CameraKeys> published;
    auto watch
        = camera.subscribeClaimants([&](const CameraKeys &keys) { published.push_back(keys); });
    {
        // This camera goes out of scope without a release, like an app that has ended. Its claim
        // stays in the file and has to run out.
        FamilyCamera other(clock());
        other.claim("bracken");
        loop.runUntilIdle();
        EXPECT_EQ(camera.claimants(), CameraKeys { "bracken" });
        advance(4); // renewed once: until is now 16 s after the start
    }
    const auto revision = storedRevision();
    // Now 16.04 s after the start, just past the end of the claim, which still counts; at 16.06 s
    // it is gone. The expiry check thus runs a little after the end itself.
    advance(12.04);
    EXPECT_EQ(camera.claimants(), CameraKeys { "bracken" });
    advance(0.02);
    EXPECT_TRUE(camera.claimants().empty());
    EXPECT_FALSE(camera.hasExpiryArmed());
    // The lapse follows from the clock alone, with no write to remove the claim.
    EXPECT_EQ(storedRevision(), revision);
    // Subscribing does not deliver the current, empty set; the list begins with the first change.
    EXPECT_EQ(published, (std::vector<CameraKeys> { { "bracken" }, {} }));
}

TEST_F(CameraUseCoordinatorTest, AReleaseCountsUntilSettled)
{
    FamilyCamera camera(clock());
    camera.refresh(); // opens the document, which from then on follows every write
    FamilyCamera other(clock());
    other.claim("bracken");
    loop.runUntilIdle();
    other.release("bracken");
    loop.runUntilIdle();
    EXPECT_EQ(camera.claimants(), CameraKeys { "bracken" });
    // Stops counting the release that is in the file now, although its 3 s have not run out.
    camera.settle();
    EXPECT_TRUE(camera.claimants().empty());
    EXPECT_FALSE(camera.recheck());

    // The next release ends at 1 + 3 = 4 s instead of 3 s. Settling is tied to that end, so the
    // earlier settle() does not cover it. At 4.06 s it has lapsed by itself.
    advance(1);
    other.claim("bracken");
    other.release("bracken");
    loop.runUntilIdle();
    EXPECT_EQ(camera.claimants(), CameraKeys { "bracken" }); // a new release counts again
    advance(3.06);
    EXPECT_TRUE(camera.claimants().empty());
}

TEST_F(CameraUseCoordinatorTest, RespectedKeysDecideWhoCounts)
{
    FamilyCamera camera(clock());
    // Unlike bracken, fern is not respected by default. The claim is written but does not count
    // until setRespected() names the key.
    camera.claim("fern");
    EXPECT_TRUE(camera.claimants().empty());
    EXPECT_FALSE(camera.recheck());
    camera.setRespected({ "fern", "bracken" });
    EXPECT_EQ(camera.claimants(), CameraKeys { "fern" }); // an app's own key counts too
    // The expiry timer runs for claims that count, so it follows the respected keys without any
    // change to the file.
    EXPECT_TRUE(camera.hasExpiryArmed());
    camera.setRespected({});
    EXPECT_TRUE(camera.claimants().empty());
    EXPECT_FALSE(camera.hasExpiryArmed());
}

TEST_F(CameraUseCoordinatorTest, ADocumentWithOneBadClaimKeepsTheOthers)
{
    std::filesystem::create_directories(SharedDocuments::folderURL());
    // The entry fern lacks the released field and is dropped on its own. bracken ends 5 s from now
    // and stays, along with revision 4.
    AtomicFile::write(SharedDocuments::folderURL() / "camera-use.json",
        R"({"revision":4,"value":{"claims":{"bracken":{"until":)"
            + SharedJSON::decimal(now().adding(5).referenceSeconds())
            + R"(,"released":false},"fern":{"until":1}}}})");
    FamilyCamera camera(clock());
    EXPECT_TRUE(camera.recheck());
    EXPECT_EQ(camera.claimants(), CameraKeys { "bracken" });
    EXPECT_EQ(camera.document().revision(), 4);
}

TEST_F(CameraUseCoordinatorTest, AnUpdateWaitsForALockHeldByFlock)
{
    FamilyCamera camera(clock());
    const auto lockFile = camera.document().lockURL();
    // The process id keeps this folder apart from that of another test run at the same time.
    const auto marks
        = std::filesystem::temp_directory_path() / ("camera-flock-" + std::to_string(::getpid()));
    std::filesystem::remove_all(marks);
    std::filesystem::create_directories(marks);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Both marks are made while flock holds the lock.
        const std::string script = "touch '" + (marks / "started").string()
            + "'; sleep 0.4; touch '" + (marks / "finished").string() + "'";
        ::execlp("flock", "flock", "-x", lockFile.c_str(), "sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    // The started mark shows that the other process has the lock. A claim made earlier could take
    // the lock first.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(marks / "started"); }));

    // Longer than the 0.4 s for which the lock is held, so claim() blocks and then succeeds.
    SharedDocuments::setLockWaitLimit(5);
    camera.claim("bracken");
    EXPECT_TRUE(std::filesystem::exists(marks / "finished")); // the update waited for the lock
    EXPECT_EQ(storedRevision(), 1);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // With a short wait the update gives up and writes nothing.
    const pid_t second = ::fork();
    if (second == 0) {
        const std::string script = "touch '" + (marks / "again").string() + "'; sleep 0.4";
        ::execlp("flock", "flock", "-x", lockFile.c_str(), "sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(marks / "again"); }));
    // Shorter than the 0.4 s hold, so release() gives up before the lock is free.
    SharedDocuments::setLockWaitLimit(0.05);
    camera.release("bracken");
    EXPECT_EQ(storedRevision(), 1);
    ::waitpid(second, &status, 0);
    std::filesystem::remove_all(marks);
}

class CameraUseTwoProcessesTest : public CameraUseCoordinatorTest
{
protected:
    void SetUp() override
    {
        CameraUseCoordinatorTest::SetUp();
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available for a private session bus";
        // Has to come before a session connection is opened, since both processes find the private
        // bus through it. The skip above returns from SetUp before this point.
        bus.exportAsSessionBus();
    }

    test::PrivateBus bus;
};

// Stands still at the parent's start time, so the child's claim ends at exactly start + 12 s
// however long the child really runs.
class FixedCameraClock final : public Clock
{
public:
    explicit FixedCameraClock(Date date)
        : m_date(date)
    {
    }
    Date now() const override { return m_date; }

private:
    Date m_date;
};

TEST_F(CameraUseTwoProcessesTest, EachSeesTheOthersClaimThroughTheChangeSignal)
{
    // One pipe carries a byte to the child once the parent is listening, the other carries the
    // child's answer back.
    int go[2];
    int done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const Date start = now();
    // The fork comes before the parent opens its bus connection, so each process opens its own and
    // none is shared.
    const pid_t child = ::fork();
    if (child == 0) {
        // The other app: it claims at the parent's virtual start and reports what it sees.
        ::close(go[1]);
        ::close(done[0]);
        char byte;
        // Waits until the parent follows the document, so that the claim reaches it as a change.
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        ManualLoop childLoop(start);
        MainLoopBinding binding(childLoop);
        auto centre
            = std::make_shared<DistributedNotifications>(DBusConnection::open(BusKind::session));
        SharedDocuments::setNotifications(centre);
        bool sawParent = false;
        {
            // The enclosing scope ends the camera before the notifications are taken away.
            FixedCameraClock childClock(start);
            FamilyCamera camera(childClock);
            camera.setRespected({ "bracken", "fern" });
            camera.claim("bracken");
            // The deadline uses real time because the signal comes from another process. The
            // virtual time of childLoop is never advanced, so the child does not renew its claim.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!sawParent && std::chrono::steady_clock::now() < deadline) {
                childLoop.runUntilIdle();
                sawParent = camera.claimants().contains("fern");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        SharedDocuments::setNotifications(nullptr);
        const char result = sawParent ? 'y' : 'n';
        if (::write(done[1], &result, 1) != 1)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);

    auto centre
        = std::make_shared<DistributedNotifications>(DBusConnection::open(BusKind::session));
    ASSERT_TRUE(centre->isConnected());
    SharedDocuments::setNotifications(centre);
    FamilyCamera camera(clock());
    camera.refresh();
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_TRUE(
        runUntil([&] { return camera.claimants().contains("bracken"); }, std::chrono::seconds(5)));
    camera.claim("fern");
    char result = 0;
    // The parent has closed its own copy of the writing end, so a child that dies without
    // answering gives an end of file here instead of a hang.
    EXPECT_EQ(::read(done[0], &result, 1), 1);
    EXPECT_EQ(result, 'y');
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The child is gone without a release: its claim lapses 12 s after it wrote it.
    camera.release("fern");
    // Counts from start, the time the child used for its claim, whatever the parent's clock shows
    // by now.
    advance(start.adding(12.04).secondsSince(now()));
    EXPECT_TRUE(camera.claimants().contains("bracken"));
    advance(0.02);
    EXPECT_FALSE(camera.claimants().contains("bracken"));
    SharedDocuments::setNotifications(nullptr);
    ::close(go[1]);
    ::close(done[0]);
}

} // namespace
