/*
 * Pins down how the monitor merges its inputs into one ordered list with one selected source.
 * Tests feed it through setBridgePlayers or setSystemSource and then call publish, which is when
 * list and selection are worked out. A source that starts playing moves to the front and takes the
 * selection; otherwise the earlier choice is kept as long as its source is listed. One fixture
 * acts as if a bridge runs, the other starts from a scripted player.
 */
#include "NowPlayingTestSupport.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

using Ids = std::vector<std::string>;

class NowPlayingMonitorMerge : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        monitor = makeMonitor();
        // Marks the fake stream as fed by a bridge, so the players given to report are the ones
        // that get listed.
        stream->bridgeInput = true;
        monitor->setWantsMusic([this] {
            ++wantsAsked;
            return true;
        });
    }

    // The setter only stores the players; publish then merges them, so each call stands for one
    // complete bridge message.
    void report(std::vector<NowPlayingSource> players, std::optional<std::string> systemCurrent = std::nullopt)
    {
        monitor->setBridgePlayers(std::move(players), std::move(systemCurrent));
        monitor->publish();
    }

    std::shared_ptr<NowPlayingMonitor> monitor;
    int wantsAsked = 0;
};

TEST_F(NowPlayingMonitorMerge, NotWantingMusicStopsEverythingAndEmptiesTheList)
{
    report({ playerSource("a:1", true) });
    ASSERT_EQ(monitor->selectedID(), "a:1");
    // Counted from here because setting up may already have stopped the stream; only the further
    // stop matters.
    const int stopsBefore = stream->stops;
    monitor->setWantsMusic([] { return false; });
    EXPECT_TRUE(monitor->sources().empty());
    EXPECT_EQ(monitor->selectedID(), std::nullopt);
    EXPECT_EQ(monitor->current(), std::nullopt);
    EXPECT_GT(stream->stops, stopsBefore);
}

TEST_F(NowPlayingMonitorMerge, APauseHoldsWithoutAskingWhetherMusicIsWanted)
{
    const int startsBefore = stream->starts;
    activity.pause(Pause::locked);
    // Read after the pause has begun, so that only the update below could raise the count.
    const int asked = wantsAsked;
    monitor->update();
    EXPECT_EQ(wantsAsked, asked);
    activity.resume(Pause::locked);
    EXPECT_GT(stream->starts, startsBefore);
}

TEST_F(NowPlayingMonitorMerge, ASelectionIsKeptWhileNothingNewStarts)
{
    report({ playerSource("a:1", false), playerSource("b:2", true) });
    monitor->select(std::string("a:1"));
    // b:2 was already playing in the first report. A new title is not a new start, so it does not
    // take the selection from a:1.
    report({ playerSource("a:1", false), playerSource("b:2", true, "Next song") });
    EXPECT_EQ(monitor->selectedID(), "a:1");
    EXPECT_EQ(monitor->current()->id(), "a:1");
}

TEST_F(NowPlayingMonitorMerge, ANewlyPlayingSourceTakesTheSelectionAndLeads)
{
    report({ playerSource("a:1", true), playerSource("b:2", false) });
    monitor->select(std::string("a:1"));
    // Gives b:2 a later start time than a:1, which puts it first in the list.
    advance(1);
    report({ playerSource("a:1", true), playerSource("b:2", true) });
    EXPECT_EQ(monitor->selectedID(), "b:2");
    EXPECT_EQ(idsOf(monitor->sources()), (Ids { "b:2", "a:1" }));
}

TEST_F(NowPlayingMonitorMerge, TheSystemsCurrentPlayerWinsWhenSeveralStartTogether)
{
    // All three share one start time, so that time cannot order them. The system's player goes
    // first and the others keep the reported order.
    report({ playerSource("a:1", true), playerSource("b:2", true), playerSource("c:3", true) }, "b:2");
    EXPECT_EQ(monitor->selectedID(), "b:2");
    EXPECT_EQ(idsOf(monitor->sources()), (Ids { "b:2", "a:1", "c:3" }));
}

TEST_F(NowPlayingMonitorMerge, WithoutTheSystemsPlayerTheLastStartedIsPicked)
{
    report({ playerSource("a:1", true), playerSource("b:2", true) });
    // With equal start times the list keeps its reported order, yet the selection goes to the last
    // of the new starters, so the selected source need not be first.
    EXPECT_EQ(monitor->selectedID(), "b:2");
    EXPECT_EQ(idsOf(monitor->sources()), (Ids { "a:1", "b:2" }));
}

// With no start times at all, the system's player still leads and is selected, even though it is
// paused.
TEST_F(NowPlayingMonitorMerge, NeverStartedSourcesKeepTheirOrderButTheSystemsPlayerLeads)
{
    report({ playerSource("a:1", false), playerSource("b:2", false), playerSource("c:3", false) }, "c:3");
    EXPECT_EQ(idsOf(monitor->sources()), (Ids { "c:3", "a:1", "b:2" }));
    EXPECT_EQ(monitor->selectedID(), "c:3");
}

TEST_F(NowPlayingMonitorMerge, SmallPositionDriftPublishesNothing)
{
    auto playing = playerSource("a:1", true);
    playing.duration = 200;
    playing.elapsed = 10;
    playing.stamp = clock().now();
    report({ playing });
    int emissions = 0;
    // The subscription has to stay in scope, and observing delivers the current list at once, so
    // the count begins at one.
    auto subscription = monitor->observeSources([&emissions](const auto &) { ++emissions; });
    advance(5);
    playing.elapsed = 16.5; // 1.5 s beyond what the rate predicts
    playing.stamp = clock().now();
    report({ playing });
    EXPECT_EQ(emissions, 1); // only the delivery of the current value
    // After 5 s the old copy predicts 15, and 16.5 is close enough to count as the same. The old
    // copy is kept with elapsed 10 and its old stamp, which still give the right position.
    EXPECT_EQ(monitor->sources().front().elapsed, 10);
}

TEST_F(NowPlayingMonitorMerge, SelectionFollowsTheListWhenItsSourceGoes)
{
    report({ playerSource("a:1", false), playerSource("b:2", false) });
    monitor->select(std::string("b:2"));
    // The selected b:2 is gone, so the selection moves to a source that is left; with an empty
    // list it becomes nullopt.
    report({ playerSource("a:1", false) });
    EXPECT_EQ(monitor->selectedID(), "a:1");
    report({});
    EXPECT_EQ(monitor->selectedID(), std::nullopt);
}

TEST_F(NowPlayingMonitorMerge, SteppingStopsAtTheEndsAndTaps)
{
    report({ playerSource("a:1", false), playerSource("b:2", false) });
    ASSERT_EQ(monitor->selectedID(), "a:1");
    // A number steps through the list, while a string selects by identifier. At either end the
    // step is held, not wrapped round.
    monitor->select(-1);
    EXPECT_EQ(monitor->selectedID(), "a:1");
    monitor->select(1);
    EXPECT_EQ(monitor->selectedID(), "b:2");
    // One tap in total for the two calls so far: the step that was held at the start and the one
    // that moved.
    EXPECT_EQ(hapticDevices->feedbacks, 1);
    monitor->select(1);
    EXPECT_EQ(monitor->selectedID(), "b:2");
}

TEST_F(NowPlayingMonitorMerge, StartTimesOfSourcesThatLeftAreForgotten)
{
    report({ playerSource("a:1", true), playerSource("b:2", true) });
    EXPECT_EQ(monitor->started().size(), 2u);
    // Dropping the entry keeps the map from growing, and a:1 would count as newly started if it
    // came back.
    report({ playerSource("b:2", true) });
    EXPECT_EQ(monitor->started().size(), 1u);
    EXPECT_TRUE(monitor->started().contains("b:2"));
}

// Starts without bridge input, so the scripted player is read and listed before each test begins.
class NowPlayingMonitorSystem : public NowPlayingMonitorTest
{
protected:
    void SetUp() override
    {
        backend->running = { "com.spotify.client" };
        backend->answers["com.spotify.client"] = "Track||Band||playing||1||100";
        monitor = makeMonitor(backend);
        monitor->setWantsMusic([] { return true; });
        // The scripted reading is finished by the loop, so the list is filled only after this.
        loop.runUntilIdle();
    }

    std::shared_ptr<FakeScriptedPlayers> backend = std::make_shared<FakeScriptedPlayers>();
    std::shared_ptr<NowPlayingMonitor> monitor;
};

TEST_F(NowPlayingMonitorSystem, TheStreamsSourceWinsOverAScriptedOneOfTheSameApplication)
{
    ASSERT_EQ(idsOf(monitor->sources()), (Ids { "com.spotify.client" }));
    NowPlayingSource system;
    // Shares its identifier with the scripted player, so the two must merge into one entry that
    // carries the stream's title.
    system.appID = "com.spotify.client";
    system.title = "From the stream";
    monitor->setSystemSource(system);
    monitor->publish();
    ASSERT_EQ(monitor->sources().size(), 1u);
    EXPECT_EQ(monitor->sources().front().title, "From the stream");
}

TEST_F(NowPlayingMonitorSystem, ScriptedSourcesAreLeftOutWhileABridgeRuns)
{
    // Proves that there is a scripted source to leave out; otherwise the check at the end would
    // show nothing.
    ASSERT_FALSE(monitor->scripted().empty());
    stream->bridgeInput = true;
    monitor->setBridgePlayers({ playerSource("a:1", false) }, std::nullopt);
    monitor->publish();
    EXPECT_EQ(idsOf(monitor->sources()), (Ids { "a:1" }));
}

} // namespace
} // namespace tarnwick::test
