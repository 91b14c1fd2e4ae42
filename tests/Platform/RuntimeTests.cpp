/*
 * Exercises the pieces that timed and cross-thread work rests on: queues, loops, timers, paused
 * writes and published values. Fixtures derived from VirtualTimeTest move a virtual clock with
 * advance(), so delays cost no real time, while the SerialQueue and unbinding tests use real
 * threads and wait on promises. Work goes from a queue to its loop or thread, and the tests follow
 * it to one of three ends: run, cancelled, or freed without running. The last tests leave queues
 * aside and check when subscribers are called and when they stop.
 */
#include <Support/VirtualTime.h>

#include <TarnwickPlatform/Runtime/PausedWrite.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/ThreadLoop.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tarnwick;
using testing::ElementsAre;

namespace {

class QueueTest : public test::VirtualTimeTest
{
};

TEST_F(QueueTest, RunsWorkInTimeOrderThenInTheOrderItWasSent)
{
    std::vector<std::string> order;
    // The items are sent out of due order, so a plain first-in queue would give late, first at 1,
    // second at 1, now.
    Queue::main().asyncAfter(2, [&] { order.push_back("late"); });
    Queue::main().asyncAfter(1, [&] { order.push_back("first at 1"); });
    Queue::main().asyncAfter(1, [&] { order.push_back("second at 1"); });
    Queue::main().async([&] { order.push_back("now"); });

    advance(1.5);
    EXPECT_THAT(order, ElementsAre("now", "first at 1", "second at 1"));
    // 1.5 + 0.5 lands exactly on 2, and an item due at the very end of an advance still runs in
    // it.
    advance(0.5);
    EXPECT_THAT(order, ElementsAre("now", "first at 1", "second at 1", "late"));
}

TEST_F(QueueTest, ClockStandsAtEachItemsDueTimeWhileItRuns)
{
    const Date start = clock().now();
    std::vector<double> seen;
    Queue::main().asyncAfter(0.25, [&] {
        seen.push_back(clock().now().secondsSince(start));
        // The inner delay counts from the outer item's due time and not from the end of the
        // advance: 0.25 + 0.5 = 0.75. These values are exact in binary, so plain equality is
        // enough below.
        Queue::main().asyncAfter(0.5, [&] { seen.push_back(clock().now().secondsSince(start)); });
    });
    advance(10);
    EXPECT_THAT(seen, ElementsAre(0.25, 0.75));
    EXPECT_DOUBLE_EQ(clock().now().secondsSince(start), 10);
}

TEST_F(QueueTest, CancelledWorkNeverRuns)
{
    int runs = 0;
    auto item = Queue::main().asyncAfter(1, [&] { ++runs; });
    item->cancel();
    advance(5);
    EXPECT_EQ(runs, 0);
}

TEST_F(QueueTest, WorkSentFromWorkRunsInTheSameAdvanceWhenDue)
{
    int depth = 0;
    // The outer work sends the inner one and then sets depth to 1. If the inner ran at once inside
    // async(), that 1 would overwrite its 2. Ending at 2 shows that it ran after the outer work
    // returned, yet within the same runUntilIdle().
    Queue::main().async([&] { Queue::main().async([&] { depth = 2; }); depth = 1; });
    loop.runUntilIdle();
    EXPECT_EQ(depth, 2);
}

TEST_F(QueueTest, LoopQueueRunsBackgroundWorkInVirtualTime)
{
    LoopQueue background("app.hollowmarsh.test.background", loop);
    bool ran = false;
    background.asyncAfter(3, [&] { ran = true; });
    advance(2.9);
    EXPECT_FALSE(ran);
    advance(0.1);
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("app.hollowmarsh.test.serial");
    std::vector<int> order;
    std::promise<std::thread::id> ranOn;
    for (int i = 0; i < 100; ++i)
        queue.async([&order, i] { order.push_back(i); });
    // Being the last item in a first-in queue, this one also marks the end. Once its promise is
    // set the hundred pushes before it are done, and waiting on the future lets this thread read
    // order without a lock.
    queue.async([&] { ranOn.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DestroyingItFinishesWorkAlreadyDueAndDropsLaterWork)
{
    int due = 0;
    bool later = false;
    {
        SerialQueue queue("app.hollowmarsh.test.serial");
        // Due in an hour, so the destructor has to drop it; waiting for it would hold up the test
        // for that long.
        queue.asyncAfter(3600, [&] { later = true; });
        // Leaving the block runs the queue's destructor, which must not return before these ten
        // have run. That is why due can be a plain int read afterwards.
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++due; });
    }
    EXPECT_EQ(due, 10);
    EXPECT_FALSE(later);
}

TEST(SerialQueue, HoldsNoThreadUntilWorkComes)
{
    SerialQueue queue("app.hollowmarsh.test.serial");
    EXPECT_FALSE(queue.hasThread());
    std::promise<void> ran;
    queue.async([&] { ran.set_value(); });
    ran.get_future().get();
}

// With no idle lifetime the thread ends as soon as the queue is empty, so work keeps arriving
// while the previous thread is leaving: nothing may be lost or reordered.
TEST(SerialQueue, WorkAfterTheThreadHasGoneRunsInOrder)
{
    SerialQueue queue("app.hollowmarsh.test.serial", 0);
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        std::promise<void> ran;
        queue.async([&order, &ran, i] {
            order.push_back(i);
            ran.set_value();
        });
        // Waiting here lets the queue run dry in each round, so the next async() may meet a thread
        // that is still leaving or one that has already gone.
        ran.get_future().get();
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DelayedWorkKeepsTheThreadUntilItRuns)
{
    SerialQueue queue("app.hollowmarsh.test.serial", 0);
    std::promise<void> ran;
    queue.asyncAfter(0.05, [&] { ran.set_value(); });
    // An item waiting 50 ms ahead counts as work, so even an idle lifetime of 0 must not end the
    // thread yet.
    EXPECT_TRUE(queue.hasThread());
    ran.get_future().get();
}

// Counts how often the work capturing it ran and how often that work was freed. Freeing the
// first one sends another piece of work to the same queue, as a capture's destructor may.
struct Tally
{
    // Atomic, because work may run or be freed on a loop's or a queue's own thread while the
    // test's thread holds the tally.
    std::atomic<int> ran { 0 };
    std::atomic<int> freed { 0 };
};

class Counted
{
public:
    Counted(Tally &tally, Queue *sendOnFree) : m_tally(tally), m_sendOnFree(sendOnFree) { }
    ~Counted()
    {
        // Counts first, then sends the follow-up. The follow-up gets nullptr as its own
        // sendOnFree, so the chain ends after one more piece, and its 3600 s delay keeps it from
        // running. This can happen while the queue or loop is being torn down, so a send at that
        // moment must neither hang nor leak.
        ++m_tally.freed;
        if (m_sendOnFree)
            send(*m_sendOnFree, m_tally, nullptr, 3600);
    }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

    static void send(Queue &queue, Tally &tally, Queue *sendOnFree, double delaySeconds)
    {
        // The shared pointer lets the work be copied while there is still one Counted. Copies of
        // the lambda share it, so freed goes up once, when the last copy goes.
        auto counted = std::make_shared<Counted>(tally, sendOnFree);
        auto work = [counted] { ++counted->m_tally.ran; };
        if (delaySeconds > 0)
            queue.asyncAfter(delaySeconds, work);
        else
            queue.async(work);
    }

private:
    Tally &m_tally;
    Queue *m_sendOnFree;
};

// Sends work due now (unless the queue runs that at once) and work due in an hour; the first
// sends one more when freed. Three pieces in all.
void sendUnrunWork(Queue &queue, Tally &tally, bool dueNowRuns = false)
{
    // With dueNowRuns the first piece is sent with 7200 s instead of 0, so a queue that has a
    // running thread leaves it unrun as well and ran can be expected to stay 0 in each case.
    Counted::send(queue, tally, &queue, dueNowRuns ? 7200 : 0);
    Counted::send(queue, tally, nullptr, 3600);
}

TEST(UnrunWork, IsFreedWithoutRunningWhenItsQueueOrLoopEnds)
{
    const std::string label = "app.hollowmarsh.test.unrun";
    const std::vector<std::pair<std::string, std::function<void(Tally &)>>> cases = {
        { "main queue, its loop unbound then destroyed",
            [](Tally &tally) {
                ManualLoop loop;
                MainLoopBinding binding(loop);
                sendUnrunWork(Queue::main(), tally);
            } },
        { "a queue on a manual loop that is destroyed",
            [&](Tally &tally) {
                auto loop = std::make_unique<ManualLoop>();
                LoopQueue queue(label, *loop);
                sendUnrunWork(queue, tally);
                // The loop goes while the queue that points to it still exists, so the follow-up
                // sent by the first piece's destructor goes through a queue whose loop is ending.
                loop.reset();
            } },
        { "a thread loop never run",
            [&](Tally &tally) {
                auto loop = std::make_unique<ThreadLoop>();
                LoopQueue queue(label, *loop);
                sendUnrunWork(queue, tally);
                loop.reset();
            } },
        { "a thread loop stopped",
            [&](Tally &tally) {
                ThreadLoop loop;
                LoopQueue queue(label, loop);
                std::thread runner([&] { loop.run(); });
                sendUnrunWork(queue, tally, true);
                // The runner may not have reached run() yet. A stop that comes first must still
                // count, or join() would never return.
                loop.stop();
                runner.join();
            } },
        { "a serial queue destroyed",
            [&](Tally &tally) {
                SerialQueue queue(label);
                sendUnrunWork(queue, tally, true);
            } },
    };
    for (const auto &[name, sendAndEnd] : cases) {
        SCOPED_TRACE(name);
        Tally tally;
        sendAndEnd(tally);
        // Checked after sendAndEnd has returned, when the case's own queue and loop are gone. The
        // three freeings are the two pieces sent plus the follow-up; a leaked piece would give
        // fewer.
        EXPECT_EQ(tally.ran.load(), 0);
        EXPECT_EQ(tally.freed.load(), 3);
    }
}

// A main loop whose post stops at a gate until the test opens it, so that another thread's send
// can be held halfway; it notes whether its binding was gone by the time the post ended.
class GatedLoop final : public EventLoop
{
public:
    void post(WorkItemHandle item, double) override
    {
        // Signals before it waits, so the test knows that the sender is inside post() when it
        // starts to unbind. A promise can be set once, so this loop takes a single post. The wait
        // is capped at 10 s so that a gate left shut cannot hang the test for good.
        m_entered.set_value();
        m_gate.wait_for(std::chrono::seconds(10));
        // Read after the gate opens and before the post returns: true here means that the
        // unbinding ended while this send was still in progress.
        unboundDuringPost = unbound.load();
        m_held.push_back(std::move(item));
    }

    bool waitForPost()
    {
        const auto waited = m_entered.get_future().wait_for(std::chrono::seconds(10));
        return waited == std::future_status::ready;
    }
    void open() { m_opened.set_value(); }

    std::atomic<bool> unbound { false };
    std::atomic<bool> unboundDuringPost { false };

private:
    std::promise<void> m_entered;
    std::promise<void> m_opened;
    // Must stay below m_opened: members are initialised in order of declaration, and this one
    // takes its future from that promise.
    std::shared_future<void> m_gate { m_opened.get_future() };
    std::vector<WorkItemHandle> m_held;
};

// The folder watch's thread sends to the main queue while the main thread unbinds its loop and
// then destroys it: the unbinding waits for that send, so the work never lands in a dead loop.
TEST(UnrunWork, UnbindingTheMainLoopWaitsForASendInProgress)
{
    GatedLoop loop;
    auto binding = std::make_unique<MainLoopBinding>(loop);
    std::thread sender([] { Queue::main().async([] { }); });
    ASSERT_TRUE(loop.waitForPost()) << "the send never reached the loop in 10 s";
    std::thread unbinder([&] {
        // The flag is set after reset() returns, so it turns true once the binding is fully undone
        // and not when the undoing starts.
        binding.reset();
        loop.unbound = true;
    });
    // Unbinding must not end while the send is held; it gets 200 ms to show that it would.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // When unbinding waits as it must, this runs for the full 200 ms. It ends early if unbinding
    // finishes too soon, which the held post then records in unboundDuringPost.
    while (!loop.unbound && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The gate has to open before the joins. The sender stands at it and the unbinder waits for
    // the sender, so joining first would stall until the 10 s cap.
    loop.open();
    sender.join();
    unbinder.join();
    EXPECT_FALSE(loop.unboundDuringPost);
    EXPECT_TRUE(loop.unbound);
}

class TimerTest : public test::VirtualTimeTest
{
};

TEST_F(TimerTest, FiresEveryIntervalStartingOneIntervalAfterItIsMade)
{
    std::vector<double> ticks;
    const Date start = clock().now();
    RepeatingTimer timer(2, 0.4, [&] { ticks.push_back(clock().now().secondsSince(start)); });
    EXPECT_DOUBLE_EQ(timer.tolerance(), 0.4);
    advance(1.9);
    EXPECT_TRUE(ticks.empty());
    // 1.9 + 5 = 6.9, which takes in the ticks at 2, 4 and 6 but not the one at 8.
    advance(5);
    EXPECT_THAT(ticks, ElementsAre(2, 4, 6));
}

TEST_F(TimerTest, InvalidateAndDestructionStopTheTicks)
{
    int ticks = 0;
    auto timer = std::make_unique<RepeatingTimer>(1, 0, [&] { ++ticks; });
    advance(2);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    advance(5);
    EXPECT_EQ(ticks, 2);

    // The first timer left ticks at 2. This one adds a single tick after its own first second and
    // is then destroyed, so the total stays at 3.
    auto second = std::make_unique<RepeatingTimer>(1, 0, [&] { ++ticks; });
    advance(1);
    second.reset();
    advance(5);
    EXPECT_EQ(ticks, 3);
}

TEST_F(TimerTest, AnActionCanInvalidateItsOwnTimer)
{
    int ticks = 0;
    // Declared empty first, so that the action can capture the pointer by reference and find the
    // timer in it by the time a tick comes.
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(1, 0, [&] {
        if (++ticks == 3)
            timer->invalidate();
    });
    advance(10);
    EXPECT_EQ(ticks, 3);
    // The timer must not queue a further tick after its own action has invalidated it.
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// A burst is one write after its pause; steady changes, which never pause, are still written
// within the longest wait of the first one not written, and again after that.
TEST_F(TimerTest, APausedWriteWaitsForAPauseButNeverPastTheLongestWait)
{
    std::vector<double> writes;
    // 0.6 s is the pause after which a write goes out; the last argument, 1 s, is the longest that
    // a change may wait.
    auto paused = std::make_unique<PausedWrite>(0.6, [&] { writes.push_back(loop.elapsed()); }, 1);
    paused->changed();
    advance(0.3);
    paused->changed();
    advance(2);
    // Changes came at 0 and 0.3. The second one restarts the pause, so the write falls at 0.3 +
    // 0.6 = 0.9, still within 1 s of the first change.
    EXPECT_THAT(writes, ElementsAre(testing::DoubleNear(0.9, 1e-9)));

    writes.clear();
    std::vector<double> changes;
    // 33 changes 0.15 s apart leave no gap of 0.6 s, so while they last it is the longest wait
    // that must bring the writes. The advance(1) after the loop gives the last change time for its
    // own.
    for (int change = 0; change < 33; ++change) {
        changes.push_back(loop.elapsed());
        paused->changed();
        advance(0.15);
    }
    advance(1);
    for (const double change : changes) {
        // The first write later than a change is the one taken to carry it. The 1e-9 allowed below
        // absorbs the rounding from adding 0.15 again and again.
        const auto written = std::ranges::find_if(
            writes, [&](double at) { return at > change; });
        ASSERT_NE(written, writes.end()) << "the change at " << change << " s was never written";
        EXPECT_LE(*written - change, 1 + 1e-9) << "the change at " << change << " s";
    }

    // A change is waiting when the owner goes; destruction drops it and does not write it at the
    // last moment.
    paused->changed();
    paused.reset();
    const auto count = writes.size();
    advance(5);
    EXPECT_EQ(writes.size(), count) << "a write ran after its owner went";
}

TEST(Published, SetAlwaysPublishesAndSetIfChangedSkipsAnEqualValue)
{
    Published<int> value(1);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](const int &v) { seen.push_back(v); });

    value.set(1);
    EXPECT_FALSE(value.setIfChanged(1));
    EXPECT_TRUE(value.setIfChanged(2));
    // A single 1 is seen, from set(1): subscribing does not replay the current value, and
    // setIfChanged(1) sends nothing.
    EXPECT_THAT(seen, ElementsAre(1, 2));
    EXPECT_EQ(value.value(), 2);
}

TEST(Published, SubscribersSeeTheNewValueInPlaceAndStopWhenTheirSubscriptionGoes)
{
    Published<std::string> value;
    std::vector<std::string> seen;
    {
        auto subscription = value.subscribe([&](const std::string &v) {
            // The stored value is replaced before subscribers are called, so a handler may read it
            // through value() as well as from its argument.
            EXPECT_EQ(value.value(), v);
            seen.push_back(v);
        });
        value.set("a");
    }
    value.set("b");
    EXPECT_THAT(seen, ElementsAre("a"));
    EXPECT_EQ(value.subscriberCount(), 0u);
}

TEST(Signal, AHandlerCancelledDuringAnEmitIsNotCalledAndOneAddedWaitsForTheNext)
{
    Signal<int> signal;
    std::vector<std::string> calls;
    Subscription second;
    Subscription added;
    auto first = signal.subscribe([&](const int &) {
        calls.push_back("first");
        second.cancel();
        if (!added.isActive())
            added = signal.subscribe([&](const int &) { calls.push_back("added"); });
    });
    second = signal.subscribe([&](const int &) { calls.push_back("second"); });

    // The first handler cancels the second before its turn and adds one that this emit must not
    // reach. In the next emit isActive() keeps it from being added again, which gives first,
    // first, added.
    signal.emit(1);
    EXPECT_THAT(calls, ElementsAre("first"));
    signal.emit(2);
    EXPECT_THAT(calls, ElementsAre("first", "first", "added"));
}

TEST(SubscriptionSet, ClearingItCancelsEverySubscription)
{
    Published<int> value;
    int calls = 0;
    SubscriptionSet set;
    set.insert(value.subscribe([&](const int &) { ++calls; }));
    set.insert(value.subscribe([&](const int &) { ++calls; }));
    value.set(1);
    set.clear();
    value.set(2);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(set.empty());
}

} // namespace
