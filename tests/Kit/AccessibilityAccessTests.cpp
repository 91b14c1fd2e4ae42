/*
 * Checks how answers about accessibility access become changes, first on the plain GrantWatch
 * value and then on AccessibilityWatcher. The fixture's check function counts its calls and
 * returns a flag the test sets, and two signals play the system and application notifications. A
 * test changes the flag, emits a signal or advances virtual time, then compares the check count
 * with what was published. Polling runs only while the watcher is started and access is not
 * granted.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Foundation/AccessibilityAccess.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using GrantWatch = AccessibilityAccess::GrantWatch;
using Change = GrantWatch::Change;

TEST(KitGrantWatch, UpdateAnswersTheChangeAndStoresTheAnswer)
{
    GrantWatch watch { false };
    EXPECT_EQ(watch.update(true), Change::granted);
    EXPECT_TRUE(watch.isGranted);
    EXPECT_FALSE(watch.needsPolling());
    // The stored answer is already true, so there is no change to report.
    EXPECT_EQ(watch.update(true), std::nullopt);
    EXPECT_EQ(watch.update(false), Change::revoked);
    EXPECT_TRUE(watch.needsPolling());
    EXPECT_EQ(AccessibilityAccess::toString(Change::granted), "granted");
    EXPECT_EQ(AccessibilityAccess::toString(Change::revoked), "revoked");
}

// A watcher over a scripted answer and two notification sources, in virtual time.
class KitAccessibilityWatching : public test::VirtualTimeTest
{
protected:
    // The starting answer must be in place before the watcher is made, because making it already
    // runs one check. Subscribing afterwards replays nothing, so both lists start empty.
    void make(bool initiallyTrusted)
    {
        trusted = initiallyTrusted;
        watcher = AccessibilityWatcher::make(
            [this] {
                ++checks;
                return trusted;
            },
            AccessibilityWatcher::defaultPollInterval, AccessibilityWatcher::defaultSettleDelays(),
            systemCenter, appCenter);
        subscriptions.insert(
            watcher->subscribeToChanged([this](bool granted) { changes.push_back(granted); }));
        subscriptions.insert(
            watcher->subscribeToIsGranted([this](bool granted) { published.push_back(granted); }));
    }

    bool trusted = false;
    int checks = 0;
    Signal<> systemCenter;
    Signal<> appCenter;
    std::shared_ptr<AccessibilityWatcher> watcher;
    SubscriptionSet subscriptions;
    std::vector<bool> changes;
    std::vector<bool> published;
};

TEST_F(KitAccessibilityWatching, GrantedFromTheStartWatchesWithoutPolling)
{
    make(true);
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(watcher->isGranted());
    watcher->start();
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_FALSE(watcher->isPolling());
    advance(10);
    // One check comes from making the watcher and one from starting it; ten seconds add none.
    EXPECT_EQ(checks, 2) << "no poll while granted";
    EXPECT_TRUE(changes.empty());
}

TEST_F(KitAccessibilityWatching, AGrantIsSeenAtTheNextPollWhichThenStops)
{
    make(false);
    watcher->start();
    EXPECT_TRUE(watcher->isPolling());
    advance(2);
    // Making, starting and one poll give 3. The next poll sees the grant, and the count then rests
    // at 4.
    EXPECT_EQ(checks, 3);
    trusted = true;
    advance(2);
    EXPECT_EQ(changes, std::vector<bool> { true });
    EXPECT_EQ(published, std::vector<bool> { true });
    EXPECT_TRUE(watcher->isGranted());
    EXPECT_FALSE(watcher->isPolling());
    advance(10);
    EXPECT_EQ(checks, 4);
}

TEST_F(KitAccessibilityWatching, StartingAndStoppingTwiceObservesOnce)
{
    make(true);
    watcher->start();
    watcher->start();
    EXPECT_EQ(systemCenter.subscriberCount(), 1u);
    EXPECT_EQ(appCenter.subscriberCount(), 1u);
    watcher->stop();
    watcher->stop();
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(systemCenter.subscriberCount(), 0u);
    EXPECT_EQ(appCenter.subscriberCount(), 0u);
}

TEST_F(KitAccessibilityWatching, ASystemNotificationIsCheckedAgainAsTheAnswerSettles)
{
    make(true);
    watcher->start();
    const int before = checks;
    systemCenter.emit();
    EXPECT_EQ(checks, before + 1);
    // The system's answer changes only after its notification.
    trusted = false;
    // The notification leads to one check at once and more after short delays. The first delayed
    // check finds the revocation and publishes it; the next finds the same answer and publishes
    // nothing.
    advance(0.5);
    EXPECT_EQ(checks, before + 2);
    EXPECT_EQ(changes, std::vector<bool> { false });
    EXPECT_TRUE(watcher->isPolling()) << "revoked: poll again";
    advance(1.0);
    EXPECT_EQ(checks, before + 3);
    EXPECT_EQ(changes, std::vector<bool> { false });
}

TEST_F(KitAccessibilityWatching, BecomingActiveChecksAgain)
{
    make(false);
    watcher->start();
    trusted = true;
    // No time is advanced, so the grant can only have been found through this signal.
    appCenter.emit();
    EXPECT_EQ(changes, std::vector<bool> { true });
    EXPECT_FALSE(watcher->isPolling());
}

TEST_F(KitAccessibilityWatching, AnUnchangedAnswerPublishesNothing)
{
    make(false);
    EXPECT_EQ(watcher->refresh(), std::nullopt);
    EXPECT_TRUE(published.empty());
    trusted = true;
    // A refresh works without a start and returns the change to its caller.
    EXPECT_EQ(watcher->refresh(), Change::granted);
    EXPECT_FALSE(watcher->isPolling()) << "not watching: no poll either way";
}

TEST_F(KitAccessibilityWatching, StoppingEndsThePoll)
{
    make(false);
    watcher->start();
    watcher->stop();
    EXPECT_FALSE(watcher->isPolling());
    const int before = checks;
    advance(10);
    EXPECT_EQ(checks, before);
}

TEST_F(KitAccessibilityWatching, PendingChecksOfAWatcherThatIsGoneDoNothing)
{
    make(true);
    watcher->start();
    systemCenter.emit();
    const int before = checks;
    // Delayed checks are still pending here, and both signals outlive the watcher. Neither the
    // timers nor the later emit may reach it or run the check again.
    watcher.reset();
    advance(5);
    systemCenter.emit();
    EXPECT_EQ(checks, before);
}

} // namespace
