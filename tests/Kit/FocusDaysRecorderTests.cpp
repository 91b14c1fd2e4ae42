/*
 * Checks how finished pomodoro rounds travel from the engine's runs into the shared document of
 * focus days. A test sets a run on the engine, the recorder reacts to the change by computing
 * totals per day and merging them under its app's name, and storedTallies() reads the result back.
 * What the recorder remembers as recorded is checked apart from what the document holds, since the
 * two may differ. The recorder must exist while the engine changes, except where a test is about
 * its creation or its end.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Focus/FocusDaysRecorder.h>
#include <TarnwickKit/Focus/PomodoroEngine.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using RecorderTally = SharedFocusDays::Tally;
using RecorderTotal = SharedFocusDays::Total;

// 2024-03-07 12:00 UTC: the same day in every zone within twelve hours of UTC.
constexpr Date recorderNoon { 1'709'812'800.0 };

// Stands still at noon and counts how often it is asked. The counter is mutable because now() is
// const.
class RecorderTestClock final : public Clock
{
public:
    Date now() const override
    {
        ++reads;
        return date;
    }
    Date date = recorderNoon;
    mutable int reads = 0;
};

// The count is given apart from the sessions, so a run can claim more rounds than it has sessions
// for. All sessions bear the same date; only their minutes differ.
PomodoroRun recorderDayRun(std::string day, std::int64_t count,
    std::vector<std::int64_t> sessionMinutes, std::int64_t focusLength = 25)
{
    PomodoroRun run(PomodoroLengths { focusLength, 5, 15 });
    run.day = std::move(day);
    run.count = count;
    for (const auto minutes : sessionMinutes)
        run.sessions.push_back({ recorderNoon, minutes });
    return run;
}

class FocusDaysRecorderTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        SharedStoreTest::SetUp();
        engine = std::make_unique<PomodoroEngine>(
            defaults, "runs", recorderClock, activity, clockChanges);
        document = std::make_shared<SharedDocument<SharedFocusDays>>(
            std::string(SharedFocusDays::documentName), SharedFocusDays {});
    }
    // Reloads first, so that the test sees what was stored and not just the value this object
    // already holds.
    std::vector<RecorderTally> storedTallies()
    {
        document->reload();
        return document->value().tallies;
    }

    RecorderTestClock recorderClock;
    UserDefaults defaults;
    TarnwickActivity activity { nullptr };
    ClockChangeWatch clockChanges;
    // Declared after the defaults, clock, activity and watch it is built with, and so destroyed
    // before them.
    std::unique_ptr<PomodoroEngine> engine;
    std::shared_ptr<SharedDocument<SharedFocusDays>> document;
    const UUID first = UUID::fromString("00000000-0000-0000-0000-000000000001").value();
    const UUID second = UUID::fromString("00000000-0000-0000-0000-000000000002").value();
};

TEST_F(FocusDaysRecorderTest, CreationWritesTheDayTotalsOnceAndAgainNever)
{
    // Set before the recorder exists, so the tally can only come from the recorder's constructor:
    // 25 + 25 + 30 = 80 minutes in 3 rounds.
    engine->set(recorderDayRun("2024-03-07", 3, { 25, 25, 30 }), first);
    FocusDaysRecorder recorder(*engine, document, "A", recorderClock);
    EXPECT_EQ(storedTallies(), (std::vector<RecorderTally> { { "2024-03-07", "A", 80, 3 } }));
    // Setting the same run again must cost nothing: the document keeps its revision, and the clock
    // is not even read.
    const auto revision = document->revision();
    const int reads = recorderClock.reads;
    engine->set(recorderDayRun("2024-03-07", 3, { 25, 25, 30 }), first);
    EXPECT_EQ(document->revision(), revision);
    EXPECT_EQ(recorderClock.reads, reads);
}

TEST_F(FocusDaysRecorderTest, DayTotalsCountSessionsAndTheRoundsBeyondThem)
{
    struct Case
    {
        const char *name;
        std::vector<PomodoroRun> runs;
        FocusDaysRecorder::DayTotals totals;
    };
    // Rounds without a session count with the run's focus length. In the first case 24 sessions
    // give 600 minutes and the 6 further rounds 150, together 750. That length is held between 1
    // and 180, so two rounds of 0 make 2 minutes and two of 500 make 360. A negative session adds
    // no minutes, but its round still counts.
    const std::vector<Case> cases {
        { "24 kept of 30", { recorderDayRun("D", 30, std::vector<std::int64_t>(24, 25)) },
            { { "D", { 750, 30 } } } },
        { "a length of 0 counts 1", { recorderDayRun("D", 2, {}, 0) }, { { "D", { 2, 2 } } } },
        { "a length of 500 counts 180", { recorderDayRun("D", 2, {}, 500) },
            { { "D", { 360, 2 } } } },
        { "a negative session counts 0", { recorderDayRun("D", 1, { -5 }) },
            { { "D", { 0, 1 } } } },
        { "runs of one day add up",
            { recorderDayRun("D", 2, { 25, 25 }), recorderDayRun("D", 1, { 30 }) },
            { { "D", { 80, 3 } } } },
        { "no day or no count adds nothing",
            { recorderDayRun("D", 0, { 25 }),
                [] {
                    auto run = recorderDayRun("D", 2, { 25 });
                    run.day.reset();
                    return run;
                }() },
            {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(FocusDaysRecorder::dayTotals(c.runs), c.totals) << c.name;
}

TEST_F(FocusDaysRecorderTest, AFailedWriteIsWrittenAgainOnTheNextPass)
{
    FocusDaysRecorder recorder(*engine, document, "A", recorderClock);
    {
        // Holds the document's lock through a second file object, so the recorder's write cannot
        // get it. The short wait limit makes that write give up quickly, and the lock is released
        // at the end of this block.
        SharedDocumentFile file(std::string(SharedFocusDays::documentName));
        auto held = file.lock();
        ASSERT_TRUE(std::holds_alternative<SharedDocumentFile::Lock>(held));
        SharedDocuments::setLockWaitLimit(0.01);
        engine->set(recorderDayRun("2024-03-07", 3, { 25, 25, 30 }), first);
        EXPECT_FALSE(std::filesystem::exists(document->url()));
        EXPECT_TRUE(document->notSaved());
        // A failed write must not be remembered as recorded, or the next pass would see nothing
        // new and never write it.
        EXPECT_TRUE(recorder.recorded().empty());
    }
    engine->toggle(second); // any change of the runs is a new pass
    EXPECT_EQ(storedTallies(), (std::vector<RecorderTally> { { "2024-03-07", "A", 80, 3 } }));
    EXPECT_EQ(recorder.recorded(), (FocusDaysRecorder::DayTotals { { "2024-03-07", { 80, 3 } } }));
}

TEST_F(FocusDaysRecorderTest, GrownRoundsAreWrittenAndTheFileKeepsTheLargerMinutes)
{
    FocusDaysRecorder recorder(*engine, document, "A", recorderClock);
    engine->set(recorderDayRun("2024-03-07", 2, { 25, 25 }), first);
    engine->set(
        recorderDayRun("2024-02-26", 1, { 25 }), second); // ten days back: merged and pruned
    // The older day was merged and pruned at once, so the document lacks it, yet the recorder
    // remembers it as recorded.
    EXPECT_EQ(storedTallies(), (std::vector<RecorderTally> { { "2024-03-07", "A", 50, 2 } }));
    EXPECT_TRUE(recorder.recorded().contains("2024-02-26"));

    // The new run has more rounds but only 10 + 10 + 20 = 40 minutes. The document takes the
    // larger of each figure, 50 and 3, while the recorder remembers the totals it computed, 40 and
    // 3.
    engine->set(recorderDayRun("2024-03-07", 3, { 10, 10, 20 }), first);
    EXPECT_EQ(storedTallies(), (std::vector<RecorderTally> { { "2024-03-07", "A", 50, 3 } }));
    EXPECT_EQ(recorder.recorded().at("2024-03-07"), (RecorderTotal { 40, 3 }));
}

TEST_F(FocusDaysRecorderTest, AReleasedRecorderWritesNothing)
{
    {
        // Ends at once, so the change below must no longer reach it; revision 0 shows that the
        // document was not written at all.
        FocusDaysRecorder recorder(*engine, document, "A", recorderClock);
    }
    engine->set(recorderDayRun("2024-03-07", 3, { 25, 25, 30 }), first);
    EXPECT_TRUE(storedTallies().empty());
    EXPECT_EQ(document->revision(), 0);
}

} // namespace
