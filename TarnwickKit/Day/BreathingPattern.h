#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

struct BreathingStep
{
    enum class Kind { inhale, holdFull, exhale, holdEmpty };

    Kind kind = Kind::inhale;
    double seconds = 0;

    friend bool operator==(const BreathingStep &, const BreathingStep &) = default;
};

enum class BreathingPattern { box, relax, calm };

inline constexpr std::array allBreathingPatterns { BreathingPattern::box, BreathingPattern::relax,
    BreathingPattern::calm };

std::string_view toString(BreathingPattern pattern);
std::optional<BreathingPattern> breathingPatternFromString(std::string_view text);
std::string_view title(BreathingPattern pattern);
std::span<const BreathingStep> steps(BreathingPattern pattern);
double cycleSeconds(BreathingPattern pattern);
// The steps' seconds joined by a middle dot: "4·7·8".
std::string rhythm(BreathingPattern pattern);
// "In for 4, hold for 7, out for 8".
std::string summary(BreathingPattern pattern);

// One pattern followed for a whole number of breaths.
struct BreathingSession
{
    static constexpr std::array<int64_t, 3> minuteChoices { 1, 3, 5 };

    Date start; // when the first inhale begins
    BreathingPattern pattern = BreathingPattern::box;
    int64_t breaths = 1;

    // The breaths that fill the minutes best, at least one.
    static BreathingSession forMinutes(Date start, BreathingPattern pattern, int64_t minutes);

    // Ends with the last exhale: a closing empty hold is not waited out.
    double duration() const;
    Date end() const { return start.adding(duration()); }
    // Seconds since the start of the next step boundary after the given seconds, at most the
    // duration.
    double nextChange(double after) const;

    friend bool operator==(const BreathingSession &, const BreathingSession &) = default;
};

// What a session shows at an instant.
struct BreathingMoment
{
    static constexpr double restingFullness = 0.45;

    std::optional<BreathingStep::Kind> step; // none when no session runs
    double fullness = restingFullness; // 0 empty ... 1 full
    double left = 0; // the part of the session still to come, 1 ... 0
    int64_t count = 0; // whole seconds left in the step
    int64_t secondsLeft = 0; // whole seconds left in the session

    BreathingMoment() = default;
    BreathingMoment(const std::optional<BreathingSession> &session, Date date);

    bool isActive() const { return step.has_value(); }
    std::string_view label() const; // "In", "Hold", "Out", "Breathe"
    std::string_view instruction() const; // "Breathe in", "Hold", "Breathe out", "Breathe"

    friend bool operator==(const BreathingMoment &, const BreathingMoment &) = default;
};

} // namespace tarnwick
