/*
 * Checks breathing patterns, the sessions built from them and the moment a session shows at a
 * given time. A pattern fixes the step lengths, a session repeats it for a number of breaths from
 * a start date, and BreathingMoment turns a session and a date into the step, fullness and
 * countdowns to display. Most cases use a box session of four breaths, with steps of 4 seconds and
 * an end at 60, so expected values can be worked out by hand.
 */
#include <TarnwickKit/Day/BreathingPattern.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarnwick {
namespace {

TEST(DayKitBreathingPatterns, DescribeTheirSteps)
{
    struct Case
    {
        BreathingPattern pattern;
        const char *raw;
        const char *title;
        double cycle;
        const char *rhythm;
        const char *summary;
    };
    // The cycle is the sum of the rhythm's numbers, for example 4 + 7 + 8 = 19 seconds for relax.
    for (const Case &c : {
             Case { BreathingPattern::box, "box", "Box", 16, "4·4·4·4",
                 "In for 4, hold for 4, out for 4, hold for 4" },
             Case { BreathingPattern::relax, "relax", "Relax", 19, "4·7·8",
                 "In for 4, hold for 7, out for 8" },
             Case { BreathingPattern::calm, "calm", "Calm", 10, "5·5", "In for 5, out for 5" },
         }) {
        EXPECT_EQ(toString(c.pattern), c.raw);
        EXPECT_EQ(breathingPatternFromString(c.raw), c.pattern);
        EXPECT_EQ(title(c.pattern), c.title);
        EXPECT_EQ(cycleSeconds(c.pattern), c.cycle);
        EXPECT_EQ(rhythm(c.pattern), c.rhythm);
        EXPECT_EQ(summary(c.pattern), c.summary);
    }
    // Raw names are matched with their case, so the title is not accepted in place of "box".
    EXPECT_EQ(breathingPatternFromString("Box"), std::nullopt);
}

TEST(DayKitBreathingSessions, MinutesBecomeWholeBreaths)
{
    struct Case
    {
        BreathingPattern pattern;
        int64_t breaths[3];
    };
    // The counts fit 1, 3 and 5 minutes rounded to the nearest breath: for box, 60 / 16 = 3.75
    // gives 4, 180 / 16 = 11.25 gives 11 and 300 / 16 = 18.75 gives 19. Each row needs one entry
    // per minute choice, as the loop indexes it by them.
    for (const Case &c : { Case { BreathingPattern::box, { 4, 11, 19 } },
             Case { BreathingPattern::relax, { 3, 9, 16 } },
             Case { BreathingPattern::calm, { 6, 18, 30 } } })
        for (std::size_t index = 0; index < BreathingSession::minuteChoices.size(); ++index)
            EXPECT_EQ(BreathingSession::forMinutes(
                          Date {}, c.pattern, BreathingSession::minuteChoices[index])
                          .breaths,
                c.breaths[index])
                << toString(c.pattern) << " " << BreathingSession::minuteChoices[index];
    // Even zero minutes yields one breath, so a session is not empty.
    EXPECT_EQ(BreathingSession::forMinutes(Date {}, BreathingPattern::box, 0).breaths, 1);
}

// A closing hold is dropped: four box breaths take 4 × 16 - 4 = 60 seconds. Relax and calm already
// finish on an exhale, so they keep their full 3 × 19 = 57 and 6 × 10 = 60.
TEST(DayKitBreathingSessions, EndWithTheLastExhale)
{
    const BreathingSession box { Date { 1000 }, BreathingPattern::box, 4 };
    EXPECT_EQ(box.duration(), 60);
    EXPECT_EQ(box.end(), Date { 1060 });
    EXPECT_EQ((BreathingSession { Date {}, BreathingPattern::relax, 3 }).duration(), 57);
    EXPECT_EQ((BreathingSession { Date {}, BreathingPattern::calm, 6 }).duration(), 60);
}

TEST(DayKitBreathingSessions, NextChangeIsTheComingStepBoundary)
{
    const BreathingSession box { Date {}, BreathingPattern::box, 4 };
    struct Case
    {
        double after;
        double next;
    };
    // Times before the start answer as 0 does, and times past the end give the end. Half a
    // millisecond short of a boundary counts as having reached it, so 3.9995 gives 8 and a caller
    // woken slightly early is not sent to the same boundary again.
    for (const Case &c : { Case { -3, 4 }, Case { 0, 4 }, Case { 3.5, 4 }, Case { 3.9995, 8 },
             Case { 4, 8 }, Case { 17, 20 }, Case { 55, 56 }, Case { 57, 60 }, Case { 59.9995, 60 },
             Case { 75, 60 } })
        EXPECT_EQ(box.nextChange(c.after), c.next) << c.after;
}

TEST(DayKitBreathingMoments, FollowTheBreath)
{
    const Date start { 5000 };
    const BreathingSession box { start, BreathingPattern::box, 4 };
    struct Case
    {
        double t;
        BreathingStep::Kind step;
        double fullness;
        int64_t count;
        int64_t secondsLeft;
        const char *label;
        const char *instruction;
    };
    using enum BreathingStep::Kind;
    // Fullness eases along (1 - cos(πp)) / 2, where p is the part of the step done. The first
    // inhale rises from 0.45 and the last exhale falls back to it, while breaths in between use
    // the full range from 0 to 1. At t = 2, p is 0.5, giving 0.45 + 0.55 × 0.5 = 0.725. Both
    // countdowns round up: at 3.8 the step has 0.2 seconds left and shows 1, and the session has
    // 56.2 left and shows 57.
    for (const Case &c : {
             Case { 0, inhale, 0.45, 4, 60, "In", "Breathe in" },
             Case { 2, inhale, 0.725, 2, 58, "In", "Breathe in" },
             Case { 3.8, inhale, 0.45 + 0.55 * (1 - std::cos(0.95 * M_PI)) / 2, 1, 57, "In",
                 "Breathe in" },
             Case { 5, holdFull, 1, 3, 55, "Hold", "Hold" },
             Case { 10, exhale, 0.5, 2, 50, "Out", "Breathe out" },
             Case { 13, holdEmpty, 0, 3, 47, "Hold", "Hold" },
             Case { 16, inhale, 0, 4, 44, "In", "Breathe in" },
             Case { 18, inhale, 0.5, 2, 42, "In", "Breathe in" },
             Case { 58, exhale, 1 - 0.55 * 0.5, 2, 2, "Out", "Breathe out" },
             Case { 59.5, exhale, 1 - 0.55 * (1 - std::cos(0.875 * M_PI)) / 2, 1, 1, "Out",
                 "Breathe out" },
         }) {
        const BreathingMoment moment(box, start.adding(c.t));
        EXPECT_TRUE(moment.isActive()) << c.t;
        EXPECT_EQ(moment.step, c.step) << c.t;
        EXPECT_NEAR(moment.fullness, c.fullness, 1e-12) << c.t;
        EXPECT_NEAR(moment.left, (60 - c.t) / 60, 1e-12) << c.t;
        EXPECT_EQ(moment.count, c.count) << c.t;
        EXPECT_EQ(moment.secondsLeft, c.secondsLeft) << c.t;
        EXPECT_EQ(moment.label(), c.label) << c.t;
        EXPECT_EQ(moment.instruction(), c.instruction) << c.t;
    }
}

TEST(DayKitBreathingMoments, RestOutsideASession)
{
    const BreathingSession box { Date { 5000 }, BreathingPattern::box, 4 };
    // The end is exclusive, so 5060, exactly 60 seconds in, already rests. NaN compares false with
    // everything, so it must not slip through the range check as if it were inside the session.
    for (const std::optional<BreathingSession> &session :
        { std::optional<BreathingSession> {}, std::optional(box) })
        for (const double at :
            { 4999.0, 5060.0, 6000.0, std::numeric_limits<double>::quiet_NaN() }) {
            const BreathingMoment moment(session, Date { at });
            EXPECT_EQ(moment, BreathingMoment {}) << at;
            EXPECT_FALSE(moment.isActive());
            EXPECT_EQ(moment.fullness, BreathingMoment::restingFullness);
            EXPECT_EQ(moment.label(), "Breathe");
            EXPECT_EQ(moment.instruction(), "Breathe");
        }
}

} // namespace
} // namespace tarnwick
