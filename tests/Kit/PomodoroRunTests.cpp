/*
 * Checks the Pomodoro timer model: its lengths, the step from focus to break, the day's record of
 * sessions, the predicted moments and the JSON form. The tests build their runs from a fixed ten
 * o'clock and pass each later time in as an argument, so they wait for nothing and read no clock.
 * A run changes through toggle, skip, endIfDue and record, and the expectations then read its
 * fields. Days are worked out in a named time zone, UTC except where a test is about the
 * difference.
 */
#include <TarnwickKit/Focus/Pomodoro.h>
#include <TarnwickKit/Documents/SharedJSON.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnwick;

namespace {

using PomodoroEnding = PomodoroRun::Ending;

constexpr std::string_view pomodoroUTC = "UTC";
// 2024-03-07 10:00:00 UTC.
constexpr Date tenOClock { 1'709'805'600.0 };

// Takes fractions and negative values too: 24.9 gives 10:24:54 and -30 gives 9:30.
Date minutesPast(double minutes)
{
    return tenOClock.adding(minutes * 60);
}

// A new run is a stopped 25-minute focus, so the toggle starts it and it is due at 10:25.
// `finished` sets how many focuses of the cycle lie behind it.
PomodoroRun runningFocus(std::int64_t finished = 0)
{
    PomodoroRun run;
    run.finished = finished;
    run.toggle(tenOClock);
    return run;
}

// value() throws when the document is refused, which fails the calling test, so use this only for
// JSON that must decode.
PomodoroRun decodedRun(std::string_view text)
{
    return PomodoroRun::fromJSON(nlohmann::json::parse(text)).value();
}

TEST(PomodoroRun, LengthsClampToOneToOneHundredEighty)
{
    EXPECT_EQ(PomodoroRun(PomodoroLengths { 0, 5, 15 }).duration, 60);
    EXPECT_EQ(PomodoroRun(PomodoroLengths { 500, 5, 15 }).duration, 10800);
    PomodoroLengths lengths;
    lengths.setMinutes(-3, PomodoroPhase::shortBreak);
    lengths.setMinutes(181, PomodoroPhase::longBreak);
    EXPECT_EQ(lengths, (PomodoroLengths { 25, 1, 180 }));

    PomodoroRun stopped;
    stopped.setMinutes(30, PomodoroPhase::focus);
    EXPECT_EQ(stopped.duration, 1800);
    // A paused run keeps the duration it started with, 25 * 60 = 1500 s, and the new 30 minutes go
    // into `lengths` alone. The stopped run above took its new length at once.
    PomodoroRun paused = runningFocus();
    paused.toggle(minutesPast(1));
    paused.setMinutes(30, PomodoroPhase::focus);
    EXPECT_EQ(paused.duration, 1500);
    EXPECT_EQ(paused.lengths.focus, 30);
}

TEST(PomodoroRun, EndingsOnTimeStartTheBreakAndLateOnesStop)
{
    struct Case
    {
        const char *name;
        PomodoroRun run;
        double nowMinutes;
        PomodoroEnding ending;
        PomodoroPhase phase;
        std::optional<Date> endsAt;
        std::int64_t finished;
        std::optional<Date> sessionEnd;
    };
    // The limit lies between these two. On time, the break starts at the moment of the call, so a
    // focus noticed at minute 27 gives a break until minute 32 and a session ending at 27. Late,
    // the break is left unstarted and the session ends at the due time, minute 25.
    const double late = 25 + 121.0 / 60;
    const double onTime = 25 + 120.0 / 60;
    // Three finished focuses and this one make four, so the run is now in its 15-minute long
    // break, due at minute 40.
    PomodoroRun longBreak = runningFocus(3);
    longBreak.endIfDue(minutesPast(25), pomodoroUTC);
    const std::vector<Case> cases {
        { "not due", runningFocus(), 24.9, PomodoroEnding::none(), PomodoroPhase::focus,
            minutesPast(25), 0, std::nullopt },
        { "due at its end", runningFocus(), 25, PomodoroEnding::ended(PomodoroPhase::focus),
            PomodoroPhase::shortBreak, minutesPast(30), 1, minutesPast(25) },
        { "120 s late is on time", runningFocus(), onTime,
            PomodoroEnding::ended(PomodoroPhase::focus), PomodoroPhase::shortBreak,
            minutesPast(onTime + 5), 1, minutesPast(onTime) },
        { "121 s late stops at the break", runningFocus(), late,
            PomodoroEnding::endedLate(PomodoroPhase::focus), PomodoroPhase::shortBreak,
            std::nullopt, 1, minutesPast(25) },
        { "the fourth focus leads to the long break", runningFocus(3), 25,
            PomodoroEnding::ended(PomodoroPhase::focus), PomodoroPhase::longBreak, minutesPast(40),
            4, minutesPast(25) },
        { "the long break ends the cycle", longBreak, 40,
            PomodoroEnding::ended(PomodoroPhase::longBreak), PomodoroPhase::focus, std::nullopt, 0,
            minutesPast(25) },
    };
    // Copies each case, because endIfDue changes the run and the cases are const.
    for (auto c : cases) {
        EXPECT_EQ(c.run.endIfDue(minutesPast(c.nowMinutes), pomodoroUTC), c.ending) << c.name;
        EXPECT_EQ(c.run.phase, c.phase) << c.name;
        EXPECT_EQ(c.run.endsAt, c.endsAt) << c.name;
        EXPECT_EQ(c.run.finished, c.finished) << c.name;
        EXPECT_EQ(c.run.sessions.empty() ? std::nullopt : std::optional(c.run.sessions.back().end),
            c.sessionEnd)
            << c.name;
    }
}

TEST(PomodoroRun, SkipToggleAndRoundNumber)
{
    // The break runs from the skip, so it ends at minute 3 + 5 = 8. The focus cut short counts
    // neither in the cycle nor in the day.
    PomodoroRun skipped = runningFocus();
    skipped.skip(minutesPast(3));
    EXPECT_EQ(skipped.phase, PomodoroPhase::shortBreak);
    EXPECT_EQ(skipped.endsAt, minutesPast(8));
    EXPECT_EQ(skipped.finished, 0);
    EXPECT_EQ(skipped.count, 0);
    EXPECT_EQ(skipped.roundNumber(), 1);

    // Skipping while paused does not set the next phase going.
    PomodoroRun paused = runningFocus();
    paused.toggle(minutesPast(3));
    paused.skip(minutesPast(4));
    EXPECT_FALSE(paused.isActive());

    // Pausing rounds the 2.1 s left up to 3 whole seconds. While paused, the time left does not
    // depend on the moment asked about, and resuming puts the end 3 s after the toggle.
    PomodoroRun almost = runningFocus();
    almost.toggle(minutesPast(25).adding(-2.1));
    EXPECT_EQ(almost.pausedLeft, 3);
    EXPECT_EQ(almost.remaining(minutesPast(99)), 3);
    almost.toggle(minutesPast(30));
    EXPECT_EQ(almost.endsAt, minutesPast(30).adding(3));

    EXPECT_EQ(PomodoroRun().roundNumber(), 1);
    // The long break still belongs to round 4, although four focuses are finished by then.
    PomodoroRun fourth = runningFocus(3);
    fourth.endIfDue(minutesPast(25), pomodoroUTC);
    EXPECT_EQ(fourth.roundNumber(), 4);
    EXPECT_DOUBLE_EQ(runningFocus().fractionLeft(minutesPast(12.5)), 0.5);
}

TEST(PomodoroRun, RecordingKeepsTheLast24OfTheDay)
{
    PomodoroRun run;
    for (int index = 0; index < 25; ++index)
        run.record({ minutesPast(index), 25 }, minutesPast(index), pomodoroUTC);
    // The count is not bound by the length of the list: all 25 sessions are counted, while the
    // oldest, from minute 0, has dropped out.
    EXPECT_EQ(run.count, 25);
    ASSERT_EQ(run.sessions.size(), 24u);
    EXPECT_EQ(run.sessions.front().end, minutesPast(1));
    EXPECT_EQ(run.countOn(tenOClock, pomodoroUTC), 25);
    // Kiritimati is 14 hours ahead of UTC, so 10:00 UTC is midnight at the start of 8 March there,
    // and the count of 7 March does not apply.
    EXPECT_EQ(run.countOn(tenOClock, "Pacific/Kiritimati"), 0);
    // The first session of a new day clears the old list and starts the count again at 1.
    run.record({ minutesPast(24 * 60), 30 }, minutesPast(24 * 60), pomodoroUTC);
    EXPECT_EQ(run.day, "2024-03-08");
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(run.sessions, (std::vector<PomodoroSession> { { minutesPast(24 * 60), 30 } }));
}

TEST(PomodoroRun, MomentsRunThroughTheFocusAndItsBreak)
{
    const auto run = runningFocus();
    // The present moment is given even with a limit of 0.
    EXPECT_EQ(pomodoroMoments(run, tenOClock, 0, pomodoroUTC).size(), 1u);
    EXPECT_EQ(pomodoroMoments(run, tenOClock, 1, pomodoroUTC).size(), 1u);
    // The start, the end of the focus and the end of the break. The run stops after that, so a
    // limit of 10 still gives three.
    const auto moments = pomodoroMoments(run, tenOClock, 10, pomodoroUTC);
    ASSERT_EQ(moments.size(), 3u);
    EXPECT_EQ(moments[1].date, minutesPast(25));
    EXPECT_EQ(moments[2].date, minutesPast(30));
    EXPECT_EQ(moments[2].value.phase, PomodoroPhase::focus);
    EXPECT_FALSE(moments[2].value.isActive());
    EXPECT_EQ(moments[2].value.finished, 1);
    EXPECT_EQ(
        moments[2].value.sessions, (std::vector<PomodoroSession> { { minutesPast(25), 25 } }));
    EXPECT_EQ(pomodoroMoments(PomodoroRun(), tenOClock, 10, pomodoroUTC).size(), 1u);
}

TEST(PomodoroRun, DecodingIsLenientKeyByKey)
{
    // With both keys present the end time wins and the run is running, not paused.
    const auto both = decodedRun(R"({"endsAt":700000000,"pausedLeft":30})");
    EXPECT_TRUE(both.isRunning());
    EXPECT_FALSE(both.isPaused());
    // Without a duration of its own, the run takes that of its phase, here 200 minutes clamped to
    // 180, or 10800 s.
    EXPECT_EQ(decodedRun(R"({"phase":"longBreak","lengths":{"longBreak":200}})").duration, 10800);
    // Each bad value is mended without spoiling the others: numbers go to the nearest allowed
    // value, the wrongly capitalised phase falls back to focus, and a day that is not text is
    // dropped.
    const auto odd
        = decodedRun(R"({"finished":9,"count":-3,"phase":"ShortBreak","duration":0,"day":5})");
    EXPECT_EQ(odd.finished, 4);
    EXPECT_EQ(odd.count, 0);
    EXPECT_EQ(odd.phase, PomodoroPhase::focus);
    EXPECT_EQ(odd.duration, 1);
    EXPECT_FALSE(odd.day);
    // One session without its minutes empties the whole list, yet the count stays.
    const auto badSession = decodedRun(
        R"({"count":2,"day":"2024-03-07","sessions":[{"end":1,"minutes":25},{"end":2}]})");
    EXPECT_TRUE(badSession.sessions.empty());
    EXPECT_EQ(badSession.count, 2);
    EXPECT_EQ(decodedRun("{}"), PomodoroRun());
    EXPECT_FALSE(PomodoroRun::fromJSON(nlohmann::json::array()));
    EXPECT_FALSE(pomodoroPhaseFromString("Focus"));

    PomodoroRun run = runningFocus(2);
    run.record({ minutesPast(-30), 25 }, tenOClock, pomodoroUTC);
    EXPECT_EQ(PomodoroRun::fromJSON(run.toJSON()), run);
    // Keys come out sorted, and the unset endsAt, pausedLeft and day are left out instead of being
    // written as null.
    EXPECT_EQ(SharedJSON::encode(PomodoroRun().toJSON()).value(),
        R"({"count":0,"duration":1500,"finished":0,"lengths":{"focus":25,"longBreak":15,)"
        R"("shortBreak":5},"phase":"focus","sessions":[]})");
}

} // namespace
