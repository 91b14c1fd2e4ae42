/*
 * Drives the usage engine in virtual time and checks when it reads limits, counts tokens, asks
 * Codex and publishes. The fixture swaps counters, slot watches and the Codex ask for fakes, while
 * account files and tool folders are real ones in the test home. Two loops stand for the main
 * queue and the background: running one without the other freezes the engine halfway through a
 * read. Tests install tools, call make, set a demand and let settle carry results back and forth
 * before they look at the snapshot or the call counts.
 */
#include <Kit/AIUsageFixtureFiles.h>
#include <Platform/KernelEventWait.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/AIUsage/AIUsageEngine.h>
#include <TarnwickKit/AIUsage/ClaudeAccount.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnwick;
using Tokens = AIUsageEngine::Demand::Tokens;
using testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

using Changed = std::optional<std::set<std::string>>;

// What the fake counters of one test did, per tool.
struct CounterLog
{
    // One entry per pass, holding the changed paths the counter was given; nullopt stands for a
    // pass over everything.
    std::map<AIUsageTool, std::vector<Changed>> passes;
    std::map<AIUsageTool, int> forgets;
};

// Counts on the test's work loop; each pass's week total is its number.
class FakeCounter final : public AIUsageTokenCounter
{
public:
    // The queue runs on the loop handed in, so a pass happens only when the test runs that loop.
    FakeCounter(AIUsageTool tool, ManualLoop &loop, CounterLog &log)
        : m_tool(tool)
        , m_queue("counter", loop)
        , m_log(log)
    {
    }
    Queue &queue() override { return m_queue; }
    std::vector<std::string> watchedPaths() const override
    {
        // Gives "/counted/gemini" for Gemini, the key under which a test finds the slot's handler.
        return { "/counted/" + std::string(AIUsageTools::id(m_tool)) };
    }
    double latency() const override { return standardLatency; }
    bool accepts(const std::string &path) const override { return path.ends_with(".jsonl"); }
    AIUsageTokenUse count(const Changed &changed, Date) override
    {
        // The pass is logged before its number is taken, so the first pass gives a week total of 1
        // and the second 2. The log outlives the counter, and forget doesn't restart the numbers.
        auto &passes = m_log.passes[m_tool];
        passes.push_back(changed);
        AIUsageTokenUse use;
        use.week = int64_t(passes.size());
        return use;
    }
    void forget() override { ++m_log.forgets[m_tool]; }

private:
    AIUsageTool m_tool;
    LoopQueue m_queue;
    CounterLog &m_log;
};

AIUsageLimit usedLimit(double used)
{
    AIUsageLimit limit;
    limit.used = used;
    return limit;
}

// Watches nothing; tests fire changes by calling the handler kept in slotHandlers.
class FakeSlotWatch final : public AIUsageSlotWatch
{
public:
    void stop() override { }
};

// A Claude account file whose cached usage names the given windows (reset times as seconds).
std::string accountFile(std::vector<std::pair<int64_t, double>> windows)
{
    nlohmann::json limits = nlohmann::json::array();
    nlohmann::json utilization = nlohmann::json::object();
    for (const auto &[minutes, resetsAt] : windows) {
        // Any window other than the session becomes the seven-day one. Leaving a window out of the
        // argument leaves its limit unknown to the engine.
        const auto key = minutes == AIUsageLimit::sessionMinutes ? "five_hour" : "seven_day";
        utilization[key] = { { "utilization", 40 }, { "resets_at", resetsAt } };
    }
    nlohmann::json account = { { "oauthAccount", { { "organizationType", "claude_max" } } },
        { "cachedUsageUtilization", { { "fetchedAtMs", 1.8e12 }, { "utilization", utilization } } } };
    return account.dump();
}

class AIUsageEngineTest : public test::VirtualTimeTest
{
protected:
    static constexpr Date start = ManualLoop::defaultStart;

    // Builds the engine last, after the tests have put their files in place. Calling it again
    // replaces the engine, which lets one test run through several cases.
    void make(std::vector<AIUsageTool> tools = { AIUsageTool::claude, AIUsageTool::codex,
                  AIUsageTool::gemini })
    {
        AIUsageEngine::Environment environment;
        environment.activity = &activity;
        environment.clock = &clock();
        environment.readerQueue = std::make_unique<LoopQueue>("reader", work);
        // Codex gets no counter, so its tokens are never counted in these tests.
        environment.makeCounter = [this](AIUsageTool tool) -> std::unique_ptr<AIUsageTokenCounter> {
            if (tool == AIUsageTool::codex)
                return nullptr;
            return std::make_unique<FakeCounter>(tool, work, counters);
        };
        environment.startWatch = [this](const std::vector<std::string> &paths, double,
                                     std::function<void(const AIUsageWatchEvent &)> handler)
            -> std::unique_ptr<AIUsageSlotWatch> {
            // Kept under the first watched path, so a later engine's handler for the same tool
            // replaces the earlier one.
            slotHandlers[paths.front()] = std::move(handler);
            return std::make_unique<FakeSlotWatch>();
        };
        // Read when the engine asks, not when it is made, so the member can be set at any time
        // before that.
        environment.codexPath = [this] { return codexExecutable; };
        environment.askAppServer = [this](const fs::path &, std::string_view name, std::string_view title) {
            asks.emplace_back(name, title);
            return codexAnswer;
        };
        // Puts the ask on the background loop, so it too waits until the test runs that loop.
        environment.runInBackground = [this](std::function<void()> job) {
            LoopQueue("ask", work).async(std::move(job));
        };
        engine = AIUsageEngine::make({ std::move(tools), "tarnwick-bar", "Tarnwick Pennant" },
            std::move(environment));
        // Subscribing delivers the current snapshot at once, so publications already stands at 1
        // when make returns.
        published = engine->subscribeToSnapshot([this](const AIUsageSnapshot &) { ++publications; });
    }

    // Runs the main queue and the background work until neither has anything due.
    void settle()
    {
        // Work on one loop may post to the other, so they take turns for a fixed number of rounds,
        // and the main loop goes last to apply what the background left. No virtual time is added
        // here; timers further ahead need advance.
        for (int round = 0; round < 8; ++round) {
            loop.runUntilIdle();
            work.runUntilIdle();
        }
        loop.runUntilIdle();
    }

    // Demands are kept per client name, so tests of combined demands must pass different names.
    void demand(Tokens tokens, bool asksCodex = false, const std::string &client = "bar")
    {
        engine->setDemand(AIUsageEngine::Demand { tokens, asksCodex }, client);
    }

    bool isActive(AIUsageTool tool) const { return engine->slot(tool)->isActive(); }
    // Looking up a tool that never counted adds an empty entry and gives 0.
    std::size_t passCount(AIUsageTool tool) { return counters.passes[tool].size(); }

    // The folder alone is enough for the engine to take the tool as installed.
    void installGemini() { fs::create_directories(test::testHome() / ".gemini" / "tmp"); }
    void installCodex() { fs::create_directories(test::testHome() / ".codex" / "sessions"); }
    void writeClaudeAccount(std::vector<std::pair<int64_t, double>> windows)
    {
        test::writeFile(AIUsageClaudeConfig::accountFile(), accountFile(std::move(windows)));
    }
    // Claude installed with both limits known: the session ends in ten minutes, the week in three days.
    void installClaudeWithLimits()
    {
        writeClaudeAccount({ { AIUsageLimit::sessionMinutes, start.secondsSince1970 + 600 },
            { AIUsageLimit::weekMinutes, start.secondsSince1970 + 3 * 86400 } });
    }

    // The engine uses the activity, the work loop and the counter log by pointer or reference.
    // They are declared before it and so destroyed after it.
    TarnwickActivity activity { nullptr };
    ManualLoop work;
    CounterLog counters;
    std::map<std::string, std::function<void(const AIUsageWatchEvent &)>> slotHandlers;
    std::optional<fs::path> codexExecutable;
    std::optional<AIUsageReport> codexAnswer;
    std::vector<std::pair<std::string, std::string>> asks;
    std::shared_ptr<AIUsageEngine> engine;
    Subscription published;
    int publications = 0;
};

// Follows one demand from nothing read to a full snapshot. Claude's two limits are known, so only
// Gemini, which has none, is counted. The four publications are the one on subscribing and the
// three named further down.
TEST_F(AIUsageEngineTest, ADemandGivesAFirstSnapshotAndCountsTheToolsWithoutLimits)
{
    installClaudeWithLimits();
    installGemini();
    make();
    EXPECT_EQ(publications, 1) << "a new subscriber gets the current value";
    EXPECT_FALSE(engine->isWatching());
    settle();
    EXPECT_EQ(engine->counts().limitReads, 0) << "nothing is read before a demand";

    demand(Tokens::whenLimitsUnknown);
    EXPECT_TRUE(engine->isWatching());
    // The demand starts the watches at once, but the read's result needs both loops to run.
    EXPECT_FALSE(engine->snapshot().looked);
    settle();

    const auto &snapshot = engine->snapshot();
    EXPECT_TRUE(snapshot.looked);
    EXPECT_THAT(snapshot.installed, ElementsAre(AIUsageTool::claude, AIUsageTool::gemini));
    ASSERT_TRUE(snapshot.reports.contains(AIUsageTool::claude));
    EXPECT_EQ(snapshot.reports.at(AIUsageTool::claude).limits.size(), 2u);
    EXPECT_FALSE(snapshot.reports.contains(AIUsageTool::codex));
    EXPECT_FALSE(snapshot.codexChecked);
    EXPECT_EQ(snapshot.counted, std::set { AIUsageTool::gemini });
    EXPECT_TRUE(snapshot.counting.empty());
    ASSERT_TRUE(snapshot.reports.at(AIUsageTool::gemini).tokens);
    EXPECT_EQ(snapshot.reports.at(AIUsageTool::gemini).tokens->week, 1);
    EXPECT_EQ(snapshot.reports.at(AIUsageTool::gemini).source, AIUsageReport::Source::none);
    EXPECT_EQ(passCount(AIUsageTool::gemini), 1u);
    EXPECT_EQ(counters.passes[AIUsageTool::gemini][0], std::nullopt) << "the first pass counts everything";
    EXPECT_FALSE(isActive(AIUsageTool::claude)) << "Claude's limits are known";
    EXPECT_EQ(engine->counts().limitReads, 1);
    // The looked snapshot, gemini counting, gemini counted.
    EXPECT_EQ(publications, 4);
    // The exact text is compared, so a reworded debug line has to be changed here as well.
    EXPECT_EQ(engine->debugDescription()[0],
        "engine demands 1 tokens whenLimitsUnknown asksCodex false awake true running true "
        "tokensCheck true codexReset false");
    // Counting here goes with an active slot; the pass itself is over, as snapshot.counting is
    // empty by now.
    EXPECT_EQ(engine->debugDescription()[2],
        "tokens claude idle watch false, gemini counting watch true");
}

TEST_F(AIUsageEngineTest, TokensAreWantedByTheCombinedDemand)
{
    struct Case
    {
        std::vector<Tokens> demands;
        bool claudeLimitsKnown;
        bool claude;
        bool gemini;
    };
    // The strongest demand decides: always beats whenLimitsUnknown, which beats never. Under
    // whenLimitsUnknown, Claude is counted only while a limit is missing, and Gemini in each such
    // case, as it has no limits.
    const std::vector<Case> cases {
        { { Tokens::never }, false, false, false },
        { { Tokens::whenLimitsUnknown }, true, false, true },
        { { Tokens::whenLimitsUnknown }, false, true, true },
        { { Tokens::always }, true, true, true },
        { { Tokens::whenLimitsUnknown, Tokens::always }, true, true, true },
        { { Tokens::never, Tokens::whenLimitsUnknown }, true, false, true },
    };
    installGemini();
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testing::Message() << "demands " << testCase.demands.size() << " first "
                                        << int(testCase.demands.front()) << " known "
                                        << testCase.claudeLimitsKnown);
        // The file stays from one case to the next, so both branches write it anew. The second
        // names only the week, which leaves the session limit unknown.
        if (testCase.claudeLimitsKnown)
            installClaudeWithLimits();
        else
            writeClaudeAccount({ { AIUsageLimit::weekMinutes, start.secondsSince1970 + 86400 } });
        make();
        for (std::size_t index = 0; index < testCase.demands.size(); ++index)
            demand(testCase.demands[index], false, "client" + std::to_string(index));
        settle();
        EXPECT_EQ(engine->wantsTokens(AIUsageTool::claude, clock().now()), testCase.claude);
        EXPECT_EQ(engine->wantsTokens(AIUsageTool::gemini, clock().now()), testCase.gemini);
        EXPECT_EQ(isActive(AIUsageTool::claude), testCase.claude);
        EXPECT_EQ(isActive(AIUsageTool::gemini), testCase.gemini);
        EXPECT_FALSE(engine->wantsTokens(AIUsageTool::codex, clock().now()));
    }
}

// Even Tokens::always has to wait for the first limits result, because until then the engine
// doesn't know which tools are installed.
TEST_F(AIUsageEngineTest, NothingIsCountedBeforeTheFirstLimitsResultOrForToolsNotInstalled)
{
    installClaudeWithLimits();
    make();
    demand(Tokens::always);
    EXPECT_FALSE(engine->wantsTokens(AIUsageTool::claude, clock().now())) << "not looked yet";
    EXPECT_FALSE(isActive(AIUsageTool::claude));
    settle();
    EXPECT_TRUE(isActive(AIUsageTool::claude));
    EXPECT_FALSE(isActive(AIUsageTool::gemini)) << "gemini is not installed";
    EXPECT_EQ(passCount(AIUsageTool::gemini), 0u);
}

// Withdrawing stops the work but not the display: the slot keeps its last use and the snapshot its
// tokens.
TEST_F(AIUsageEngineTest, WithdrawingTheLastDemandTurnsSlotsOffAndKeepsTheirFigures)
{
    installGemini();
    make();
    demand(Tokens::always);
    settle();
    ASSERT_TRUE(isActive(AIUsageTool::gemini));

    engine->setDemand(std::nullopt, "bar");
    EXPECT_FALSE(engine->isWatching());
    EXPECT_FALSE(isActive(AIUsageTool::gemini));
    EXPECT_TRUE(engine->slot(AIUsageTool::gemini)->use());
    EXPECT_TRUE(engine->snapshot().reports.at(AIUsageTool::gemini).tokens);
}

// The session ends 600 seconds after the start. At 600 Claude is still not counted; at 601 the
// check finds the limit out of date and the first pass runs.
TEST_F(AIUsageEngineTest, TheClaudeTokenCheckTurnsCountingOnOneSecondAfterTheSessionEnds)
{
    installClaudeWithLimits();
    make();
    demand(Tokens::whenLimitsUnknown);
    settle();
    ASSERT_FALSE(isActive(AIUsageTool::claude));

    advance(600);
    settle();
    EXPECT_FALSE(isActive(AIUsageTool::claude)) << "the check waits one second past the reset";
    advance(1);
    settle();
    EXPECT_TRUE(isActive(AIUsageTool::claude));
    EXPECT_EQ(passCount(AIUsageTool::claude), 1u);
}

TEST_F(AIUsageEngineTest, ATokenCheckForAResetAMomentAwayWaitsAtLeastASecond)
{
    // The check is due at 0.2 + 1 = 1.2 seconds. The test looks at 1.15, just before it, and at
    // 1.25, just after.
    writeClaudeAccount({ { AIUsageLimit::sessionMinutes, start.secondsSince1970 + 0.2 },
        { AIUsageLimit::weekMinutes, start.secondsSince1970 + 86400 } });
    make();
    demand(Tokens::whenLimitsUnknown);
    settle();
    ASSERT_FALSE(isActive(AIUsageTool::claude));
    // The session ended at 0.2 s, but the check runs one second past it, not at it.
    advance(1.15);
    settle();
    EXPECT_FALSE(isActive(AIUsageTool::claude));
    advance(0.1);
    settle();
    EXPECT_TRUE(isActive(AIUsageTool::claude));
}

// The demand is stored during the lock, as demands() shows, but starts neither a watch nor a read.
// Resuming acts on it without a second setDemand.
TEST_F(AIUsageEngineTest, ADemandWhileLockedStartsNothingUntilTheLockEnds)
{
    installGemini();
    make();
    activity.pause(Pause::locked);
    demand(Tokens::whenLimitsUnknown);
    settle();
    EXPECT_FALSE(engine->isWatching());
    EXPECT_EQ(engine->counts().limitReads, 0);
    EXPECT_EQ(engine->demands().size(), 1u);

    activity.resume(Pause::locked);
    EXPECT_TRUE(engine->isWatching());
    settle();
    EXPECT_EQ(engine->counts().limitReads, 1);
    EXPECT_TRUE(engine->snapshot().looked);
}

TEST_F(AIUsageEngineTest, APauseStopsWatchesAndSlotsButAReadUnderWayIsStillApplied)
{
    installGemini();
    make();
    demand(Tokens::whenLimitsUnknown);
    // Runs the main loop alone, which leaves the read queued on the background loop when the pause
    // comes. The read counter goes up when a read is handed over, not when it ends.
    loop.runUntilIdle();
    ASSERT_EQ(engine->counts().limitReads, 1) << "the read is on the reader's queue";

    activity.pause(Pause::asleep);
    EXPECT_FALSE(engine->isWatching());
    settle();
    EXPECT_TRUE(engine->snapshot().looked) << "the read under way is applied";
    EXPECT_FALSE(isActive(AIUsageTool::gemini)) << "but nothing counts while paused";

    activity.resume(Pause::asleep);
    EXPECT_TRUE(engine->isWatching());
    // Active again before the loops run, since the result applied during the pause already says
    // that Gemini is installed.
    EXPECT_TRUE(isActive(AIUsageTool::gemini));
    settle();
    EXPECT_EQ(engine->counts().limitReads, 2) << "a wake reads at once";
}

TEST_F(AIUsageEngineTest, TouchingAWatchedFileReadsTheLimitsOnceASecondAfterTheLastChange)
{
    installClaudeWithLimits();
    make();
    demand(Tokens::whenLimitsUnknown);
    settle();
    ASSERT_EQ(engine->counts().limitReads, 1);

    for (int change = 0; change < 3; ++change) {
        // Waits for true inotify events, because virtual time can't bring them; only the delay
        // after them is virtual.
        ASSERT_TRUE(test::changeAndAwaitEvents(loop, [&] {
            writeClaudeAccount({ { AIUsageLimit::sessionMinutes, start.secondsSince1970 + 900 + change },
                { AIUsageLimit::weekMinutes, start.secondsSince1970 + 86400 } });
        })) << "no inotify event arrived";
        advance(0.3);
    }
    // The changes came at 0, 0.3 and 0.6 seconds and the clock now goes to 1.5. A delay counted
    // from the first change would have ended at 1.0; counted from the last it ends at 1.6, reached
    // by the next step.
    advance(0.6);
    settle();
    EXPECT_EQ(engine->counts().limitReads, 1);
    advance(0.1);
    settle();
    EXPECT_EQ(engine->counts().limitReads, 2);
    // The last of the three writes used 900 + 2, so the one read saw the final file.
    EXPECT_EQ(engine->snapshot().reports.at(AIUsageTool::claude).limits.front().resetsAt,
        Date { start.secondsSince1970 + 902 });
    advance(5);
    settle();
    EXPECT_EQ(engine->counts().limitReads, 2);
}

TEST_F(AIUsageEngineTest, AReadAskedForDuringAReadRunsOnceMoreAfterIt)
{
    make();
    demand(Tokens::whenLimitsUnknown);
    loop.runUntilIdle();
    ASSERT_EQ(engine->counts().limitReads, 1);
    // Two requests during a running read merge into one follow-up: two reads in all, not three.
    engine->reloadLimits();
    engine->reloadLimits();
    loop.runUntilIdle();
    EXPECT_EQ(engine->counts().limitReads, 1) << "the second read waits for the first";
    settle();
    EXPECT_EQ(engine->counts().limitReads, 2);
}

// A reset raises the generation by one, empties the snapshot and has the counter forget once. It
// neither reads again nor turns slots off, so figures return only with a later read or pass.
TEST_F(AIUsageEngineTest, AResetForgetsEverythingAndDropsWorkUnderWay)
{
    installGemini();
    make();
    demand(Tokens::whenLimitsUnknown);
    settle();
    ASSERT_TRUE(engine->snapshot().looked);
    const auto generation = engine->currentGeneration();

    engine->reset();
    EXPECT_EQ(engine->currentGeneration(), generation + 1);
    EXPECT_EQ(engine->snapshot(), AIUsageSnapshot {});
    EXPECT_FALSE(engine->slot(AIUsageTool::gemini)->use());
    settle();
    EXPECT_EQ(counters.forgets[AIUsageTool::gemini], 1);
    EXPECT_EQ(engine->snapshot(), AIUsageSnapshot {}) << "reset schedules no read";
    EXPECT_EQ(engine->counts().limitReads, 1);
    EXPECT_TRUE(isActive(AIUsageTool::gemini)) << "slots stay as they were";
}

TEST_F(AIUsageEngineTest, AResultOfAnOlderGenerationIsDropped)
{
    installGemini();
    make();
    demand(Tokens::whenLimitsUnknown);
    settle();
    const auto passes = passCount(AIUsageTool::gemini);

    // A read and a count under way when the reset comes.
    engine->reloadLimits();
    // Plays the part of the file watch. The path ends in .jsonl, which the fake counter accepts,
    // and the slot gathers changes for gatherDelay before it counts.
    slotHandlers.at("/counted/gemini")(AIUsageWatchEvent { { "/counted/gemini/a.jsonl" }, false });
    advance(TokenSlot::gatherDelay);
    // Both the read and the pass are now queued on the background loop but not run, so the reset
    // below makes their results outdated.
    ASSERT_EQ(engine->counts().limitReads, 2);
    engine->reset();
    settle();

    EXPECT_EQ(passCount(AIUsageTool::gemini), passes + 1) << "the pass ran";
    EXPECT_EQ(engine->snapshot(), AIUsageSnapshot {}) << "but neither result was applied";
    EXPECT_FALSE(engine->slot(AIUsageTool::gemini)->use());

    engine->refresh();
    settle();
    EXPECT_TRUE(engine->snapshot().looked);
    // The forgotten totals can't be brought up to date from a list of changed files, hence the
    // nullopt of a full pass.
    EXPECT_EQ(counters.passes[AIUsageTool::gemini].back(), std::nullopt)
        << "after a reset the next pass counts everything";
}

// The later date wins and a tie goes to the new report: 98 loses to a held 100, another 100
// replaces it. A new report without a date loses to a dated one, while a held report without
// limits or without a date gives way even to 98.
TEST_F(AIUsageEngineTest, TheNewerCodexReportWins)
{
    const auto report = [](std::optional<double> asOf, bool withLimits) {
        return AIUsageReport(AIUsageTool::codex, std::nullopt,
            withLimits ? std::vector { usedLimit(10) } : std::vector<AIUsageLimit> {},
            asOf ? std::optional(Date { *asOf }) : std::nullopt, AIUsageReport::Source::live);
    };
    struct Case
    {
        std::optional<AIUsageReport> held;
        AIUsageReport next;
        bool heldWins;
    };
    const std::vector<Case> cases {
        { std::nullopt, report(100, true), false },
        { report(100, true), report(98, true), true },
        { report(100, true), report(100, true), false },
        { report(100, true), report(std::nullopt, true), true },
        { report(100, false), report(98, true), false },
        { report(std::nullopt, true), report(98, true), false },
    };
    for (const auto &[held, next, heldWins] : cases)
        EXPECT_EQ(newerCodexReport(held, next), heldWins ? *held : next);
}

TEST_F(AIUsageEngineTest, CodexIsAskedLiveOncePerMinuteAndAgainWhenItsWindowResets)
{
    installCodex();
    codexExecutable = "/usr/bin/codex";
    // The session window resets 120 seconds after the start; the second ask is timed from this.
    codexAnswer = AIUsageReport(AIUsageTool::codex, "Plus",
        { AIUsageLimit { 30, AIUsageLimit::sessionMinutes, Date { start.secondsSince1970 + 120 },
            std::nullopt } },
        start, AIUsageReport::Source::live);
    make();

    demand(Tokens::whenLimitsUnknown, true, "first");
    settle();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].first, "tarnwick-bar");
    EXPECT_EQ(asks[0].second, "Tarnwick Pennant");
    EXPECT_TRUE(engine->snapshot().codexChecked);
    ASSERT_TRUE(engine->snapshot().reports.contains(AIUsageTool::codex));
    EXPECT_EQ(engine->snapshot().reports.at(AIUsageTool::codex).source, AIUsageReport::Source::live);

    demand(Tokens::whenLimitsUnknown, true, "first");
    demand(Tokens::whenLimitsUnknown, true, "second");
    settle();
    EXPECT_EQ(asks.size(), 1u) << "a repeated wish and a new key within a minute ask nothing";

    // Well over a minute passes here without an ask, so the minute only holds asks back and
    // doesn't set them off. The next one comes at the reset plus codexResetMargin, and the test
    // stops 0.1 seconds short of it.
    advance(120 + AIUsageEngine::codexResetMargin - 0.1);
    settle();
    EXPECT_EQ(asks.size(), 1u);
    advance(0.1);
    settle();
    EXPECT_EQ(asks.size(), 2u) << "the reset lifts the minute's wait";
    EXPECT_EQ(engine->counts().codexAsks, 2);
}

// With codexExecutable left empty the wish for Codex leads to no ask, yet the check still counts
// as done and the snapshot says so.
TEST_F(AIUsageEngineTest, WithoutTheCodexExecutableNothingIsAsked)
{
    installCodex();
    make();
    demand(Tokens::never, true);
    settle();
    EXPECT_TRUE(asks.empty());
    EXPECT_EQ(engine->counts().codexAsks, 0);
    EXPECT_TRUE(engine->snapshot().codexChecked) << "the session logs still say Codex is there";
}

TEST_F(AIUsageEngineTest, TheCodexFolderWatchStartsOnceTheFolderExists)
{
    make();
    demand(Tokens::never);
    settle();
    EXPECT_FALSE(engine->hasCodexWatch());

    installCodex();
    // Creating the folder doesn't start the watch by itself; the next limits read finds the folder
    // and starts it.
    engine->reloadLimits();
    settle();
    EXPECT_TRUE(engine->hasCodexWatch());
}

// Claude's file exists, but the tool isn't configured: no watch, no slot, no entry among the
// installed tools. That list is empty because Gemini has no folder here either.
TEST_F(AIUsageEngineTest, AConfigurationWithoutClaudeWatchesNoClaudeFile)
{
    installClaudeWithLimits();
    make({ AIUsageTool::gemini });
    demand(Tokens::always);
    settle();
    EXPECT_EQ(engine->debugDescription()[1], "watching config false settings false bridge false codex false");
    EXPECT_TRUE(engine->snapshot().installed.empty());
    EXPECT_FALSE(engine->slot(AIUsageTool::claude));
}

TEST_F(AIUsageEngineTest, ADemoReplacesWhatIsVisible)
{
    make();
    std::vector<bool> demos;
    // The first value, false, comes on subscribing; setting the demo and taking it away add true
    // and false.
    auto subscription = engine->subscribeToDemo(
        [&](const std::optional<AIUsageSnapshot> &demo) { demos.push_back(demo.has_value()); });
    AIUsageSnapshot preview;
    preview.looked = true;
    engine->setDemo(preview);
    EXPECT_EQ(engine->visibleSnapshot(), preview);
    engine->setDemo(std::nullopt);
    // Without a demo the visible snapshot is the engine's own again, which the demo left alone.
    EXPECT_EQ(engine->visibleSnapshot(), engine->snapshot());
    EXPECT_EQ(demos, (std::vector { false, true, false }));
}

} // namespace
