#pragma once

#include <TarnwickKit/Day/DayTimeline.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class PomodoroPhase { focus, shortBreak, longBreak };

inline constexpr std::array<PomodoroPhase, 3> allPomodoroPhases { PomodoroPhase::focus,
    PomodoroPhase::shortBreak, PomodoroPhase::longBreak };

std::string_view toString(PomodoroPhase phase);
// The stored text exactly, letter case included.
std::optional<PomodoroPhase> pomodoroPhaseFromString(std::string_view text);
std::string_view title(PomodoroPhase phase);
constexpr bool isBreak(PomodoroPhase phase)
{
    return phase != PomodoroPhase::focus;
}

// Minutes per phase as given or stored; every use clamps them to 1-180.
struct PomodoroLengths
{
    static constexpr std::int64_t shortest = 1;
    static constexpr std::int64_t longest = 180;
    static constexpr std::array<std::int64_t, 5> focusChoices { 15, 25, 30, 45, 50 };
    static constexpr std::array<std::int64_t, 3> shortBreakChoices { 3, 5, 10 };
    static constexpr std::array<std::int64_t, 4> longBreakChoices { 10, 15, 20, 30 };

    std::int64_t focus = 25;
    std::int64_t shortBreak = 5;
    std::int64_t longBreak = 15;

    std::int64_t minutes(PomodoroPhase phase) const;
    std::int64_t seconds(PomodoroPhase phase) const { return minutes(phase) * 60; }
    void setMinutes(std::int64_t minutes, PomodoroPhase phase);

    // Key by key: a missing or mistyped one takes its default; only a non-object fails.
    static std::optional<PomodoroLengths> fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;

    friend bool operator==(const PomodoroLengths &, const PomodoroLengths &) = default;
};

// One finished focus phase.
struct PomodoroSession
{
    Date end;
    std::int64_t minutes = 0;

    Date start() const { return end.adding(-static_cast<double>(minutes) * 60); }

    // Both keys are required.
    static std::optional<PomodoroSession> fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;

    friend bool operator==(const PomodoroSession &, const PomodoroSession &) = default;
};

// The whole state of one pomodoro timer. It reads no clock: now, and where the day matters a
// time zone (a tz identifier, empty for the system's), come from the caller.
struct PomodoroRun
{
    static constexpr std::int64_t roundsPerLongBreak = 4;
    static constexpr double lateLimit = 120;
    static constexpr std::size_t sessionCap = 24;

    struct Ending
    {
        enum class Kind { none, ended, endedLate };

        Kind kind = Kind::none;
        PomodoroPhase phase = PomodoroPhase::focus;

        static constexpr Ending none() { return {}; }
        static constexpr Ending ended(PomodoroPhase phase) { return { Kind::ended, phase }; }
        static constexpr Ending endedLate(PomodoroPhase phase)
        {
            return { Kind::endedLate, phase };
        }

        friend constexpr bool operator==(const Ending &a, const Ending &b)
        {
            return a.kind == b.kind && (a.kind == Kind::none || a.phase == b.phase);
        }
    };

    PomodoroPhase phase = PomodoroPhase::focus;
    std::int64_t duration = 1500;
    std::optional<Date> endsAt;
    std::optional<std::int64_t> pausedLeft;
    std::int64_t finished = 0;
    PomodoroLengths lengths;
    std::optional<std::string> day;
    std::int64_t count = 0;
    std::vector<PomodoroSession> sessions;

    PomodoroRun() = default;
    explicit PomodoroRun(PomodoroLengths lengths);

    bool isRunning() const { return endsAt.has_value(); }
    bool isPaused() const { return pausedLeft.has_value(); }
    bool isActive() const { return isRunning() || isPaused(); }
    bool isFresh() const { return phase == PomodoroPhase::focus && !isActive() && finished == 0; }
    std::int64_t remaining(Date now) const;
    double remainingInterval(Date now) const;
    double fractionLeft(Date now) const;
    std::int64_t roundNumber() const;
    // The day's tally when `day` is the stamp of the date in the zone, else nothing.
    std::int64_t countOn(Date date, std::string_view timeZone) const;
    std::vector<PomodoroSession> sessionsOn(Date date, std::string_view timeZone) const;
    static std::string dayStamp(Date date, std::string_view timeZone);

    void toggle(Date now);
    void reset();
    void skip(Date now);
    void setMinutes(std::int64_t minutes, PomodoroPhase forPhase);
    void advance(bool completing, bool late, Date now, std::string_view timeZone);
    void record(const PomodoroSession &session, Date now, std::string_view timeZone);
    Ending endIfDue(Date now, std::string_view timeZone);

    // Key by key; only a value that is not an object fails.
    static std::optional<PomodoroRun> fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;

    friend bool operator==(const PomodoroRun &, const PomodoroRun &) = default;
};

// The run's coming phase changes from the start on, at most `limit` moments (at least 1). Free,
// since a moment needs the run's type complete.
std::vector<DayTimeline::Moment<PomodoroRun>> pomodoroMoments(
    const PomodoroRun &run, Date from, std::int64_t limit, std::string_view timeZone);

} // namespace tarnwick
