/*
 * Checks when a poller looks: at the first wanted key, on timer fires, on the wake from a pause
 * and on direct request. The tests change keys, interval and pauses by hand, move virtual time
 * with advance, and compare the recorded times of the looks with an exact list. Those times count
 * from the start of the test, so a list shows both which events led to a look and from which
 * moment the timer was armed.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Developer/DevPoller.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

constexpr double interval = 10;

// A poller over its own activity monitor, in virtual time; every look notes the time it ran.
class DevPollerTest : public test::VirtualTimeTest
{
protected:
    std::shared_ptr<DevPoller> makePoller()
    {
        return DevPoller::make(interval, [this] { looks.push_back(loop.elapsed()); }, activity, clock());
    }

    // Must stay above the poller, because makePoller() passes this monitor on while the fixture is
    // still being built. Members are destroyed in reverse order, so the monitor and the list of
    // looks also outlive the fixture's hold on the poller.
    TarnwickActivity activity { nullptr };
    std::vector<double> looks;
    std::shared_ptr<DevPoller> poller = makePoller();
};

using Looks = std::vector<double>;

TEST_F(DevPollerTest, MakingItLooksAtNothing)
{
    advance(3 * interval);
    EXPECT_TRUE(looks.empty());
    EXPECT_FALSE(poller->isWanted());
    EXPECT_FALSE(poller->lastLook());
}

TEST_F(DevPollerTest, FirstKeyLooksAtOnceThenEveryInterval)
{
    poller->setWanted("panel", true);
    EXPECT_EQ(poller->lastLook(), clock().now());
    advance(2.5 * interval);
    EXPECT_EQ(looks, (Looks { 0, 10, 20 }));
}

TEST_F(DevPollerTest, FirstKeyWhilePausedWaitsForTheWake)
{
    activity.pause(Pause::locked);
    poller->setWanted("panel", true);
    advance(2.5 * interval);
    EXPECT_TRUE(looks.empty());
    EXPECT_FALSE(poller->lastLook());
    activity.resume(Pause::locked);
    // The fires at 10 and 20 fell into the pause, so the resume itself looks, at 25. The timer
    // keeps its beat from time 0, which puts the next look at 30 and not at 35.
    EXPECT_EQ(looks, (Looks { 25 }));
    advance(0.5 * interval);
    EXPECT_EQ(looks, (Looks { 25, 30 }));
}

TEST_F(DevPollerTest, DemandThatReturnsSoonWaitsForTheFirstFire)
{
    poller->setWanted("panel", true);
    poller->setWanted("panel", false);
    advance(0.5 * interval);
    poller->setWanted("panel", true);
    advance(interval);
    // At 5 the last look is too recent for another one, so the returning key only arms a new
    // timer, which fires at 5 + 10 = 15.
    EXPECT_EQ(looks, (Looks { 0, 15 }));
    EXPECT_EQ(poller->keys(), (std::set<std::string> { "panel" }));
}

TEST_F(DevPollerTest, ATickLooksWhenExactlyDue)
{
    poller->setWanted("panel", true);
    poller->setWanted("panel", false);
    advance(DevPoller::dueFraction * interval);
    EXPECT_TRUE(poller->isDue());
    poller->setWanted("panel", true);
    // The limit is inclusive: with a due time of 8 for an interval of 10, a key that returns
    // exactly 8 after the last look gets its look at once.
    EXPECT_EQ(looks, (Looks { 0, 8 }));
}

TEST_F(DevPollerTest, TheLastKeyStopsTheTimer)
{
    poller->setWanted("a", true);
    poller->setWanted("b", true);
    poller->setWanted("a", false);
    advance(interval);
    EXPECT_EQ(looks, (Looks { 0, 10 }));
    poller->setWanted("b", false);
    advance(3 * interval);
    EXPECT_EQ(looks, (Looks { 0, 10 }));
    EXPECT_FALSE(poller->isWanted());
}

TEST_F(DevPollerTest, AKeyIsHeldOnceHoweverOftenItIsSet)
{
    poller->setWanted("a", true);
    poller->setWanted("a", true);
    poller->setWanted("a", false);
    advance(3 * interval);
    EXPECT_EQ(looks, (Looks { 0 }));
    poller->setWanted("never", false);
    EXPECT_FALSE(poller->isWanted());
}

TEST_F(DevPollerTest, ASecondKeyNeitherLooksNorRearms)
{
    poller->setWanted("a", true);
    advance(0.9 * interval);
    poller->setWanted("b", true);
    advance(0.1 * interval);
    // At 9 a look would already be due, yet a further key does not bring one. A timer armed again
    // at 9 would fire at 19 and miss the 10.
    EXPECT_EQ(looks, (Looks { 0, 10 }));
}

TEST_F(DevPollerTest, TheSameIntervalDoesNotRearm)
{
    poller->setWanted("a", true);
    advance(4);
    poller->setInterval(interval);
    advance(6);
    EXPECT_EQ(looks, (Looks { 0, 10 }));
}

TEST_F(DevPollerTest, ANewIntervalRearmsFromTheChangeWithoutLooking)
{
    poller->setWanted("a", true);
    advance(4);
    poller->setInterval(3);
    EXPECT_EQ(looks, (Looks { 0 }));
    advance(6);
    EXPECT_EQ(looks, (Looks { 0, 7, 10 }));
    EXPECT_EQ(poller->interval(), 3);
}

TEST_F(DevPollerTest, ANewIntervalWhileStoppedArmsNothing)
{
    poller->setInterval(1);
    advance(5);
    EXPECT_TRUE(looks.empty());
}

TEST_F(DevPollerTest, WakesLookOnlyWhenWantedAndDue)
{
    activity.pause(Pause::asleep);
    activity.resume(Pause::asleep);
    EXPECT_TRUE(looks.empty());

    poller->setWanted("a", true);
    advance(0.5 * interval);
    activity.pause(Pause::away);
    activity.resume(Pause::away);
    EXPECT_EQ(looks, (Looks { 0 }));
}

TEST_F(DevPollerTest, FiresDuringAPauseDoNothingAndTheWakeCatchesUp)
{
    poller->setWanted("a", true);
    activity.pause(Pause::locked);
    activity.pause(Pause::away);
    advance(2.5 * interval);
    activity.resume(Pause::locked);
    // One pause reason is still active here, so the poller stays paused until the last one is
    // resumed.
    EXPECT_EQ(looks, (Looks { 0 }));
    activity.resume(Pause::away);
    EXPECT_EQ(looks, (Looks { 0, 25 }));
}

TEST_F(DevPollerTest, AFireRightAfterAWakeStillLooks)
{
    poller->setWanted("a", true);
    advance(interval);
    activity.pause(Pause::locked);
    advance(0.95 * interval);
    activity.resume(Pause::locked);
    advance(0.05 * interval);
    EXPECT_EQ(looks, (Looks { 0, 10, 19.5, 20 }));
}

TEST_F(DevPollerTest, LookNowIgnoresEveryCondition)
{
    activity.pause(Pause::locked);
    poller->lookNow();
    EXPECT_EQ(looks, (Looks { 0 }));
    EXPECT_EQ(poller->lastLook(), clock().now());
}

TEST_F(DevPollerTest, AReleasedPollerNeverLooksAgain)
{
    poller->setWanted("a", true);
    poller.reset();
    advance(interval);
    activity.pause(Pause::locked);
    activity.resume(Pause::locked);
    EXPECT_EQ(looks, (Looks { 0 }));
}

} // namespace
