/*
 * Exercises DBusConnection against buses the tests control: none at all, one that takes clients
 * but stays silent, and a private daemon. Work reaches a connection as a callable taking the raw
 * sd_bus pointer: perform tells whether the work was taken, and performAndWait gives back its
 * result, or nothing when the work never ran. Match handlers run on the connection's bus thread,
 * so what they hear is handed to the test thread under a mutex. A bus address has to be in the
 * environment before open is called.
 */
#include <Support/BrokenBus.h>
#include <Support/PrivateBus.h>
#include <Support/TestEnvironment.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <systemd/sd-bus.h>

using namespace tarnwick;

namespace {

constexpr const char *signalPath = "/app/hollowmarsh/test";
constexpr const char *signalInterface = "app.hollowmarsh.test";

// Collects what a match handler hears on the bus thread for the test thread to wait on. Both
// threads touch texts, so each access takes the mutex first.
struct Received
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;

    // True as soon as count texts are there, also when they came before the call, since wait_for
    // checks the condition before it sleeps. False after five seconds, so a lost signal fails the
    // test instead of hanging it.
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return texts.size() >= count; });
    }
};

// Waiting for the result keeps text alive while the bus thread uses it by reference, and makes two
// calls in a row emit in that order.
void emitText(DBusConnection &connection, const std::string &text)
{
    connection.performAndWait([&](sd_bus *bus) {
        return sd_bus_emit_signal(bus, signalPath, signalInterface, "said", "s", text.c_str());
    });
}

// With no bus exported by the test, open answers null for both kinds rather than handing out a
// connection that cannot work.
TEST(DBusConnection, NoBusGivesNoConnection)
{
    EXPECT_EQ(DBusConnection::open(BusKind::system), nullptr);
    EXPECT_EQ(DBusConnection::open(BusKind::session), nullptr);
}

// A call queued while the bus thread is busy, on a bus that then hangs up, is dropped unrun: its
// caller hears so rather than waiting for ever.
TEST(DBusConnection, ACallTheClosingBusDropsReturnsNothing)
{
    // Held in an optional so that the test can end the bus with reset() at a chosen moment, before
    // the scope closes.
    std::optional<test::BrokenBus> bus(std::in_place, test::BrokenBus::Failure::staysSilent, test::testHome());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    const auto connection = DBusConnection::open(BusKind::session);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(bus->waitForClient(std::chrono::seconds(10)));
    std::promise<void> busy;
    std::promise<void> release;
    // Occupies the bus thread: the work reports busy, then blocks on release, so nothing queued
    // behind it can run yet. share() turns the move-only future into a copyable one, so the
    // callable holding it can be copied too.
    ASSERT_TRUE(connection->perform([&busy, hold = release.get_future().share()](sd_bus *) {
        busy.set_value();
        hold.wait();
    }));
    busy.get_future().wait();
    // Shared with the detached thread, which keeps its own reference: an answer that comes after
    // the test has given up still finds a live promise.
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    std::promise<void> calling;
    // Detached: a call that never returns must not hold the test.
    std::thread([connection, answered, &calling] {
        calling.set_value();
        answered->set_value(connection->performAndWait([](sd_bus *) { return 1; }).has_value());
    }).detach();
    calling.get_future().wait();
    bus.reset(); // hangs up
    release.set_value();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the caller waits for ever";
    // The promise carries has_value(), so false means that the queued work gave no result; had it
    // run, the result would have been 1.
    EXPECT_FALSE(answer.get());
}

TEST(DBusConnection, SignalsReachAMatchUntilItIsCancelled)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    bus.exportAsSessionBus();
    const auto listener = DBusConnection::open(BusKind::session);
    const auto sender = DBusConnection::open(BusKind::session);
    ASSERT_TRUE(listener && sender);
    EXPECT_NE(listener->uniqueName(), sender->uniqueName());

    Received received;
    // The text read from the message belongs to the message, so the handler copies it into a
    // string before it returns.
    auto match = listener->addMatch(
        std::string("type='signal',interface='") + signalInterface + "'",
        [&](sd_bus_message *message) {
            EXPECT_TRUE(listener->isBusThread());
            const char *text = nullptr;
            sd_bus_message_read(message, "s", &text);
            std::lock_guard lock(received.mutex);
            received.texts.emplace_back(text);
            received.changed.notify_all();
        });

    emitText(*sender, "one");
    emitText(*sender, "two");
    ASSERT_TRUE(received.waitForCount(2));

    // From here on nothing may be added to received: four signals go out in all, and the final
    // check still expects just the first two.
    match.cancel();
    emitText(*sender, "three");
    // A later match on the same connection proves the cancelled one saw the third signal too.
    Received later;
    auto second = listener->addMatch(std::string("type='signal',interface='") + signalInterface + "'",
                                     [&](sd_bus_message *) {
                                         std::lock_guard lock(later.mutex);
                                         later.texts.emplace_back("seen");
                                         later.changed.notify_all();
                                     });
    emitText(*sender, "four");
    ASSERT_TRUE(later.waitForCount(1));
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.texts, (std::vector<std::string> { "one", "two" }));
}

TEST(DBusConnection, WorkAfterTheBusHasGoneIsRefused)
{
    // Declared outside the block so that the connection outlives the daemon, which ends with bus
    // at the closing brace.
    std::shared_ptr<DBusConnection> connection;
    {
        test::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning());
        bus.exportAsSystemBus();
        connection = DBusConnection::open(BusKind::system);
        ASSERT_TRUE(connection);
        EXPECT_FALSE(connection->uniqueName().empty());
    }
    // The daemon is gone: the connection notices, and calls answer nothing instead of hanging.
    for (int attempt = 0; attempt < 100 && connection->perform([](sd_bus *) { }); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop above ends at the first refused perform, or after 100 tries of 20 ms, about two
    // seconds. After that performAndWait has to give an empty optional, and the unique name,
    // filled while connected, has to be empty.
    EXPECT_FALSE(connection->performAndWait([](sd_bus *) { return 1; }));
    EXPECT_EQ(connection->uniqueName(), "");
}

} // namespace
