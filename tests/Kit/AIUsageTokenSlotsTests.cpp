/*
 * Checks how a TokenSlot turns file events into counting passes and hands the results to its host.
 * The fixture plays the host, and two loops take part: advance() moves the slot's virtual time,
 * while the counter's queue runs when finishPasses() tells it to. A test can thus hold a pass open
 * and send events, change the generation or turn the slot off before the result comes back. The
 * fakes write into the fixture's fields, as the slot owns both the counter and the watch.
 */
#include <TarnwickKit/AIUsage/AIUsageTokenSlots.h>

#include "Support/VirtualTime.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Changed = std::optional<std::set<std::string>>;

// Counts on a queue of its own loop, so a test decides when a pass runs.
class FakeCounter final : public AIUsageTokenCounter
{
public:
    // The list and the number are held by reference, so they must outlive the counter, which the
    // slot owns.
    FakeCounter(ManualLoop &loop, std::vector<Changed> &passes, int &forgets)
        : m_queue("counter", loop)
        , m_passes(passes)
        , m_forgets(forgets)
    {
    }
    Queue &queue() override { return m_queue; }
    std::vector<std::string> watchedPaths() const override { return { "/root" }; }
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override { return path.ends_with(".log"); }
    AIUsageTokenUse count(const Changed &changed, Date) override
    {
        m_passes.push_back(changed);
        AIUsageTokenUse use;
        // The pass number serves as the figure, so the values in applied tell which passes reached
        // the host.
        use.week = int64_t(m_passes.size());
        return use;
    }
    void forget() override { ++m_forgets; }

private:
    LoopQueue m_queue;
    std::vector<Changed> &m_passes;
    int &m_forgets;
};

class FakeWatch final : public AIUsageSlotWatch
{
public:
    explicit FakeWatch(bool &stopped) : m_stopped(stopped) { }
    void stop() override { m_stopped = true; }

private:
    bool &m_stopped;
};

class AIUsageTokenSlotsTest : public test::VirtualTimeTest, public TokenSlot::Host
{
protected:
    uint64_t generation() const override { return m_generation; }
    bool hasDemands() const override { return demands; }
    Date now() const override { return Date { 1.8e9 }; }
    void passStarted(AIUsageTool) override { ++started; }
    void passApplied(AIUsageTool, const AIUsageTokenUse &use) override { applied.push_back(use.week); }

    // Runs the counter's pending passes and hands their results back.
    void finishPasses()
    {
        counterLoop.runUntilIdle();
        advance(0);
    }
    void send(std::vector<std::string> paths, bool rescan = false)
    {
        // A failed assertion leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(handler);
        handler(AIUsageWatchEvent { std::move(paths), rescan });
    }

    ManualLoop counterLoop;
    std::vector<Changed> passes;
    int forgets = 0;
    uint64_t m_generation = 1;
    bool demands = true;
    int started = 0;
    std::vector<int64_t> applied;
    bool folderExists = true;
    int watchStarts = 0;
    bool watchStopped = false;
    std::function<void(const AIUsageWatchEvent &)> handler;
    // Declared last, so it is built after the fields it refers to and destroyed before them.
    std::shared_ptr<TokenSlot> slot = std::make_shared<TokenSlot>(AIUsageTool::gemini,
        std::make_unique<FakeCounter>(counterLoop, passes, forgets), *this,
        [this](const std::vector<std::string> &, double,
            std::function<void(const AIUsageWatchEvent &)> onEvent)
            -> std::unique_ptr<AIUsageSlotWatch> {
            ++watchStarts;
            // Returning null stands for a folder that can't be watched yet. The handler is kept on
            // success alone, so send() needs a watch that has started.
            if (!folderExists)
                return nullptr;
            handler = std::move(onEvent);
            return std::make_unique<FakeWatch>(watchStopped);
        });
};

} // namespace

TEST_F(AIUsageTokenSlotsTest, FirstPassCountsEverythingAndGatheredEventsMakeOnePass)
{
    slot->setActive(true);
    advance(0);
    finishPasses();
    ASSERT_EQ(passes.size(), 1u);
    // No value means count everything, which differs from an empty set of changed paths.
    EXPECT_EQ(passes[0], std::nullopt);
    EXPECT_EQ(applied, std::vector<int64_t> { 1 });

    std::set<std::string> expected;
    // Ten events 0.04 seconds apart span 0.4 seconds and must end in one pass holding the ten .log
    // paths. The .txt path sent along with them is refused by accepts() and must not show up.
    for (int i = 0; i < 10; ++i) {
        const auto path = "/root/" + std::to_string(i) + ".log";
        send({ path, "/root/ignored.txt" });
        expected.insert(path);
        advance(0.04);
    }
    advance(0.5);
    finishPasses();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[1], expected);

    // An event with nothing but refused paths must not cost a pass at all.
    send({ "/root/ignored.txt" });
    advance(1);
    finishPasses();
    EXPECT_EQ(passes.size(), 2u);
}

TEST_F(AIUsageTokenSlotsTest, EventsDuringAPassCostOneMorePass)
{
    slot->setActive(true);
    // Starts the first pass, which stays open because the counter's loop has not run yet.
    advance(0);
    send({ "/root/a.log" });
    advance(0.5);
    send({ "/root/b.log" });
    advance(0.5);
    finishPasses();
    // Both waits of half a second are over, yet no second pass was queued behind the open one; it
    // would have run here too.
    ASSERT_EQ(passes.size(), 1u);
    advance(0);
    finishPasses();
    ASSERT_EQ(passes.size(), 2u);
    // The paths gathered while the pass was open are joined into one set, so two events cost one
    // pass.
    EXPECT_EQ(passes[1], (std::set<std::string> { "/root/a.log", "/root/b.log" }));
    EXPECT_EQ(started, 2);
}

TEST_F(AIUsageTokenSlotsTest, RescanMakesTheNextPassCountEverything)
{
    slot->setActive(true);
    advance(0);
    finishPasses();
    send({ "/root/a.log" });
    // A rescan names no paths, so the a.log gathered before it is no longer enough and the next
    // pass gets no set.
    send({}, true);
    advance(0.5);
    finishPasses();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[1], std::nullopt);
}

TEST_F(AIUsageTokenSlotsTest, ResultsOfAnOlderGenerationOrWithoutDemandsAreDropped)
{
    slot->setActive(true);
    advance(0);
    // The first pass was started under generation 1 and is still open. Its result must not bring
    // back figures from before the reset.
    m_generation = 2;
    slot->reset();
    finishPasses();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(forgets, 1);
    EXPECT_FALSE(slot->use());

    // The generation now stays the same, so a result held back here is held back for want of
    // demands alone.
    demands = false;
    send({ "/root/a.log" });
    advance(0.5);
    finishPasses();
    EXPECT_TRUE(applied.empty());
}

TEST_F(AIUsageTokenSlotsTest, TurningOffKeepsFiguresAndStopsWork)
{
    slot->setActive(true);
    advance(0);
    finishPasses();
    send({ "/root/a.log" });
    // Comes before the gathering time is over, so the pending a.log must not lead to a pass.
    slot->setActive(false);
    advance(1);
    finishPasses();
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_TRUE(watchStopped);
    // The figures of the first pass stay available while the slot is off.
    ASSERT_TRUE(slot->use());
    EXPECT_EQ(slot->use()->week, 1);
}

TEST_F(AIUsageTokenSlotsTest, WatchThatCouldNotStartIsTriedAgainOnEachPass)
{
    folderExists = false;
    slot->setActive(true);
    advance(0);
    finishPasses();
    EXPECT_FALSE(slot->isWatching());
    EXPECT_EQ(passes.size(), 1u);
    folderExists = true;
    slot->scheduleCount(0);
    // The counter's loop is not run here: the watch is up as soon as the pass starts, before
    // anything is counted.
    advance(0);
    EXPECT_TRUE(slot->isWatching());
    // Two tries fail while the folder is missing, on turning on and with the first pass, and the
    // second pass makes the third, which succeeds.
    EXPECT_EQ(watchStarts, 3);
}
