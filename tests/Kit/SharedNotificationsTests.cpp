/*
 * Checks that a change posted in one place reaches observers and open documents elsewhere, with
 * and without a session bus. A document's update writes its file and posts the document's name;
 * the other side hears it on its main queue and reads the file again. The tests drive that queue
 * by hand through a loop, so nothing is delivered until it runs. The bus tests use a private
 * daemon and are skipped when it cannot be started.
 */
#include "SharedDocumentTestSupport.h"

#include <Support/PrivateBus.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <chrono>
#include <mutex>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using test::Tally;

namespace {

using Document = SharedDocument<Tally>;
constexpr auto settleTime = std::chrono::seconds(5);

// Runs the main queue in real time until the condition holds or the settle time has passed.
template<typename Condition> bool settle(ManualLoop &loop, Condition condition)
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // condition is tested before the first sleep, so one that already holds returns at once.
    const auto deadline = std::chrono::steady_clock::now() + settleTime;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        loop.runUntilIdle();
    }
    return true;
}

TEST(SharedNotifications, WithoutABusPostsReachThisProcessOnTheMainQueueOnce)
{
    ManualLoop loop;
    MainLoopBinding binding(loop);
    DistributedNotifications centre(nullptr);
    EXPECT_FALSE(centre.isConnected());
    std::vector<std::optional<std::string>> seen;
    std::vector<std::optional<std::string>> cancelled;
    auto subscription = centre.observe("app.hollowmarsh.shared.changed",
        [&](const std::optional<std::string> &object) { seen.push_back(object); });
    auto gone = centre.observe("app.hollowmarsh.shared.changed",
        [&](const std::optional<std::string> &object) { cancelled.push_back(object); });
    auto other = centre.observe("app.hollowmarsh.other.changed",
        [&](const std::optional<std::string> &object) { cancelled.push_back(object); });

    centre.post("app.hollowmarsh.shared.changed", "notes");
    EXPECT_TRUE(seen.empty());
    // The post is already queued at this point, so cancelling must also stop a delivery that is on
    // its way.
    gone.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>> { "notes" }));
    EXPECT_TRUE(cancelled.empty());
}

class SharedNotificationsOnABusTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        SharedStoreTest::SetUp();
        // The skip returns from SetUp, so the bus is exported only when it runs. The export has to
        // come before any session connection is opened, or the tests would talk to the user's own
        // bus.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available for a private session bus";
        bus.exportAsSessionBus();
    }

    std::shared_ptr<DistributedNotifications> connectedCentre()
    {
        auto connected
            = std::make_shared<DistributedNotifications>(DBusConnection::open(BusKind::session));
        SharedDocuments::setNotifications(connected);
        return connected;
    }

    test::PrivateBus bus;
};

TEST_F(SharedNotificationsOnABusTest, AChangeInAnotherProcessReachesAnOpenDocument)
{
    // The child is forked before this process opens its bus connection, so it starts with one
    // thread; it opens its own connection once told to write.
    int go[2];
    // The pipe holds the child back until the parent's document is open and watched. An earlier
    // write would simply be read on opening, and no change would be reported.
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char byte;
        // The child has closed its own write end, so if the parent goes away without writing, the
        // read returns 0 and the child leaves instead of waiting forever.
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        ManualLoop childLoop;
        MainLoopBinding binding(childLoop);
        bool written = false;
        {
            // The inner block ends the document and these references before _exit, which runs no
            // destructors.
            auto childCentre = std::make_shared<DistributedNotifications>(
                DBusConnection::open(BusKind::session));
            SharedDocuments::setNotifications(childCentre);
            Document document(Tally::documentName, Tally {});
            written = childCentre->isConnected() && document.update([](Tally &tally) {
                tally.count = 41;
            }) == SharedDocumentWrite::written;
            SharedDocuments::setNotifications(nullptr);
        }
        ::_exit(written ? 0 : 1);
    }
    ::close(go[0]);

    const auto connected = connectedCentre();
    ASSERT_TRUE(connected->isConnected());
    Document document(Tally::documentName, Tally {});
    std::vector<std::int64_t> changes;
    document.setOnChange([&](const Tally &, const Tally &now) { changes.push_back(now.count); });
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);

    EXPECT_TRUE(settle(loop, [&] { return document.value().count == 41; }));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(document.revision(), 1);
    // The exact list shows that the change was reported once, not merely that the value arrived.
    EXPECT_EQ(changes, (std::vector<std::int64_t> { 41 }));
}

TEST_F(SharedNotificationsOnABusTest, APostTravelsAsTheFamilySignalAndComesBackOnce)
{
    const auto connected = connectedCentre();
    Document writer(Tally::documentName, Tally {});
    Document reader(Tally::documentName, Tally {});
    int delivered = 0;
    auto counting = connected->observe(SharedDocuments::changedNotification,
        [&](const std::optional<std::string> &) { ++delivered; });

    // A second connection stands in for another app listening on the bus.
    const auto listener = DBusConnection::open(BusKind::session);
    ASSERT_TRUE(listener);
    std::mutex mutex;
    std::vector<std::string> signals;
    // This callback can run on another thread than the test, hence the mutex around signals. The
    // string read belongs to the message, so it is copied before the callback returns.
    auto match = listener->addMatch(
        "type='signal',interface='app.hollowmarsh.shared'", [&](sd_bus_message *message) {
            const char *object = nullptr;
            sd_bus_message_read(message, "s", &object);
            std::lock_guard lock(mutex);
            signals.push_back(std::string(sd_bus_message_get_path(message)) + " "
                + sd_bus_message_get_member(message) + " " + (object ? object : ""));
        });

    writer.update([](Tally &tally) { tally.count = 3; });
    EXPECT_TRUE(settle(loop, [&] { return reader.value().count == 3; }));
    EXPECT_TRUE(settle(loop, [&] {
        std::lock_guard lock(mutex);
        return !signals.empty();
    }));
    // Give a stray second delivery the chance to arrive before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop.runUntilIdle();
    // The writer's signal also comes back to its own connection over the bus; counting it as well
    // as the local delivery would give 2.
    EXPECT_EQ(delivered, 1);
    std::lock_guard lock(mutex);
    EXPECT_EQ(signals, (std::vector<std::string> { "/app/hollowmarsh/shared changed tally" }));
}

TEST_F(SharedNotificationsOnABusTest, ASignalWithoutATextObjectIsIgnored)
{
    const auto connected = connectedCentre();
    Document document(Tally::documentName, Tally {});
    std::vector<std::optional<std::string>> objects;
    auto watch = connected->observe(SharedDocuments::changedNotification,
        [&](const std::optional<std::string> &object) { objects.push_back(object); });
    // The file moves to revision 2 behind the open document's back. If either signal below made it
    // read again, its revision would no longer be 0.
    AtomicFile::write(document.url(), R"({"revision":2,"value":{"count":2}})");

    const auto sender = DBusConnection::open(BusKind::session);
    ASSERT_TRUE(sender);
    // The first signal carries nothing and the second an integer. Observers are still called for
    // both, without an object, but no document is named, so none reloads.
    sender->performAndWait([](sd_bus *connection) {
        sd_bus_emit_signal(
            connection, "/app/hollowmarsh/shared", "app.hollowmarsh.shared", "changed", "");
        return sd_bus_emit_signal(
            connection, "/app/hollowmarsh/shared", "app.hollowmarsh.shared", "changed", "i", 7);
    });
    // Both deliveries have to be in before the revision is checked; otherwise an unchanged 0 would
    // prove nothing.
    EXPECT_TRUE(settle(loop, [&] { return objects.size() == 2; }));
    EXPECT_EQ(objects, (std::vector<std::optional<std::string>> { std::nullopt, std::nullopt }));
    EXPECT_EQ(document.revision(), 0);
}

} // namespace
