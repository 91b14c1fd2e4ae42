/*
 * Works out what a paced breathing session shows at an instant, purely from its start, pattern and
 * number of breaths. The step tables set the timing: their sum is the length of one breath, from
 * which come the number of breaths, the duration and the step boundaries. BreathingMoment divides
 * the elapsed time by the breath length, finds the step within that breath and turns it into a
 * fullness and countdowns. No running state is kept, so moments may be asked for in any order.
 */
#include <TarnwickKit/Day/BreathingPattern.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

using Kind = BreathingStep::Kind;

// A breath takes 16 seconds here, 19 in relaxSteps and 10 in calmSteps. Order matters: duration()
// looks at the last step alone to find a closing empty hold.
constexpr std::array boxSteps { BreathingStep { Kind::inhale, 4 },
    BreathingStep { Kind::holdFull, 4 }, BreathingStep { Kind::exhale, 4 },
    BreathingStep { Kind::holdEmpty, 4 } };
constexpr std::array relaxSteps { BreathingStep { Kind::inhale, 4 },
    BreathingStep { Kind::holdFull, 7 }, BreathingStep { Kind::exhale, 8 } };
constexpr std::array calmSteps { BreathingStep { Kind::inhale, 5 },
    BreathingStep { Kind::exhale, 5 } };

// A boundary this close ahead counts as passed, so a timer firing a little early moves on.
constexpr double boundaryTolerance = 0.001;
// The last exhale of a session empties only down to the resting fullness.
constexpr double lastExhaleDepth = 1 - BreathingMoment::restingFullness;

std::string_view verb(Kind kind)
{
    switch (kind) {
    case Kind::inhale:
        return "in";
    case Kind::exhale:
        return "out";
    case Kind::holdFull:
    case Kind::holdEmpty:
        return "hold";
    }
    return "hold";
}

std::string wholeSeconds(double seconds)
{
    // Cuts off a fraction, so the text is exact only while the tables hold whole seconds.
    return std::to_string(static_cast<int64_t>(seconds));
}

struct StepAt
{
    BreathingStep step;
    double into; // seconds into the step
};

StepAt stepAt(BreathingPattern pattern, double intoBreath)
{
    // Subtracts whole steps until the rest falls within one: in box, 9.5 seconds loses 4 and 4 and
    // lands 1.5 seconds into the exhale.
    const auto all = steps(pattern);
    std::size_t index = 0;
    // The last step is never subtracted, so the index stays inside the table even if rounding puts
    // the time at the very end of the breath.
    while (index + 1 < all.size() && intoBreath >= all[index].seconds) {
        intoBreath -= all[index].seconds;
        ++index;
    }
    return StepAt { all[index], intoBreath };
}

double easedProgress(double into, double length)
{
    const double progress = std::min(into / length, 1.0);
    // Half a cosine wave gives 0, 0.5 and 1 at the start, middle and end. It is flat at both ends,
    // so the movement slows into and out of each step.
    return (1 - std::cos(progress * std::numbers::pi)) / 2;
}

double fullnessOf(Kind kind, double eased, int64_t breath, int64_t breaths)
{
    switch (kind) {
    case Kind::inhale: {
        // The first inhale starts from the resting fullness, later ones from empty, where the
        // exhale before ended. Halfway through the first, the result is 0.45 + 0.55 * 0.5 = 0.725.
        const double base = breath == 0 ? BreathingMoment::restingFullness : 0;
        return base + (1 - base) * eased;
    }
    case Kind::holdFull:
        return 1;
    case Kind::exhale:
        // The last exhale ends at 1 - 0.55 = 0.45, which is also the fullness without a session,
        // so nothing jumps when the session ends.
        return 1 - (breath == breaths - 1 ? lastExhaleDepth : 1.0) * eased;
    case Kind::holdEmpty:
        return 0;
    }
    return BreathingMoment::restingFullness;
}

int64_t ceilingAtLeastOne(double seconds)
{
    // Rounding up makes a four-second step count 4, 3, 2, 1, each for one second, without showing
    // 0.
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(seconds)));
}

} // namespace

std::string_view toString(BreathingPattern pattern)
{
    switch (pattern) {
    case BreathingPattern::box:
        return "box";
    case BreathingPattern::relax:
        return "relax";
    case BreathingPattern::calm:
        return "calm";
    }
    return "box";
}

std::optional<BreathingPattern> breathingPatternFromString(std::string_view text)
{
    // Comparing with toString keeps parsing and writing in step. The match is exact, so "Box"
    // gives none.
    for (const BreathingPattern pattern : allBreathingPatterns)
        if (toString(pattern) == text)
            return pattern;
    return std::nullopt;
}

std::string_view title(BreathingPattern pattern)
{
    switch (pattern) {
    case BreathingPattern::box:
        return "Box";
    case BreathingPattern::relax:
        return "Relax";
    case BreathingPattern::calm:
        return "Calm";
    }
    return "Box";
}

// The span views a table with static lifetime, so it stays valid after the call.
std::span<const BreathingStep> steps(BreathingPattern pattern)
{
    switch (pattern) {
    case BreathingPattern::box:
        return boxSteps;
    case BreathingPattern::relax:
        return relaxSteps;
    case BreathingPattern::calm:
        return calmSteps;
    }
    return boxSteps;
}

double cycleSeconds(BreathingPattern pattern)
{
    double total = 0;
    for (const BreathingStep &step : steps(pattern))
        total += step.seconds;
    return total;
}

std::string rhythm(BreathingPattern pattern)
{
    std::string text;
    for (const BreathingStep &step : steps(pattern))
        text += (text.empty() ? "" : "·") + wholeSeconds(step.seconds);
    return text;
}

std::string summary(BreathingPattern pattern)
{
    std::string text;
    for (const BreathingStep &step : steps(pattern))
        text += (text.empty() ? "" : ", ") + std::string(verb(step.kind)) + " for "
            + wholeSeconds(step.seconds);
    return UnicodeText::uppercased(UnicodeText::firstCharacter(text))
        + UnicodeText::droppingFirstCharacters(text, 1);
}

BreathingSession BreathingSession::forMinutes(Date start, BreathingPattern pattern, int64_t minutes)
{
    // Rounds to the nearest whole breath: a minute of relax is 60 / 19 = 3.16, so 3 breaths, and a
    // minute of box is 3.75, so 4. Zero or negative minutes still give one.
    const int64_t breaths = std::max<int64_t>(
        1, std::llround(static_cast<double>(minutes) * 60 / cycleSeconds(pattern)));
    return BreathingSession { start, pattern, breaths };
}

double BreathingSession::duration() const
{
    const auto all = steps(pattern);
    // Only the final hold is left out, so four box breaths last 4 * 16 - 4 = 60 seconds.
    const double closingHold = all.back().kind == Kind::holdEmpty ? all.back().seconds : 0;
    return cycleSeconds(pattern) * static_cast<double>(breaths) - closingHold;
}

double BreathingSession::nextChange(double after) const
{
    const double cycle = cycleSeconds(pattern);
    // Starts at the beginning of the breath that holds the time, then adds steps until a boundary
    // lies ahead: in box, 21 starts at 16, passes 20 and gives 24.
    double boundary = std::floor(std::max(after, 0.0) / cycle) * cycle;
    for (const BreathingStep &step : steps(pattern)) {
        boundary += step.seconds;
        if (boundary > after + boundaryTolerance)
            break;
    }
    return std::min(boundary, duration());
}

BreathingMoment::BreathingMoment(const std::optional<BreathingSession> &session, Date date)
{
    if (!session)
        return;
    const double t = date.secondsSince(session->start);
    const double total = session->duration();
    // The negated form also turns away a time that is not a number, leaving the resting defaults.
    // Past this line the total is above zero, so dividing by it is defined.
    if (!(t >= 0 && t < total))
        return;
    const double cycle = cycleSeconds(session->pattern);
    // Three relax breaths last 57 seconds. At 25 the breath index is 1 with 6 seconds gone, which
    // is 2 seconds into the full hold: count is 5 and secondsLeft is 32.
    const auto breath = static_cast<int64_t>(t / cycle);
    const StepAt current = stepAt(session->pattern, t - cycle * static_cast<double>(breath));

    step = current.step.kind;
    fullness = fullnessOf(current.step.kind, easedProgress(current.into, current.step.seconds),
        breath, session->breaths);
    left = (total - t) / total;
    count = ceilingAtLeastOne(current.step.seconds - current.into);
    secondsLeft = ceilingAtLeastOne(total - t);
}

std::string_view BreathingMoment::label() const
{
    if (!step)
        return "Breathe";
    switch (*step) {
    case Kind::inhale:
        return "In";
    case Kind::exhale:
        return "Out";
    case Kind::holdFull:
    case Kind::holdEmpty:
        return "Hold";
    }
    return "Breathe";
}

std::string_view BreathingMoment::instruction() const
{
    if (!step)
        return "Breathe";
    switch (*step) {
    case Kind::inhale:
        return "Breathe in";
    case Kind::exhale:
        return "Breathe out";
    case Kind::holdFull:
    case Kind::holdEmpty:
        return "Hold";
    }
    return "Breathe";
}

} // namespace tarnwick
