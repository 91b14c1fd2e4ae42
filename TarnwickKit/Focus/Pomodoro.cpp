/*
 * Runs the pomodoro cycle as a value: a focus phase leads to a short or long break, and a break
 * back to focus. A run is running while endsAt is set, paused while pausedLeft is set, and
 * otherwise waits with its full duration. toggle moves between these states, while skip and
 * endIfDue both change phase through advance, which records a completed focus. Time passes only
 * through the dates callers hand in, so endIfDue has to be called for a due phase to end;
 * pomodoroMoments plays this forward on a copy.
 */
#include <TarnwickKit/Focus/Pomodoro.h>

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/SaturatingArithmetic.h>
#include <TarnwickKit/Documents/SharedJSON.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

struct PomodoroPhaseName
{
    PomodoroPhase phase;
    std::string_view text;
    std::string_view title;
};

// pomodoroPhaseName uses the phase's numeric value as an index here, so the entries must stand in
// the order of the enum's values.
constexpr std::array<PomodoroPhaseName, 3> pomodoroPhaseNames { {
    { PomodoroPhase::focus, "focus", "Focus" },
    { PomodoroPhase::shortBreak, "shortBreak", "Short break" },
    { PomodoroPhase::longBreak, "longBreak", "Long break" },
} };

const PomodoroPhaseName &pomodoroPhaseName(PomodoroPhase phase)
{
    return pomodoroPhaseNames[static_cast<std::size_t>(phase)];
}

// Whole seconds up from a span, saturating far outside the 64-bit range.
std::int64_t pomodoroSecondsUp(double seconds)
{
    // A span already past gives 0, and a started second counts whole: 0.2 s gives 1.
    const double up = std::ceil(std::max(0.0, seconds));
    // The bound lies just below 2^63, so the cast below stays in range; the negated test would
    // also catch a value that compares with nothing.
    if (!(up < 9.2e18))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(up);
}

// A missing key and a value that is no integer give the same empty result, so callers need one
// fallback for both.
std::optional<std::int64_t> pomodoroInteger(const nlohmann::json &json, std::string_view key)
{
    const auto *value = SharedJSON::field(json, key);
    return value ? SharedJSON::integer(*value) : std::nullopt;
}

} // namespace

std::string_view toString(PomodoroPhase phase)
{
    return pomodoroPhaseName(phase).text;
}

std::optional<PomodoroPhase> pomodoroPhaseFromString(std::string_view text)
{
    for (const auto &name : pomodoroPhaseNames) {
        if (name.text == text)
            return name.phase;
    }
    return std::nullopt;
}

std::string_view title(PomodoroPhase phase)
{
    return pomodoroPhaseName(phase).title;
}

std::int64_t PomodoroLengths::minutes(PomodoroPhase phase) const
{
    const std::int64_t stored = phase == PomodoroPhase::focus ? focus
        : phase == PomodoroPhase::shortBreak                  ? shortBreak
                                                              : longBreak;
    // Clamped on reading as well as in setMinutes, because fromJSON stores the figures as it finds
    // them.
    return std::clamp(stored, shortest, longest);
}

void PomodoroLengths::setMinutes(std::int64_t minutes, PomodoroPhase phase)
{
    // The conditional below yields the field itself, not a copy, so the assignment lands in the
    // chosen one.
    const std::int64_t clamped = std::clamp(minutes, shortest, longest);
    (phase == PomodoroPhase::focus               ? focus
            : phase == PomodoroPhase::shortBreak ? shortBreak
                                                 : longBreak)
        = clamped;
}

std::optional<PomodoroLengths> PomodoroLengths::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    PomodoroLengths lengths;
    // A missing or mistyped length keeps its default, without affecting the other two.
    lengths.focus = pomodoroInteger(json, "focus").value_or(lengths.focus);
    lengths.shortBreak = pomodoroInteger(json, "shortBreak").value_or(lengths.shortBreak);
    lengths.longBreak = pomodoroInteger(json, "longBreak").value_or(lengths.longBreak);
    return lengths;
}

nlohmann::json PomodoroLengths::toJSON() const
{
    return { { "focus", focus }, { "shortBreak", shortBreak }, { "longBreak", longBreak } };
}

std::optional<PomodoroSession> PomodoroSession::fromJSON(const nlohmann::json &json)
{
    const auto *end = SharedJSON::field(json, "end");
    const auto endDate = end ? SharedJSON::date(*end) : std::nullopt;
    const auto minutes = pomodoroInteger(json, "minutes");
    if (!endDate || !minutes)
        return std::nullopt;
    return PomodoroSession { *endDate, *minutes };
}

nlohmann::json PomodoroSession::toJSON() const
{
    return { { "end", SharedJSON::dateValue(end) }, { "minutes", minutes } };
}

// Both members start from the parameter, so the order in which they are declared does not matter.
PomodoroRun::PomodoroRun(PomodoroLengths runLengths)
    : duration(runLengths.seconds(PomodoroPhase::focus))
    , lengths(runLengths)
{
}

std::int64_t PomodoroRun::remaining(Date now) const
{
    // Rounded up, so a running phase shows 1 until its end is reached and 0 only from then on.
    if (endsAt)
        return pomodoroSecondsUp(endsAt->secondsSince(now));
    return pausedLeft.value_or(duration);
}

double PomodoroRun::remainingInterval(Date now) const
{
    if (endsAt)
        return std::max(0.0, endsAt->secondsSince(now));
    return static_cast<double>(pausedLeft.value_or(duration));
}

double PomodoroRun::fractionLeft(Date now) const
{
    // Guards the division below against a duration of 0.
    if (duration < 1)
        return 0;
    return std::clamp(remainingInterval(now) / static_cast<double>(duration), 0.0, 1.0);
}

std::int64_t PomodoroRun::roundNumber() const
{
    // During focus the round under way is one more than those finished; during a break it is the
    // one just finished. With finished at 1, focus shows round 2 and the break before it round 1.
    // The clamp lifts 0 to 1 in a break reached by skipping the first focus.
    const std::int64_t round = phase == PomodoroPhase::focus ? finished + 1 : finished;
    return std::clamp<std::int64_t>(round, 1, roundsPerLongBreak);
}

std::int64_t PomodoroRun::countOn(Date date, std::string_view timeZone) const
{
    // A run that has no day yet equals no stamp, so it counts 0.
    return day == dayStamp(date, timeZone) ? count : 0;
}

std::vector<PomodoroSession> PomodoroRun::sessionsOn(Date date, std::string_view timeZone) const
{
    return day == dayStamp(date, timeZone) ? sessions : std::vector<PomodoroSession> {};
}

std::string PomodoroRun::dayStamp(Date date, std::string_view timeZone)
{
    return DayStamp::string(date, IcuCalendar::gregorian(timeZone));
}

void PomodoroRun::toggle(Date now)
{
    if (endsAt) {
        // Pausing keeps whole seconds, rounded up: with 90.3 s left, 91 are stored and resuming
        // runs for 91. A phase already past its end pauses at 0.
        pausedLeft = pomodoroSecondsUp(endsAt->secondsSince(now));
        endsAt.reset();
        return;
    }
    // Starts a waiting phase with its full duration and a paused one with what was left; clearing
    // pausedLeft afterwards keeps the two states apart.
    endsAt = now.adding(static_cast<double>(pausedLeft.value_or(duration)));
    pausedLeft.reset();
}

void PomodoroRun::reset()
{
    // Goes back to the first focus of a cycle, but leaves the lengths and the day's count and
    // sessions as they are.
    phase = PomodoroPhase::focus;
    duration = lengths.seconds(PomodoroPhase::focus);
    endsAt.reset();
    pausedLeft.reset();
    finished = 0;
}

void PomodoroRun::skip(Date now)
{
    // Not completing means that nothing is recorded, so the time zone is not read.
    advance(false, false, now, {});
}

void PomodoroRun::setMinutes(std::int64_t minutes, PomodoroPhase forPhase)
{
    lengths.setMinutes(minutes, forPhase);
    // An active phase keeps the duration it began with; the new length applies when that phase
    // next starts.
    if (phase == forPhase && !isActive())
        duration = lengths.seconds(forPhase);
}

void PomodoroRun::advance(bool completing, bool late, Date now, std::string_view timeZone)
{
    // These three must be read before the phase and endsAt are overwritten below.
    const bool wasRunning = isRunning();
    const Date phaseEnd = endsAt.value_or(now);
    const PomodoroPhase ended = phase;
    PomodoroPhase next = PomodoroPhase::focus;
    if (isBreak(ended)) {
        // Only the long break closes the cycle; a short break leaves the finished rounds standing
        // for the next focus.
        if (ended == PomodoroPhase::longBreak)
            finished = 0;
    } else {
        // A skipped focus adds no finished round and no session, yet still leads to a break.
        if (completing) {
            ++finished;
            // A late ending is dated to when the phase was due, not to when it was noticed.
            // Seconds become whole minutes: 1500 give 25.
            record(PomodoroSession { late ? phaseEnd : now, duration / 60 }, now, timeZone);
        }
        next = finished < roundsPerLongBreak ? PomodoroPhase::shortBreak : PomodoroPhase::longBreak;
    }
    phase = next;
    duration = lengths.seconds(next);
    pausedLeft.reset();
    // A focus completed on time runs straight into its break. A completed break, or a phase
    // noticed late, leaves the next one waiting for toggle. A skip carries on only if the clock
    // was running.
    const bool startsAtOnce = completing ? (ended == PomodoroPhase::focus && !late) : wasRunning;
    if (startsAtOnce)
        endsAt = now.adding(static_cast<double>(duration));
    else
        endsAt.reset();
}

void PomodoroRun::record(const PomodoroSession &session, Date now, std::string_view timeZone)
{
    const std::string stamp = dayStamp(now, timeZone);
    // The first session of another day starts the count and the list afresh; a run without a day
    // takes this path too.
    if (day != stamp) {
        day = stamp;
        count = 0;
        sessions.clear();
    }
    count = saturatingSum(count, 1);
    sessions.push_back(session);
    // Drops the oldest sessions beyond the cap while count keeps growing, so count can exceed the
    // number of sessions.
    if (sessions.size() > sessionCap)
        sessions.erase(sessions.begin(), sessions.end() - static_cast<std::ptrdiff_t>(sessionCap));
}

PomodoroRun::Ending PomodoroRun::endIfDue(Date now, std::string_view timeZone)
{
    // A phase whose end equals now is already due, which pomodoroMoments relies on.
    if (!endsAt || *endsAt > now)
        return Ending::none();
    const bool late = now.secondsSince(*endsAt) > lateLimit;
    // Kept before advance changes the phase, because the result names the one that ended.
    const PomodoroPhase ended = phase;
    advance(true, late, now, timeZone);
    return late ? Ending::endedLate(ended) : Ending::ended(ended);
}

// Lists the run's state at `from` and at each later phase end if nobody acts. With 10 minutes of
// focus left and a 5-minute break next, the moments fall at 0, 10 and 15; the focus after that
// waits, so the list ends.
std::vector<DayTimeline::Moment<PomodoroRun>> pomodoroMoments(
    const PomodoroRun &run, Date from, std::int64_t limit, std::string_view timeZone)
{
    PomodoroRun copy = run;
    copy.endIfDue(from, timeZone);
    std::vector<DayTimeline::Moment<PomodoroRun>> result { { from, copy } };
    // A limit of 0 or less still gives the moment at `from`.
    const auto most = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
    while (result.size() < most) {
        // Each end must lie after the last moment, so dates strictly rise and no moment repeats.
        if (!copy.endsAt || !(*copy.endsAt > result.back().date))
            break;
        const Date at = *copy.endsAt;
        copy.endIfDue(at, timeZone);
        result.push_back({ at, copy });
    }
    return result;
}

std::optional<PomodoroRun> PomodoroRun::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    PomodoroRun run;
    // Lengths and phase are read before the duration, whose fallback is the length of that phase.
    if (const auto *lengths = SharedJSON::field(json, "lengths"))
        run.lengths = PomodoroLengths::fromJSON(*lengths).value_or(PomodoroLengths {});
    const auto *phase = SharedJSON::field(json, "phase");
    const auto phaseText = phase ? SharedJSON::string(*phase) : std::nullopt;
    run.phase = (phaseText ? pomodoroPhaseFromString(*phaseText) : std::nullopt)
                    .value_or(PomodoroPhase::focus);
    const auto duration = pomodoroInteger(json, "duration");
    run.duration = duration ? std::max<std::int64_t>(*duration, 1) : run.lengths.seconds(run.phase);
    if (const auto *endsAt = SharedJSON::field(json, "endsAt"))
        run.endsAt = SharedJSON::date(*endsAt);
    // A readable end date wins over pausedLeft, so a run read from JSON is not both running and
    // paused.
    if (!run.endsAt) {
        if (const auto pausedLeft = pomodoroInteger(json, "pausedLeft"))
            run.pausedLeft = std::max<std::int64_t>(*pausedLeft, 0);
    }
    run.finished = std::clamp<std::int64_t>(
        pomodoroInteger(json, "finished").value_or(0), 0, roundsPerLongBreak);
    if (const auto *day = SharedJSON::field(json, "day"))
        run.day = SharedJSON::string(*day);
    run.count = std::max<std::int64_t>(pomodoroInteger(json, "count").value_or(0), 0);
    const auto *sessions = SharedJSON::field(json, "sessions");
    if (sessions && sessions->is_array()) {
        for (const auto &element : *sessions) {
            auto session = PomodoroSession::fromJSON(element);
            if (!session) {
                // One unreadable session empties the whole list, but count stays as read, so
                // FocusDaysRecorder then values all those rounds at the run's focus length.
                run.sessions.clear();
                break;
            }
            run.sessions.push_back(*session);
        }
    }
    return run;
}

nlohmann::json PomodoroRun::toJSON() const
{
    nlohmann::json json = { { "phase", toString(phase) }, { "duration", duration },
        { "finished", finished }, { "lengths", lengths.toJSON() }, { "count", count } };
    auto sessionsJSON = nlohmann::json::array();
    for (const auto &session : sessions)
        sessionsJSON.push_back(session.toJSON());
    json["sessions"] = std::move(sessionsJSON);
    // Optional values are written only when set; fromJSON takes a missing key as unset.
    if (endsAt)
        json["endsAt"] = SharedJSON::dateValue(*endsAt);
    if (pausedLeft)
        json["pausedLeft"] = *pausedLeft;
    if (day)
        json["day"] = *day;
    return json;
}

} // namespace tarnwick
