/*
 * Tests spring curves as pure functions of time, then the spring value that an animation drives
 * along them, then the reduced-motion setting that makes motions jump. That setting is one
 * process-wide flag in KitMotion, so a test that turns it on has to turn it off again. The portal
 * tests put a private D-Bus in place of the session bus before they open a connection, and skip
 * where no bus daemon can run. The last test changes the setting during a run and follows it from
 * the portal through KitDesktopMotion to springs and the window resizer.
 */
#include <TarnwickKit/Interface/KitMotion.h>

#include <TarnwickKit/Interface/WelcomeResizer.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <Support/AnimationsPortal.h>
#include <Support/PrivateBus.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(KitMotionSpring, StartsAtRestAndSettlesOnTheTargetWithoutOvershoot)
{
    // Both springs must be free of overshoot, so progress may neither fall nor pass 1 at the
    // sampled times. Sampling runs in 10 ms steps and stops short of the settling time, which is
    // checked on its own after the loop.
    for (const SpringAnimation &spring : { TarnwickMotion::quick, TarnwickMotion::standard }) {
        const double settle = KitMotion::settleTime(spring);
        EXPECT_EQ(KitMotion::springProgress(spring, 0), 0);
        double previous = 0;
        for (double t = 0.01; t < settle; t += 0.01) {
            const double progress = KitMotion::springProgress(spring, t);
            EXPECT_GE(progress, previous);
            EXPECT_LE(progress, 1);
            previous = progress;
        }
        EXPECT_GT(KitMotion::springProgress(spring, settle), 0.999);
    }
}

TEST(KitMotionSpring, TheStandardSpringSettlesLaterThanTheQuickOne)
{
    EXPECT_GT(KitMotion::settleTime(TarnwickMotion::standard), KitMotion::settleTime(TarnwickMotion::quick));
    // Critically damped: a response of 0.2 s settles to a thousandth in about 0.29 s.
    EXPECT_NEAR(KitMotion::settleTime(TarnwickMotion::quick), 0.294, 0.01);
}

TEST(KitMotionSpring, AnUnderdampedSpringOvershootsThenSettles)
{
    double highest = 0;
    // The peak is looked for in 5 ms steps over one second, because the test needs some value
    // above 1 but does not fix when it comes.
    for (double t = 0; t < 1; t += 0.005)
        highest = std::max(highest, KitMotion::springProgress(TarnwickMotion::bouncy, t));
    EXPECT_GT(highest, 1);
    EXPECT_NEAR(KitMotion::springProgress(TarnwickMotion::bouncy, KitMotion::settleTime(TarnwickMotion::bouncy)), 1, 0.001);
}

TEST(KitSpringValue, StepsTowardsTheTargetAndEndsOnIt)
{
    KitMotion::setReducesMotion(false);
    KitSpring spring(10);
    std::vector<double> seen;
    spring.setChanged([&seen](double value) { seen.push_back(value); });

    spring.animateTo(20, TarnwickMotion::standard);
    // Setting the time by hand moves the animation without an event loop or real waiting. 60 ms
    // falls inside the run and gives a value between 10 and 20; the jump to the full duration
    // gives the last one.
    spring.animation().setCurrentTime(60);
    spring.animation().setCurrentTime(spring.animation().duration());

    // This has to stop the test on failure, since front() on an empty vector is undefined. The
    // first reported value must already have left 10, so a callback that repeats the start value
    // would fail below.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_GT(seen.front(), 10);
    EXPECT_LT(seen.front(), 20);
    // Exact equality is meant: the end is the target itself, not the curve's last value just short
    // of it.
    EXPECT_EQ(spring.value(), 20);
}

TEST(KitSpringValue, ReducedMotionJumpsToTheTarget)
{
    KitMotion::setReducesMotion(true);
    KitSpring spring(0);
    spring.animateTo(1, TarnwickMotion::quick);
    EXPECT_EQ(spring.value(), 1);
    EXPECT_EQ(spring.animation().state(), QAbstractAnimation::Stopped);
    // The expectations above do not return early, so this reset is reached even when they fail and
    // later tests animate again.
    KitMotion::setReducesMotion(false);
}

// A desktop portal with one setting, as GNOME's answers it: Read wraps the value twice.
class FakePortal
{
public:
    // Without a value the portal still runs but answers Read with a NotFound error, which differs
    // from having no portal on the bus.
    explicit FakePortal(std::optional<bool> animationsEnabled)
        : m_bus(DBusConnection::open(BusKind::session))
        , m_animationsEnabled(animationsEnabled)
    {
        if (!m_bus)
            return;
        m_bus->performAndWait([this](sd_bus *bus) {
            // The object is registered before the name is requested, so a client that finds the
            // name also finds the object. The handler gets this pointer as its data, so the portal
            // must stay at its address while calls can arrive.
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", vtable, this);
            return sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
        });
    }

    bool isRunning() const { return m_bus != nullptr; }

private:
    // Answers a Read call on the bus. The two strings belong to the message and are not freed
    // here; a negative result, as sd_bus_error_set gives, makes sd-bus send the error as the
    // reply.
    static int read(sd_bus_message *call, void *data, sd_bus_error *error)
    {
        auto *portal = static_cast<FakePortal *>(data);
        const char *space = nullptr;
        const char *key = nullptr;
        sd_bus_message_read(call, "ss", &space, &key);
        if (!portal->m_animationsEnabled || std::string_view(space) != "org.gnome.desktop.interface"
            || std::string_view(key) != "enable-animations")
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        sd_bus_message *reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        // The outer variant is opened by hand and the append adds the inner one, so false travels
        // as variant(variant(boolean 0)). The container must be closed before the reply is sent.
        sd_bus_message_open_container(reply, 'v', "v");
        sd_bus_message_append(reply, "v", "b", *portal->m_animationsEnabled ? 1 : 0);
        sd_bus_message_close_container(reply);
        // With a null bus the message goes out on the connection it was created for. Sending takes
        // its own reference, so the one held here is dropped afterwards.
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent;
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::shared_ptr<DBusConnection> m_bus;
    std::optional<bool> m_animationsEnabled;
};

TEST(KitMotionDesktop, ReadsReducedMotionFromThePortal)
{
    // The portal says whether animations are enabled and the kit asks whether to reduce them, so
    // the boolean flips: false becomes true. A missing setting stays empty and is not read as
    // false.
    const std::pair<std::optional<bool>, std::optional<bool>> cases[] = {
        { false, true },
        { true, false },
        { std::nullopt, std::nullopt },
    };
    for (const auto &[animationsEnabled, reduces] : cases) {
        // A new bus for each case leaves the portal's name free to claim. It is declared first, so
        // client and portal are destroyed before the bus they use.
        test::PrivateBus bus;
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        bus.exportAsSessionBus();
        FakePortal portal(animationsEnabled);
        ASSERT_TRUE(portal.isRunning());
        auto client = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(client);
        EXPECT_EQ(KitMotion::readDesktopReducesMotion(*client), reduces);
    }
}

TEST(KitMotionDesktop, NothingWhenNoPortalRuns)
{
    test::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    bus.exportAsSessionBus();
    auto client = DBusConnection::open(BusKind::session);
    ASSERT_TRUE(client);
    EXPECT_EQ(KitMotion::readDesktopReducesMotion(*client), std::nullopt);
}

// The desktop's animation setting, served by a stand-in portal that the test can change while
// the program runs.
class KitMotionFollowsTheDesktop : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!animations.isAvailable())
            GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_NO_FATAL_FAILURE(animations.serve());
    }

    // Puts the process-wide flag back even when a test stops early at an assertion.
    void TearDown() override { KitMotion::setReducesMotion(false); }

    test::AnimationsPortal animations;
};

TEST_F(KitMotionFollowsTheDesktop, TurningAnimationsOffWhileRunningMakesTheNextMotionJump)
{
    KitDesktopMotion desktop(DBusConnection::open(BusKind::session));
    EXPECT_FALSE(KitMotion::reducesMotion());
    KitSpring spring(0);
    spring.animateTo(1, TarnwickMotion::standard);
    EXPECT_EQ(spring.animation().state(), QAbstractAnimation::Running);

    auto window = std::make_unique<HouseWelcomeWindow>(QStringLiteral("Welcome"));
    window->setFrame({ 100, 100, 432, 300 });
    int settled = 0;
    auto resizer = HouseWelcomeResizer::make(window.get(), [&settled] { ++settled; });
    resizer->animatesHidden = true;
    // Both frames share the edge at y = 400 (100 + 300 and 0 + 400), so the height grows by 100
    // while that edge stays. The window is never shown here, which is why animatesHidden is set
    // first.
    resizer->move({ 100, 0, 432, 400 }, true);
    EXPECT_TRUE(resizer->isMoving());
    resizer->settle();

    animations.turn(false);
    // The change arrives over the bus some time after turn() returns, so the test waits for the
    // flag before it starts the next motions.
    ASSERT_TRUE(runUntil([] { return KitMotion::reducesMotion(); }));
    spring.animateTo(0, TarnwickMotion::standard);
    EXPECT_EQ(spring.value(), 0);
    EXPECT_EQ(spring.animation().state(), QAbstractAnimation::Stopped);
    // The earlier move may have counted as settled too; from zero, a count of 1 belongs to the
    // jump alone.
    settled = 0;
    resizer->move({ 100, 100, 432, 300 }, true);
    EXPECT_FALSE(resizer->isMoving());
    EXPECT_EQ(window->frame(), QRectF(100, 100, 432, 300));
    EXPECT_EQ(settled, 1);

    // And back on: motions move again.
    animations.turn(true);
    ASSERT_TRUE(runUntil([] { return !KitMotion::reducesMotion(); }));
    spring.animateTo(1, TarnwickMotion::standard);
    EXPECT_EQ(spring.animation().state(), QAbstractAnimation::Running);
    resizer->move({ 100, 0, 432, 400 }, true);
    EXPECT_TRUE(resizer->isMoving());
}

} // namespace
} // namespace tarnwick
