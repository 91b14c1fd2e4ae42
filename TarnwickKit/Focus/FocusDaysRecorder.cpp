/*
 * Turns the engine's pomodoro runs into whole-day figures and merges the grown ones into the
 * shared document. Each change of the runs reaches record, which sums them through dayTotals,
 * compares the sums with m_recorded and writes only the days that grew. m_recorded moves forward
 * only after a saved write, so it decides what is sent again.
 */
#include <TarnwickKit/Focus/FocusDaysRecorder.h>

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Focus/PomodoroEngine.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

std::int64_t recorderSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

std::int64_t recorderProduct(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    // Saturates upward only, which suits the one caller: it passes a positive number of rounds and
    // a length in minutes.
    return std::numeric_limits<std::int64_t>::max();
}

} // namespace

FocusDaysRecorder::FocusDaysRecorder(PomodoroEngine &engine,
    std::shared_ptr<SharedDocument<SharedFocusDays>> document, std::string app, const Clock &clock)
    : m_document(std::move(document))
    , m_app(std::move(app))
    , m_clock(clock)
{
    // Subscribed in the body, once all the members the handler uses are set, because it may run
    // before this call returns.
    m_watch = engine.subscribeRuns([this](const PomodoroEngine::Runs &runs) {
        std::vector<PomodoroRun> values;
        values.reserve(runs.size());
        for (const auto &[id, run] : runs)
            values.push_back(run);
        record(values);
    });
}

FocusDaysRecorder::DayTotals FocusDaysRecorder::dayTotals(const std::vector<PomodoroRun> &runs)
{
    DayTotals totals;
    for (const auto &run : runs) {
        if (!run.day || run.count < 1)
            continue;
        std::int64_t minutes = 0;
        for (const auto &session : run.sessions)
            minutes = recorderSum(minutes, std::max<std::int64_t>(session.minutes, 0));
        const auto kept = static_cast<std::int64_t>(run.sessions.size());
        // Rounds without a stored session are counted at the run's present focus length: a count
        // of 5 with 3 sessions kept and a length of 25 adds 50 minutes.
        if (run.count > kept) {
            minutes = recorderSum(minutes,
                recorderProduct(run.count - kept, run.lengths.minutes(PomodoroPhase::focus)));
        }
        // Runs that share a day add up, since the document keeps one tally per day for this app.
        auto &total = totals[*run.day];
        total.minutes = recorderSum(total.minutes, minutes);
        total.rounds = recorderSum(total.rounds, run.count);
    }
    return totals;
}

void FocusDaysRecorder::record(const std::vector<PomodoroRun> &runs)
{
    DayTotals grown;
    for (const auto &[day, total] : dayTotals(runs)) {
        const auto before = m_recorded.find(day);
        const auto last
            = before != m_recorded.end() ? before->second : SharedFocusDays::Total::zero();
        // Growth in either figure sends both; merge keeps the larger of each, so a figure that
        // shrank here does not lower the file's.
        if (total.minutes > last.minutes || total.rounds > last.rounds)
            grown.emplace(day, total);
    }
    if (grown.empty())
        return;
    const std::string today = DayStamp::string(m_clock.now(), DayStamp::gregorian());
    const auto written = m_document->update([grown, app = m_app, today](SharedFocusDays &days) {
        for (const auto &[day, total] : grown)
            days.merge(total.minutes, total.rounds, day, app, today);
    });
    // Only figures the file holds count as recorded; after a failed write the next pass tries
    // again.
    if (!isSaved(written))
        return;
    for (const auto &[day, total] : grown)
        m_recorded.insert_or_assign(day, total);
}

} // namespace tarnwick
