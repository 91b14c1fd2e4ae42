/*
 * Checks that a keep-awake hold has at most one power assertion at a time and reports truthfully
 * whether it has one. The table of cases drives the hold with a recorder and compares the exact
 * order of creates and releases. The later tests run the Linux assertions on private D-Bus buses
 * against fakes of logind, the portal and the screen saver, and ask those fakes what is held.
 * There start has to come first, since it sets up the buses, the fakes and the assertions.
 */
#include "FakePowerServices.h"

#include <Support/PrivateBus.h>

#include <TarnwickKit/Documents/KeepAwake.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarnwick;

namespace {

using Mode = SharedKeepAwake::Mode;
constexpr const char *productName = "Tarnwick Pennant";

// Records every create and release; refuses to create while `refuses` is set.
class RecordingAssertions final : public PowerAssertions
{
public:
    std::optional<ID> create(PowerAssertionType type, std::string_view) override
    {
        calls.push_back(type == PowerAssertionType::preventUserIdleDisplaySleep ? "create display"
                                                                                : "create system");
        // The attempt is already logged by now, but a refusal uses up no ID. IDs begin at 1, so
        // the first assertion made is let go as "release 1".
        if (refuses)
            return std::nullopt;
        return ++last;
    }
    void release(ID id) override { calls.push_back("release " + std::to_string(id)); }

    std::vector<std::string> calls;
    bool refuses = false;
    ID last = 0;
};

struct HoldCase
{
    const char *name;
    std::function<void(KeepAwakeHold &, RecordingAssertions &)> steps;
    std::vector<std::string> calls;
    // The mode the hold reports, while isReal tells whether an assertion stands behind it. The two
    // part ways while pretending: pretenceTurnedOn ends with the system mode held and isReal
    // false.
    std::optional<Mode> held;
    bool isReal;
};

class KeepAwakeHolding : public testing::TestWithParam<HoldCase>
{
};

TEST_P(KeepAwakeHolding, TakesAtMostOneAssertion)
{
    const auto &row = GetParam();
    auto assertions = std::make_shared<RecordingAssertions>();
    KeepAwakeHold hold(productName, assertions);
    row.steps(hold, *assertions);
    // Compared while the hold is still alive, so the release made by its destructor isn't in the
    // list.
    EXPECT_EQ(assertions->calls, row.calls);
    EXPECT_EQ(hold.held(), row.held);
    EXPECT_EQ(hold.isReal(), row.isReal);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepAwakeHolding,
    testing::Values(HoldCase { "sameModeTwice",
                        [](auto &h, auto &) {
                            EXPECT_TRUE(h.hold(Mode::display));
                            EXPECT_TRUE(h.hold(Mode::display));
                        },
                        { "create display" }, Mode::display, true },
        HoldCase { "switch",
            [](auto &h, auto &) {
                h.hold(Mode::display);
                // The old assertion is released before the new one is created, so the two never
                // overlap.
                h.hold(Mode::system);
            },
            { "create display", "release 1", "create system" }, Mode::system, true },
        HoldCase { "nothingWhileHolding",
            [](auto &h, auto &) {
                h.hold(Mode::display);
                // An empty mode means hold nothing, which counts as success even when nothing was
                // held.
                EXPECT_TRUE(h.hold(std::nullopt));
            },
            { "create display", "release 1" }, std::nullopt, false },
        HoldCase { "nothingWhileIdle", [](auto &h, auto &) { EXPECT_TRUE(h.hold(std::nullopt)); },
            {}, std::nullopt, false },
        HoldCase { "pretending",
            [](auto &h, auto &) {
                h.setPretends(true);
                // Reports success although no call reaches the recorder.
                EXPECT_TRUE(h.hold(Mode::display));
                h.release();
            },
            {}, std::nullopt, false },
        HoldCase { "pretenceTurnedOff",
            [](auto &h, auto &) {
                h.setPretends(true);
                h.hold(Mode::display);
                // The mode held in pretence becomes real at this point, which is why the create is
                // logged only once.
                h.setPretends(false);
            },
            { "create display" }, Mode::display, true },
        HoldCase { "pretenceTurnedOn",
            [](auto &h, auto &) {
                h.hold(Mode::system);
                h.setPretends(true);
                // The second call changes nothing; otherwise a second release would be logged.
                h.setPretends(true);
            },
            { "create system", "release 1" }, Mode::system, false },
        HoldCase { "failedSwitch",
            [](auto &h, auto &a) {
                h.hold(Mode::display);
                a.refuses = true;
                // The display assertion was released before the refused create, so the failed
                // switch leaves nothing held rather than the old mode.
                EXPECT_FALSE(h.hold(Mode::system));
                EXPECT_TRUE(h.holdFailed());
            },
            { "create display", "release 1", "create system" }, std::nullopt, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeepAwakeHoldLifetime, ADestroyedHoldReleasesItsAssertion)
{
    // Shared with the hold, so the log can still be read after the hold is gone.
    auto assertions = std::make_shared<RecordingAssertions>();
    {
        KeepAwakeHold hold(productName, assertions);
        hold.hold(Mode::system);
    }
    EXPECT_EQ(assertions->calls, (std::vector<std::string> { "create system", "release 1" }));
}

class PowerServicesTest : public testing::Test
{
protected:
    void start(test::FakePowerServices::Options options)
    {
        if (!systemBus.isRunning() || !sessionBus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available for private buses";
        // Both addresses are exported before a connection is opened, so that the fakes and the
        // assertions meet on the private buses and not on the machine's own.
        systemBus.exportAsSystemBus();
        sessionBus.exportAsSessionBus();
        services = std::make_unique<test::FakePowerServices>(
            DBusConnection::open(BusKind::system), DBusConnection::open(BusKind::session), options);
        ASSERT_TRUE(services->isRunning());
        assertions = LinuxPowerAssertions::standard();
    }

    // The bus daemon that passed the inhibitor's descriptor on closes its own copy in its own
    // time, so a released inhibitor reads as released only once the daemon has let go too.
    bool logindReleasesEverything() const
    {
        // Polls every 5 ms for at most five seconds, and returns false if an inhibitor is still
        // held by then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!services->logindHeld().empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Members are destroyed in reverse order, so the assertions and the fakes go before the buses
    // they talk over.
    test::PrivateBus systemBus;
    test::PrivateBus sessionBus;
    std::unique_ptr<test::FakePowerServices> services;
    std::shared_ptr<LinuxPowerAssertions> assertions;
};

TEST_F(PowerServicesTest, HoldsAnIdleInhibitorOfLogindAsItsDescriptor)
{
    // The three flags switch on logind, the portal and the screen saver, in that order.
    start({ true, false, false });
    KeepAwakeHold hold(productName, assertions);
    ASSERT_TRUE(hold.hold(Mode::system));
    const auto held = services->logindHeld();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].what, "idle");
    EXPECT_EQ(held[0].who, productName);
    EXPECT_EQ(held[0].mode, "block");
    hold.release();
    EXPECT_TRUE(logindReleasesEverything());
}

TEST_F(PowerServicesTest, AsksThePortalWithTheModesFlags)
{
    start({ true, true, true });
    KeepAwakeHold hold(productName, assertions);
    ASSERT_TRUE(hold.hold(Mode::display));
    ASSERT_EQ(services->portalHeld().size(), 1u);
    EXPECT_EQ(services->portalHeld()[0].flags, 12u);
    // The screen saver is running too but isn't asked, as the portal comes first.
    EXPECT_TRUE(services->screenSaverHeld().empty());
    ASSERT_TRUE(hold.hold(Mode::system));
    ASSERT_EQ(services->portalHeld().size(), 1u);
    // Display mode's 12 is this 4 plus a further 8. One request is held after the switch, so the
    // earlier one was withdrawn and not added to.
    EXPECT_EQ(services->portalHeld()[0].flags, 4u);
    EXPECT_EQ(services->logindHeld().size(), 1u);
    hold.release();
    EXPECT_TRUE(services->portalHeld().empty());
    EXPECT_TRUE(logindReleasesEverything());
}

TEST_F(PowerServicesTest, FallsBackToTheScreenSaverForDisplaySleepWithoutAPortal)
{
    start({ true, false, true });
    {
        // Nothing calls release here: the end of this scope destroys the hold, which has to give
        // up the screen saver's inhibitor and logind's.
        KeepAwakeHold hold(productName, assertions);
        ASSERT_TRUE(hold.hold(Mode::display));
        EXPECT_EQ(services->screenSaverHeld(), std::vector<std::string> { productName });
    }
    EXPECT_TRUE(services->screenSaverHeld().empty());
    EXPECT_TRUE(logindReleasesEverything());
}

// logind's idle inhibitor alone leaves the screen to blank: with neither the portal nor the
// screen saver on the bus, display sleep is not held, and logind's inhibitor is let go again.
TEST_F(PowerServicesTest, DisplaySleepIsNotHeldWithoutThePortalOrTheScreenSaver)
{
    start({ true, false, false });
    KeepAwakeHold hold(productName, assertions);
    EXPECT_FALSE(hold.hold(Mode::display));
    EXPECT_TRUE(hold.holdFailed());
    EXPECT_FALSE(hold.isHolding());
    EXPECT_TRUE(logindReleasesEverything());
    // The same hold can be used again after a failure, and system mode needs no more than logind.
    EXPECT_TRUE(hold.hold(Mode::system)) << "logind holds the machine itself";
}

TEST(PowerAssertionsWithoutBuses, FailToHoldAndSaySo)
{
    // Null connections play the part of buses that couldn't be reached. The hold has to answer
    // false rather than claim a mode it doesn't have.
    KeepAwakeHold hold(productName, std::make_shared<LinuxPowerAssertions>(nullptr, nullptr));
    EXPECT_FALSE(hold.hold(Mode::display));
    EXPECT_TRUE(hold.holdFailed());
    EXPECT_FALSE(hold.isHolding());
}

} // namespace
