/*
 * These tests check the shared timer list: reading and writing it as JSON, changing a single
 * timer, choosing what to show and when to wake next, and importing the timers of two older apps.
 * The helpers build timers around one fixed instant with predictable ids, so expected dates and
 * remainders can be written as plain numbers. Much of this works on SharedTimers values in memory.
 * The TimersStore tests go through the stored document instead, and the last one lets two forked
 * processes compete for the same due timer.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/SharedTimers.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;
using test::uuid;

namespace {

using Phase = SharedTimer::Phase;

const Date now = Date::fromReferenceSeconds(700'000'000);
const UUID widget = uuid("11111111-2222-3333-4444-555555555555");

// Puts n in the last byte, so numbered(1) is the id ending in 0001. Ids stay distinct for n from 0
// to 255.
UUID numbered(int n)
{
    UUID::Bytes bytes {};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

// Sets the creation date back so that the timer ends left seconds after now: running(1, 61) was
// created 539 seconds ago with a duration of 600. A left of zero or less gives a timer that is
// overdue but still in the running phase.
SharedTimer running(int n, double left, double duration = 600)
{
    auto timer = SharedTimer::make(
        duration, std::nullopt, now.adding(left - duration), std::nullopt, numbered(n));
    return timer;
}

// Pauses a 600-second timer once all but left seconds have passed, so paused(1, 30) was paused 570
// seconds after its creation. The creation date can be moved without changing the remainder, which
// the ordering and import tests use.
SharedTimer paused(int n, double left, Date createdAt = now)
{
    SharedTimer timer = SharedTimer::make(600, std::nullopt, createdAt, std::nullopt, numbered(n));
    timer.pause(createdAt.adding(600 - left));
    return timer;
}

// A one-minute timer that ended endedAgo seconds before now and was marked finished at that
// moment.
SharedTimer finished(int n, double endedAgo, std::optional<UUID> owner = std::nullopt)
{
    auto timer
        = SharedTimer::make(60, std::nullopt, now.adding(-endedAgo - 60), owner, numbered(n));
    timer.finish(now.adding(-endedAgo), "app");
    return timer;
}

SharedTimers read(const char *text)
{
    return SharedTimers::fromJSON(nlohmann::json::parse(text)).value();
}

TEST(TimersReading, InfersPhasesFillsDurationsAndDropsInvalidTimers)
{
    // The first timer has an unknown phase but a finish date, so it is read as finished and its
    // paused remainder is dropped. The second has only an end date and so counts as running,
    // created at 1000 - 60 = 940. The last has a remainder and so counts as paused, its duration
    // filled from initialDuration. The others fall out for a zero duration, a negative remainder
    // and a malformed id.
    const auto value = read(R"({"version":"x","timers":[
        {"id":"00000000-0000-0000-0000-000000000001","phase":"stopped","duration":60,
         "endDate":1000,"finishedAt":1000,"pausedRemaining":5},
        {"id":"00000000-0000-0000-0000-000000000002","endDate":1000,"duration":60},
        {"id":"00000000-0000-0000-0000-000000000003","duration":0,"phase":"running","endDate":1},
        {"id":"00000000-0000-0000-0000-000000000004","duration":9,"phase":"paused","pausedRemaining":-1},
        {"id":"bad","duration":9},
        {"id":"00000000-0000-0000-0000-000000000005","initialDuration":30,"pausedRemaining":4}],
        "imported":["a",1]})");
    // The version is a string in the input and is read as 1. The import list holds a number beside
    // its string and is dropped as a whole.
    EXPECT_EQ(value.version, 1);
    EXPECT_TRUE(value.imported.empty());
    ASSERT_EQ(value.timers.size(), 3u);
    EXPECT_EQ(value.timers[0].phase, Phase::finished);
    EXPECT_FALSE(value.timers[0].pausedRemaining);
    EXPECT_EQ(value.timers[1].phase, Phase::running);
    EXPECT_EQ(value.timers[1].createdAt, Date::fromReferenceSeconds(940));
    EXPECT_EQ(value.timers[2].phase, Phase::paused);
    EXPECT_EQ(value.timers[2].duration, 30);
}

TEST(TimersReading, RoundTripsEveryField)
{
    auto timer = finished(1, 5, widget);
    timer.label = "Tea";
    SharedTimers value;
    value.timers = { timer, paused(2, 30) };
    value.imported = { "app.hollowmarsh.jetty" };
    nlohmann::json json;
    value.toJSON(json);
    EXPECT_EQ(SharedTimers::fromJSON(json), value);
    EXPECT_EQ(json["timers"][0]["phase"], "finished");
}

struct ClockCase
{
    SharedTimer timer;
    Date at;
    std::string text;
};

class TimerClockText : public testing::TestWithParam<ClockCase>
{
};

TEST_P(TimerClockText, CountsDownAndThenUp)
{
    EXPECT_EQ(GetParam().timer.clockText(GetParam().at), GetParam().text);
}

// Time left is rounded up, so 3599.5 seconds read as a full hour, but 0.005 seconds already read
// as zero. Time past the end is rounded down: 42.3 becomes +0:42. The last row has more seconds
// than a 64-bit integer can hold, and its text must equal that of a capped count.
INSTANTIATE_TEST_SUITE_P(Texts, TimerClockText,
    testing::Values(ClockCase { running(1, 3599.5, 4000), now, "1:00:00" },
        ClockCase { running(1, 61), now, "1:01" }, ClockCase { running(1, 0.005), now, "0:00" },
        ClockCase { running(1, 59.995), now, "1:00" }, ClockCase { paused(1, 5), now, "0:05" },
        ClockCase { finished(1, 42.3), now, "+0:42" },
        ClockCase { running(1, 1e30, 1e30), now,
            SharedTimer::clockText(static_cast<std::int64_t>(9.2e18)) }));

TEST(TimerDue, IsDueWithinTheTickSlack)
{
    SharedTimers value;
    value.timers = { running(1, 0.005), running(2, 0.02) };
    // Five milliseconds before its end a timer already counts as due, twenty milliseconds before
    // it does not.
    EXPECT_EQ(value.claimFinished(now, "me"), std::vector<UUID> { numbered(1) });
    EXPECT_EQ(value.timers[0].ringer, "me");
    // The finish date is the moment of the claim, not the end date five milliseconds later.
    EXPECT_EQ(value.timers[0].finishedAt, now);
    EXPECT_EQ(value.timers[1].phase, Phase::running);
    // Timer 2 is past its end by now, but the empty set of ids lets none be claimed. The call
    // above passes no set and is not restricted.
    EXPECT_TRUE(value.claimFinished(now.adding(1), "me", std::set<UUID> {}).empty());
}

struct ChangeCase
{
    const char *name;
    SharedTimer timer;
    // Gets a copy of the row's timer and returns whether it changed anything, which is compared
    // with changed.
    std::function<bool(SharedTimer &)> change;
    bool changed;
    double duration;
    double remaining;
    Phase phase;
};

class TimerChanges : public testing::TestWithParam<ChangeCase>
{
};

TEST_P(TimerChanges, MoveTheRemainderAndTheDurationTogether)
{
    const auto &row = GetParam();
    auto timer = row.timer;
    EXPECT_EQ(row.change(timer), row.changed);
    EXPECT_DOUBLE_EQ(timer.duration, row.duration);
    // A running timer's remainder goes through date arithmetic, so it is compared within a
    // tolerance.
    EXPECT_NEAR(timer.remaining(now), row.remaining, 1e-6);
    EXPECT_EQ(timer.phase, row.phase);
    // A refused change must leave the whole timer as it was, including the fields the table does
    // not list.
    if (!row.changed) {
        EXPECT_EQ(timer, row.timer);
    }
}

// In addCapped, 60 more seconds would leave 3650, so the cap of 3600 lets in only 10 and the
// duration grows to 3610. Adding to a finished timer starts it afresh with just the added 300
// seconds. Taking is refused outright when too little would be left: 65 - 60 = 5 is under the
// floor of 10, and the timer keeps its 65. Otherwise duration and remainder shrink together, as in
// 600 to 540 and 100 to 40.
INSTANTIATE_TEST_SUITE_P(Changes, TimerChanges,
    testing::Values(
        ChangeCase { "addCapped", running(1, 3590, 3600),
            [](SharedTimer &t) { return t.add(60, now, 3600); }, true, 3610, 3600, Phase::running },
        ChangeCase { "addAtCap", running(1, 3600, 3600),
            [](SharedTimer &t) { return t.add(60, now, 3600); }, false, 3600, 3600,
            Phase::running },
        ChangeCase { "addToFinished", finished(1, 10),
            [](SharedTimer &t) { return t.add(300, now, 3600); }, true, 300, 300, Phase::running },
        ChangeCase { "addToPaused", paused(1, 30),
            [](SharedTimer &t) { return t.add(60, now, 3600); }, true, 660, 90, Phase::paused },
        ChangeCase { "addNothing", paused(1, 30),
            [](SharedTimer &t) { return t.add(0, now, 3600); }, false, 600, 30, Phase::paused },
        ChangeCase { "takeBelowFloor", paused(1, 65),
            [](SharedTimer &t) { return t.take(60, now, 10); }, false, 600, 65, Phase::paused },
        ChangeCase { "takeFromRunning", running(1, 100),
            [](SharedTimer &t) { return t.take(60, now, 10); }, true, 540, 40, Phase::running },
        ChangeCase { "takeFromFinished", finished(1, 1),
            [](SharedTimer &t) { return t.take(1, now, 0); }, false, 60, 0, Phase::finished },
        ChangeCase { "pause", running(1, 100), [](SharedTimer &t) { return t.pause(now); }, true,
            600, 100, Phase::paused },
        ChangeCase { "resume", paused(1, 30), [](SharedTimer &t) { return t.resume(now); }, true,
            600, 30, Phase::running },
        ChangeCase { "resumeRunning", running(1, 30), [](SharedTimer &t) { return t.resume(now); },
            false, 600, 30, Phase::running },
        ChangeCase { "restart", finished(1, 1), [](SharedTimer &t) { return t.restart(now); }, true,
            60, 60, Phase::running }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimersFinishedVisibility, HidesAfterAnHourAndRemovesOnlyUnownedOnes)
{
    SharedTimers value;
    value.timers = { finished(1, 3600), finished(2, 3600.5), finished(3, 3600.5, widget) };
    // A timer that finished exactly 3600 seconds ago still shows, while half a second more hides
    // it.
    EXPECT_EQ(value.shown(now).size(), 1u);
    // Only timer 2 goes. Timer 3 is just as old but belongs to a widget, so it stays in the list
    // although it is no longer shown.
    EXPECT_TRUE(value.clearUnownedOvertime(now));
    ASSERT_EQ(value.timers.size(), 2u);
    EXPECT_EQ(value.timers[1].ownerWidget, widget);
    // Nothing is left to remove, and the result says so.
    EXPECT_FALSE(value.clearUnownedOvertime(now));
}

TEST(TimersNextEvent, IsTheEndOrTheExpiryButNeverEarlierThanAsked)
{
    SharedTimers value;
    value.timers = { finished(1, 0) };
    // The expiry comes 3601 seconds after the finish, one second beyond the hour, because at 3600
    // seconds the timer is still shown.
    EXPECT_EQ(value.nextEvent(now.adding(1)), now.adding(3601));
    value.timers = { running(2, -5), paused(3, 10) };
    // The running timer ended five seconds ago, so the asked date is returned instead of one in
    // the past.
    EXPECT_EQ(value.nextEvent(now), now);
    value.timers = { paused(3, 10), finished(4, 0, widget) };
    // A paused timer has no end to wait for and an owned finished one does not expire, so there is
    // no next event.
    EXPECT_FALSE(value.nextEvent(now));
}

TEST(TimersStartUnowned, RespectsTheLimitUnlessReplacing)
{
    SharedTimers value;
    for (int n = 1; n <= 4; ++n)
        value.timers.push_back(running(n, 100));
    // Four running timers without an owner fill the limit, and the refused start leaves the list
    // alone.
    EXPECT_FALSE(value.startUnowned(60, std::nullopt, now, std::nullopt, 3600));
    EXPECT_EQ(value.timers.size(), 4u);
    // Replacing timer 2 makes room at the limit. The new timer goes to the end of the list, and
    // its 90.5 seconds become 91.
    const auto started = value.startUnowned(90.5, "x", now, numbered(2), 3600);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->duration, 91);
    EXPECT_FALSE(value.timer(numbered(2)));
    EXPECT_EQ(value.timers.back(), *started);
    value.remove(started->id);
    // The removal above brings the list down to three timers, so this start has room and its
    // result can be dereferenced. A duration of 0.4 becomes one second, not zero.
    EXPECT_EQ(value.startUnowned(0.4, std::nullopt, now, std::nullopt, 3600)->duration, 1);
}

TEST(TimersDisplayOrder, FinishedThenRunningBySoonestThenPausedNewestFirst)
{
    // Both paused timers have five seconds left, so only their creation dates decide: timer 5,
    // created half an hour ago, comes before timer 1, created an hour ago.
    const auto ordered = SharedTimers::mostUrgentFirst({ paused(1, 5, now.adding(-3600)),
        running(2, 300), finished(3, 1), running(4, 60), paused(5, 5, now.adding(-1800)) });
    std::vector<UUID> ids;
    for (const auto &timer : ordered)
        ids.push_back(timer.id);
    EXPECT_EQ(ids,
        (std::vector<UUID> { numbered(3), numbered(4), numbered(2), numbered(5), numbered(1) }));
}

TEST(TimersTimeline, ProjectsFinishesAndExpiries)
{
    SharedTimers value;
    value.timers = { running(1, 60) };
    const auto moments = ahead(value, now, now.adding(86400), 10);
    // The three moments are the present, the finish after 60 seconds and the expiry 3601 seconds
    // after that, which empties the list.
    ASSERT_EQ(moments.size(), 3u);
    EXPECT_EQ(moments[1].date, now.adding(60));
    // A finish that is only projected has been claimed by nobody, so its ringer stays empty.
    EXPECT_EQ(moments[1].value.timers[0].ringer, "");
    EXPECT_EQ(moments[2].date, now.adding(60 + 3601));
    EXPECT_TRUE(moments[2].value.timers.empty());
    // The last argument limits the moments, and the present takes the first place.
    EXPECT_EQ(ahead(value, now, now.adding(86400), 1).size(), 1u);
    value.timers = { paused(2, 5) };
    EXPECT_EQ(ahead(value, now, now.adding(86400), 10).size(), 1u);
}

TEST(TimersImport, TurnsJettyRunsIntoTimers)
{
    const JettyWidgetRecord record { widget, "timer", {} };
    // A whole second, so writing it into the JSON with std::to_string loses nothing.
    const auto ends = now.adding(100);
    const auto runningTimer = SharedTimers::jettyTimer(
        R"({"duration":300,"extra":60,"endsAt":)" + std::to_string(ends.referenceSeconds()) + "}",
        record, now);
    ASSERT_TRUE(runningTimer);
    EXPECT_EQ(runningTimer->phase, Phase::running);
    EXPECT_EQ(runningTimer->initialDuration, 300);
    // The extra minute counts towards the duration but not the initial one: 300 + 60 = 360. The
    // creation date is then worked back from the end.
    EXPECT_EQ(runningTimer->duration, 360);
    EXPECT_EQ(runningTimer->createdAt, ends.adding(-360));
    EXPECT_EQ(runningTimer->ownerWidget, widget);
    const auto ended = SharedTimers::jettyTimer(R"({"duration":300,"endsAt":1})", record, now);
    EXPECT_EQ(ended->phase, Phase::finished);
    // An end long past gives a finished timer dated to that end, not to the time of the import.
    EXPECT_EQ(ended->finishedAt, Date::fromReferenceSeconds(1));
    const auto pausedTimer = SharedTimers::jettyTimer(R"({"pausedLeft":90})", record, now);
    EXPECT_EQ(pausedTimer->pausedRemaining, 90);
    // Without a stored duration, 1500 seconds are assumed.
    EXPECT_EQ(pausedTimer->duration, 1500);
    EXPECT_EQ(pausedTimer->createdAt, now);
    EXPECT_EQ(SharedTimers::jettyTimer(R"({"duration":60,"finished":true})", record, now)->endDate,
        SharedJSON::distantPast);
    // Rejected are a run that says nothing, a zero duration, JSON that is not an object and text
    // that is not JSON.
    for (const char *run : { "{}", R"({"duration":0})", "[1]", "x" })
        EXPECT_FALSE(SharedTimers::jettyTimer(run, record, now)) << run;
    // The duration is the largest signed 64-bit integer, so adding the extra 5 as integers would
    // overflow. The run must still give a timer.
    EXPECT_TRUE(SharedTimers::jettyTimer(
        R"({"duration":9223372036854775807,"extra":5,"pausedLeft":3})", record, now));
}

TEST(TimersImport, MergesOldStorageOncePerApp)
{
    // The first entry has a usable run but its kind is written "Timer", and the second has the
    // right kind but no run, so neither is imported.
    const std::string widgets
        = R"([{"id":"11111111-2222-3333-4444-555555555555","kind":"Timer","options":{"run":"{\"pausedLeft\":9}"}},
        {"id":"11111111-2222-3333-4444-555555555555","kind":"timer","options":{}}])";
    EXPECT_TRUE(SharedTimers::merged(widgets, std::nullopt, now).empty());

    // The old storage is a bare array of timers. Each timer is therefore written as a list of its
    // own and its one object is taken out.
    nlohmann::json orrery = nlohmann::json::array();
    for (const auto &timer : { running(1, -7200), paused(2, 5, now.adding(-365 * 86400.0)) }) {
        SharedTimers single;
        single.timers = { timer };
        nlohmann::json json;
        single.toJSON(json);
        orrery.push_back(json["timers"][0]);
    }
    const auto merged = SharedTimers::merged(std::nullopt, orrery.dump(), now);
    // The running timer ended two hours ago and is dropped. The paused one is a year old and kept,
    // since it has not ended.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].id, numbered(2));

    SharedTimers value;
    value.importLegacy(SharedTimers::App::orrery, [&] { return merged; });
    // The app is already noted as imported, so this second import must add nothing.
    value.importLegacy(SharedTimers::App::orrery, [] { return std::vector { running(9, 5) }; });
    EXPECT_EQ(value.timers.size(), 1u);
    EXPECT_EQ(value.imported, std::vector<std::string> { "app.hollowmarsh.orrery" });
}

TEST(TimersImport, MergeKeepsTheNewestTimerOfEachWidget)
{
    auto older = SharedTimer::make(60, std::nullopt, now.adding(-3600), widget, numbered(1));
    auto newer = SharedTimer::make(60, std::nullopt, now, widget, numbered(2));
    SharedTimers value;
    value.timers = { older, running(3, 10) };
    // Timer 2 replaces timer 1, the older one of the same widget, and goes to the end. Timer 3 is
    // already in the list, so the incoming copy with 99 seconds is ignored and the 10 seconds
    // stay.
    value.merge({ newer, running(3, 99) });
    ASSERT_EQ(value.timers.size(), 2u);
    EXPECT_EQ(value.timers[1].id, numbered(2));
    EXPECT_EQ(value.timers[0].remaining(now), 10);
}

class TimersStore : public test::SharedStoreTest
{
};

TEST_F(TimersStore, OpeningForAnAppImportsItsDefaultsOnce)
{
    test::installJettyWidgets(
        R"([{"id":"11111111-2222-3333-4444-555555555555","kind":"timer","options":{"run":"{\"pausedLeft\":90}"}}])",
        UserDefaults::appDomain);
    const auto document = SharedTimers::openDocument(SharedTimers::App::jetty);
    ASSERT_EQ(document->value().timers.size(), 1u);
    EXPECT_EQ(document->revision(), 1);
    // Opening again must neither import nor write, so the revision stays at 1.
    EXPECT_EQ(SharedTimers::openDocument(SharedTimers::App::jetty)->revision(), 1);
}

// Two processes claim the same due timer through the locked update: exactly one rings.
TEST_F(TimersStore, ExactlyOneOfTwoRacingProcessesRings)
{
    {
        // The inner scope closes this document before the fork, and each child then opens its own.
        SharedDocument<SharedTimers> document(
            std::string(SharedTimers::documentName), SharedTimers {});
        document.update([](SharedTimers &value) { value.timers = { running(1, 0) }; });
    }
    // The document's file watch, a thread, ends on the loop's next turn: gone before the fork, it
    // cannot leave a child a lock held for good.
    loop.runUntilIdle();
    // Children wait on the go pipe and answer on the results pipe. Both pipes must exist before
    // the fork so that the children inherit them.
    int go[2];
    int results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (char ringer : { 'a', 'b' }) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte = 0;
            // Blocks until the parent writes. Each child takes one of the two bytes, so neither
            // begins before both have been forked.
            const bool started = ::read(go[0], &byte, 1) == 1;
            SharedDocument<SharedTimers> document(
                std::string(SharedTimers::documentName), SharedTimers {});
            std::size_t claimed = 0;
            // A claim that could not be written (the other process held the lock too long) is
            // only shown, and rings nowhere.
            const bool written = document.update([&](SharedTimers &value) {
                // Counted inside the update, on the value being written, so the loser finds the
                // timer already finished and claims none.
                claimed = value.claimFinished(now, std::string(1, ringer)).size();
            }) == SharedDocumentWrite::written;
            const char answer = started && written && claimed == 1 ? ringer : '-';
            // _exit ends the child without running the test program's exit handlers or the rest of
            // this test.
            _exit(::write(results[1], &answer, 1) == 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    std::string answers;
    for (const pid_t child : children) {
        char answer = 0;
        // Answers arrive in the order the children finish, which need not be the order of this
        // loop.
        ASSERT_EQ(::read(results[0], &answer, 1), 1);
        answers += answer;
        int status = 0;
        waitpid(child, &status, 0);
    }
    for (int fd : { go[0], go[1], results[0], results[1] })
        close(fd);
    // '-' sorts before the letters, so after sorting the loser's answer comes first whichever
    // child won.
    std::sort(answers.begin(), answers.end());
    ASSERT_EQ(answers[0], '-');
    ASSERT_NE(answers[1], '-');
    SharedDocument<SharedTimers> document(std::string(SharedTimers::documentName), SharedTimers {});
    // The stored ringer must be the process that reported the claim, not merely one of the two.
    EXPECT_EQ(document.value().timers[0].ringer, std::string(1, answers[1]));
}

} // namespace
