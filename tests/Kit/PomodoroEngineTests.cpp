/*
 * Tests how the engine keeps a pomodoro run per id, settles runs whose end has passed and stores
 * them as one JSON object in the defaults. An end can be noticed by the alarm, a wake, a set clock
 * or the creation of an engine, and the tests check which of these report it. The rest covers what
 * reaches storage: default runs are left out, and values the engine cannot read survive until a
 * command replaces or clears them.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Focus/PomodoroEngine.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

using namespace tarnwick;

namespace {

constexpr std::string_view pomodoroRunsKey = "pomodoro.runs";

// A wall clock that moves only when set. The loop's timers do not follow it, so a test can let an
// end pass without its alarm firing, as in sleep or after a clock change.
class PomodoroTestClock final : public Clock
{
public:
    explicit PomodoroTestClock(Date date)
        : m_date(date)
    {
    }
    Date now() const override { return m_date; }
    void set(Date date) { m_date = date; }

private:
    Date m_date;
};

// What one phase end delivered: phase is the one that ended, while run has already moved on to the
// next.
struct PomodoroPhaseEndReport
{
    UUID id;
    PomodoroPhase phase;
    PomodoroRun run;
};

class PomodoroEngineTest : public test::VirtualTimeTest
{
protected:
    std::unique_ptr<PomodoroEngine> makeEngine(const Clock &engineClock)
    {
        // The callback is attached after construction, so whatever the constructor settles cannot
        // show up in reports.
        auto engine = std::make_unique<PomodoroEngine>(
            defaults, std::string(pomodoroRunsKey), engineClock, activity, clockChanges);
        engine->setOnPhaseEnd([this](const UUID &id, PomodoroPhase phase, const PomodoroRun &run) {
            reports.push_back({ id, phase, run });
        });
        return engine;
    }
    // Gives a JSON null when the key is absent. It throws on text that is not JSON, so tests that
    // store broken text compare the raw bytes instead.
    nlohmann::json stored() const
    {
        const auto bytes = defaults.data(pomodoroRunsKey);
        return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
    }
    void store(std::string bytes) { defaults.setData(pomodoroRunsKey, std::move(bytes)); }

    UserDefaults defaults;
    TarnwickActivity activity { nullptr };
    ClockChangeWatch clockChanges;
    std::vector<PomodoroPhaseEndReport> reports;
    const UUID first = UUID::fromString("00000000-0000-0000-0000-000000000001").value();
    const UUID second = UUID::fromString("00000000-0000-0000-0000-000000000002").value();
};

TEST_F(PomodoroEngineTest, AWakeSettlesOnTimeEndsWithAReportAndLateOnesSilently)
{
    PomodoroTestClock asleep(clock().now());
    auto engine = makeEngine(asleep);
    engine->toggle(second);
    engine->skip(second); // a running short break, 5 minutes
    // The break is now 300 s past its end, and will be 1830 s past it at the wake: 600 + 1500 + 30
    // - 300. That is too late for a report, while the focus that ended 30 s before the wake still
    // gets one.
    asleep.set(asleep.now().adding(600));
    engine->toggle(first);
    const Date focusEnd = *engine->run(first).endsAt;
    asleep.set(focusEnd.adding(30));
    activity.pause(Pause::asleep);
    // The resume is the wake and settles both runs before it returns, with no loop run needed.
    activity.resume(Pause::asleep);

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, first);
    EXPECT_EQ(reports[0].phase, PomodoroPhase::focus);
    EXPECT_EQ(reports[0].run.phase, PomodoroPhase::shortBreak);
    EXPECT_EQ(reports[0].run.endsAt, asleep.now().adding(300)); // from the wake, not the end
    EXPECT_EQ(engine->run(second).phase, PomodoroPhase::focus);
    EXPECT_FALSE(engine->run(second).isActive());
}

TEST_F(PomodoroEngineTest, OneAlarmSettlesTwoRunsEndingTogether)
{
    auto engine = makeEngine(clock());
    engine->toggle(first);
    engine->toggle(second);
    EXPECT_TRUE(engine->hasAlarm());
    // The alarm is set slightly later than the end itself: at 1500.04 s nothing has happened, at
    // 1500.06 s both runs are settled.
    advance(1500.04);
    EXPECT_TRUE(reports.empty());
    advance(0.02);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].run.phase, PomodoroPhase::shortBreak);
    EXPECT_EQ(reports[1].run.phase, PomodoroPhase::shortBreak);
    advance(300.1); // re-armed for both breaks, which end together
    EXPECT_EQ(reports.size(), 4u);
}

TEST_F(PomodoroEngineTest, ASetClockSettlesWhatEnded)
{
    PomodoroTestClock wall(clock().now());
    auto engine = makeEngine(wall);
    engine->toggle(first);
    // This is exactly the end of the focus, and an end equal to now already counts as passed. The
    // loop's time has not moved, so the alarm cannot be what settles it.
    wall.set(wall.now().adding(1500));
    clockChanges.clockWasSet();
    loop.runUntilIdle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].phase, PomodoroPhase::focus);
}

TEST_F(PomodoroEngineTest, CreationSettlesStoredRunsSilentlyAndSaves)
{
    PomodoroRun ended;
    // A focus lasts 1500 s, so this one ended 100 s before the engine is created.
    ended.toggle(clock().now().adding(-1600));
    store(SharedJSON::encode({ { first.uuidString(), ended.toJSON() } }).value());
    auto engine = makeEngine(clock());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(engine->run(first).phase, PomodoroPhase::shortBreak);
    EXPECT_EQ(engine->run(first).count, 1);
    EXPECT_EQ(stored()[first.uuidString()]["phase"], "shortBreak");
}

TEST_F(PomodoroEngineTest, CommandsStoreAndDefaultRunsAreLeftOut)
{
    auto engine = makeEngine(clock());
    engine->toggle(first);
    EXPECT_EQ(engine->run(first).endsAt, clock().now().adding(1500));
    EXPECT_TRUE(stored().contains(first.uuidString()));
    // 500 is cut to the longest length, 180 minutes. The second run was never started, but a
    // changed length is enough to have it stored.
    engine->setMinutes(500, PomodoroPhase::shortBreak, second);
    EXPECT_EQ(stored()[second.uuidString()]["lengths"]["shortBreak"], 180);

    // Both runs are back to their defaults: they stay in memory, but nothing is left to store, so
    // the key itself is removed, and with no run active the alarm goes too.
    engine->set(PomodoroRun {}, first);
    engine->set(PomodoroRun {}, second);
    EXPECT_EQ(engine->runs().size(), 2u);
    EXPECT_FALSE(defaults.data(pomodoroRunsKey));
    EXPECT_FALSE(engine->hasAlarm());
}

TEST_F(PomodoroEngineTest, KeepOnlyRemovesTheOthers)
{
    auto engine = makeEngine(clock());
    engine->toggle(first);
    engine->toggle(second);
    // Written behind the engine's back, so any save would overwrite it and be noticed.
    store("sentinel");
    engine->keepOnly({ first, second });
    EXPECT_EQ(defaults.data(pomodoroRunsKey), "sentinel"); // nothing changed, nothing written
    engine->keepOnly({ second });
    EXPECT_EQ(engine->runs().size(), 1u);
    engine->keepOnly({});
    EXPECT_TRUE(engine->runs().empty());
    EXPECT_FALSE(defaults.data(pomodoroRunsKey));
    EXPECT_FALSE(engine->hasAlarm());
}

TEST_F(PomodoroEngineTest, ARearmForAnEndAlreadyPassedFiresJustAfterNow)
{
    PomodoroTestClock wall(clock().now());
    auto engine = makeEngine(wall);
    engine->toggle(first);
    wall.set(wall.now().adding(1600)); // first's end passed, its alarm has not run
    // This command makes the engine set its alarm anew without settling the first run. The end
    // lies 100 s back, which would give a negative wait, so the alarm fires shortly after now,
    // between 0.04 and 0.06 s.
    engine->reset(second);
    advance(0.04);
    EXPECT_TRUE(reports.empty());
    advance(0.02);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PomodoroEngineTest, TheStoredMapIsReadLenientlyAndNothingIsDeleted)
{
    PomodoroRun paused;
    paused.pausedLeft = 60;
    const std::string good = SharedJSON::encode(paused.toJSON()).value();
    // Three entries: a readable run, a valid id with a value that is no run, and a key that is no
    // id. Only the first is loaded.
    const std::string text = R"({")" + first.uuidString() + R"(":)" + good + R"(,")"
        + second.uuidString() + R"(":"broken","not-an-id":)" + good + "}";
    store(text);
    auto engine = makeEngine(clock());
    EXPECT_EQ(engine->runs().size(), 1u);
    EXPECT_EQ(engine->run(first).pausedLeft, 60);
    EXPECT_EQ(defaults.data(pomodoroRunsKey), text); // creation saves nothing after a lossy load

    // The toggle resumes the paused run, which gives it an end and causes a save. The save writes
    // the unreadable value of the valid id back, but not the entry whose key is no id.
    engine->toggle(first);
    EXPECT_EQ(stored()[second.uuidString()], "broken"); // kept through a save
    EXPECT_FALSE(stored().contains("not-an-id"));
    EXPECT_TRUE(stored()[first.uuidString()].contains("endsAt"));
}

TEST_F(PomodoroEngineTest, AStoredValueThatIsNoObjectLoadsNothingAndStays)
{
    store("[1,2]");
    auto engine = makeEngine(clock());
    EXPECT_TRUE(engine->runs().empty());
    EXPECT_EQ(defaults.data(pomodoroRunsKey), "[1,2]");
    engine->refresh();
    activity.pause(Pause::asleep);
    activity.resume(Pause::asleep);
    EXPECT_EQ(defaults.data(pomodoroRunsKey), "[1,2]"); // checks never replace it
    engine->toggle(first);
    EXPECT_TRUE(stored().contains(first.uuidString())); // a command does
    store("{not json");
    // The bytes are read when an engine is created, so the changed text needs a new one.
    auto again = makeEngine(clock());
    EXPECT_EQ(defaults.data(pomodoroRunsKey), "{not json");
}

TEST_F(PomodoroEngineTest, AClearRemovesWhatWasKeptAside)
{
    PomodoroRun paused;
    paused.pausedLeft = 60;
    const std::string good = SharedJSON::encode(paused.toJSON()).value();
    struct Case
    {
        std::string stored;
        std::set<UUID> kept;
        std::optional<std::string> after;
    };
    // In order: the unreadable value goes and leaves nothing to store, so the key is removed; it
    // goes while the run of a kept id stays; it stays because its id is kept; and a stored value
    // that is no object is removed as well.
    const std::vector<Case> cases {
        { R"({")" + second.uuidString() + R"(":"broken"})", {}, std::nullopt },
        { R"({")" + second.uuidString() + R"(":"broken",")" + first.uuidString() + R"(":)" + good + "}",
            { first }, R"({")" + first.uuidString() + R"(":)" + good + "}" },
        { R"({")" + second.uuidString() + R"(":"broken"})", { second },
            R"({")" + second.uuidString() + R"(":"broken"})" },
        { "[1,2]", {}, std::nullopt },
    };
    for (const auto &c : cases) {
        store(c.stored);
        auto engine = makeEngine(clock());
        engine->keepOnly(c.kept);
        EXPECT_EQ(defaults.data(pomodoroRunsKey), c.after) << c.stored;
    }
}

// Ids parse in any letter case; a bad value never outlives a run of the same id.
TEST_F(PomodoroEngineTest, ABadValueGivesWayToARunOfTheSameId)
{
    PomodoroRun paused;
    paused.pausedLeft = 60;
    const std::string good = SharedJSON::encode(paused.toJSON()).value();
    const std::string upper = "00000000-0000-0000-0000-00000000000A";
    const std::string lower = "00000000-0000-0000-0000-00000000000a";
    // Both spellings name the same id but are separate JSON keys. Upper case sorts before lower
    // case, so the two rounds put the bad value once after and once before the good one.
    for (const auto &[goodKey, badKey] : { std::pair { upper, lower }, std::pair { lower, upper } }) {
        store(R"({")" + badKey + R"(":"broken",")" + goodKey + R"(":)" + good + "}");
        auto engine = makeEngine(clock());
        // Only there to cause a save. Two keys may remain, the first id and the shared one, which
        // is written in upper case whichever spelling was read.
        engine->toggle(first);
        const auto json = stored();
        EXPECT_EQ(json.size(), 2u) << json.dump();
        EXPECT_EQ(json[upper]["pausedLeft"], 60) << json.dump();
    }
}

TEST_F(PomodoroEngineTest, AStoredValueNestedTooDeepLoadsNothingAndStays)
{
    const std::size_t depth = 200'000;
    // The text is well formed and only its depth is the obstacle. It is compared as raw bytes, so
    // the test never parses it either.
    const std::string deep = R"({")" + first.uuidString() + R"(":)" + std::string(depth, '[')
        + std::string(depth, ']') + "}";
    store(deep);
    auto engine = makeEngine(clock());
    EXPECT_TRUE(engine->runs().empty());
    EXPECT_EQ(defaults.data(pomodoroRunsKey), deep);
}

TEST_F(PomodoroEngineTest, TheDaysCountStopsAtItsLargestValue)
{
    PomodoroRun ended;
    ended.toggle(clock().now().adding(-1600));
    // Today's stamp makes the stored count belong to the current day, so settling the ended focus
    // would add to it. One more than the largest value would overflow, so the count stays while
    // the phase still moves on.
    ended.day = PomodoroRun::dayStamp(clock().now(), {});
    ended.count = std::numeric_limits<std::int64_t>::max();
    store(SharedJSON::encode({ { first.uuidString(), ended.toJSON() } }).value());
    auto engine = makeEngine(clock());
    EXPECT_EQ(engine->run(first).phase, PomodoroPhase::shortBreak);
    EXPECT_EQ(engine->run(first).count, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(stored()[first.uuidString()]["count"], std::numeric_limits<std::int64_t>::max());
}

TEST_F(PomodoroEngineTest, AWakeAfterTheEngineIsGoneDoesNothing)
{
    {
        // The engine is destroyed with a run still active. After that neither the wake nor the
        // alarm due at 1500 s, which the 2000 s below pass, may call into it.
        auto engine = makeEngine(clock());
        engine->toggle(first);
    }
    activity.pause(Pause::locked);
    activity.resume(Pause::locked);
    advance(2000);
    EXPECT_TRUE(reports.empty());
}

} // namespace
