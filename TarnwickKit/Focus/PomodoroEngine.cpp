/*
 * Keeps the pomodoro runs in a map by client id, stores them in the user defaults and settles
 * phases whose end has passed. A command goes through change(), which edits a copy of one run,
 * puts it back, saves and rearms the alarm. The alarm, a wake and a clock change go through
 * checkDue(), which settles the due runs, saves, rearms the alarm and then reports the ends. Both
 * replace the map through put(), which emits m_willChange before the new map is set.
 */
#include <TarnwickKit/Focus/PomodoroEngine.h>

#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// The system's current time zone, read at each settling.
constexpr std::string_view pomodoroCurrentZone {};

} // namespace

PomodoroEngine::PomodoroEngine(UserDefaults &defaults, std::string key, const Clock &clock)
    : PomodoroEngine(
        defaults, std::move(key), clock, TarnwickActivity::shared(), ClockChangeWatch::shared())
{
}

PomodoroEngine::PomodoroEngine(UserDefaults &defaults, std::string key, const Clock &clock,
    TarnwickActivity &activity, ClockChangeWatch &clockChanges)
    : m_defaults(defaults)
    , m_key(std::move(key))
    , m_clock(clock)
    , m_self(std::make_shared<PomodoroEngine *>(this))
{
    // After a lossy load, saving would delete what could not be read: it waits for a command.
    const auto loaded = load();
    m_keepsUnreadableValue = loaded == LoadResult::unreadable;
    // No reports at this point: no handler can be set before the constructor has returned.
    checkDue(false, loaded == LoadResult::complete ? Saving::save : Saving::skip);
    std::weak_ptr<PomodoroEngine *> self = m_self;
    activity.onWake([self] {
        if (const auto engine = self.lock())
            (*engine)->checkDue(true);
    });
    m_clockChanges = clockChanges.subscribe([this] { checkDue(true); });
}

PomodoroEngine::~PomodoroEngine()
{
    // The pending alarm captures this, so it must not fire after the engine is gone.
    if (m_alarm)
        m_alarm->cancel();
}

Subscription PomodoroEngine::subscribeRuns(std::function<void(const Runs &)> handler)
{
    // Called before the subscription, because the move below gives the handler away.
    handler(runs());
    return m_runs.subscribe(std::move(handler));
}

PomodoroRun PomodoroEngine::run(const UUID &id) const
{
    const auto found = runs().find(id);
    return found != runs().end() ? found->second : PomodoroRun {};
}

PomodoroEngine::LoadResult PomodoroEngine::load()
{
    const auto bytes = m_defaults.data(m_key);
    // Nothing stored yet counts as a complete load, so the first check may save.
    if (!bytes)
        return LoadResult::complete;
    const auto json = SharedJSON::parse(*bytes);
    if (!json || !json->is_object())
        return LoadResult::unreadable;
    LoadResult result = LoadResult::complete;
    for (const auto &[text, value] : json->items()) {
        const auto id = UUID::fromString(text);
        if (!id)
            continue;
        if (auto run = PomodoroRun::fromJSON(value)) {
            put(*id, *run);
        } else if (!runs().contains(*id)) {
            // Ids parse in any letter case: a run under one spelling wins over a bad value
            // under another.
            m_keptAside[*id] = value;
            result = LoadResult::lossyEntries;
        }
    }
    return result;
}

void PomodoroEngine::put(const UUID &id, PomodoroRun run)
{
    // A run now stands under this id, so save() must not write the old bad value back.
    m_keptAside.erase(id);
    m_willChange.emit();
    auto next = runs();
    next.insert_or_assign(id, std::move(run));
    m_runs.set(std::move(next));
}

void PomodoroEngine::checkDue(bool notify, Saving saving)
{
    const Date now = m_clock.now();
    std::vector<std::pair<UUID, PomodoroPhase>> ended;
    // A copy, because put() replaces the map while this loop runs.
    const Runs before = runs();
    for (const auto &[id, stored] : before) {
        PomodoroRun run = stored;
        const auto ending = run.endIfDue(now, pomodoroCurrentZone);
        if (ending.kind == PomodoroRun::Ending::Kind::ended)
            ended.emplace_back(id, ending.phase);
        // An unchanged run is not put back, so subscribers hear nothing of it.
        if (!(run == stored))
            put(id, std::move(run));
    }
    if (saving == Saving::save && !m_keepsUnreadableValue)
        save();
    reschedule();
    if (!notify)
        return;
    // Reports come last, when all runs are settled and the alarm is set, so a handler may itself
    // issue commands.
    for (const auto &[id, phase] : ended) {
        // Looked up afresh, since an earlier handler call may have dropped the id or changed its
        // run.
        const auto found = runs().find(id);
        if (found != runs().end() && m_onPhaseEnd)
            m_onPhaseEnd(id, phase, found->second);
    }
}

// Starts from run(), so a command on an unknown id edits a default run and thereby creates the
// entry.
void PomodoroEngine::change(const UUID &id, const std::function<void(PomodoroRun &)> &change)
{
    PomodoroRun next = run(id);
    change(next);
    put(id, std::move(next));
    save();
    reschedule();
}

void PomodoroEngine::toggle(const UUID &id)
{
    const Date now = m_clock.now();
    change(id, [&](PomodoroRun &run) { run.toggle(now); });
}

void PomodoroEngine::skip(const UUID &id)
{
    const Date now = m_clock.now();
    change(id, [&](PomodoroRun &run) { run.skip(now); });
}

void PomodoroEngine::reset(const UUID &id)
{
    change(id, [](PomodoroRun &run) { run.reset(); });
}

void PomodoroEngine::setMinutes(std::int64_t minutes, PomodoroPhase phase, const UUID &id)
{
    change(id, [&](PomodoroRun &run) { run.setMinutes(minutes, phase); });
}

void PomodoroEngine::set(const PomodoroRun &given, const UUID &id)
{
    change(id, [&](PomodoroRun &run) { run = given; });
}

void PomodoroEngine::keepOnly(const std::set<UUID> &ids)
{
    std::vector<UUID> others;
    for (const auto &[id, run] : runs()) {
        if (!ids.contains(id))
            others.push_back(id);
    }
    // Erasing can only shrink the map, so comparing sizes tells whether anything was dropped.
    const auto keptAsideBefore = m_keptAside.size();
    std::erase_if(m_keptAside, [&](const auto &entry) { return !ids.contains(entry.first); });
    // An empty set clears, even a stored value that could not be read at all.
    const bool clearsUnreadableValue = ids.empty() && m_keepsUnreadableValue;
    if (others.empty() && m_keptAside.size() == keptAsideBefore && !clearsUnreadableValue)
        return;
    for (const auto &id : others) {
        m_willChange.emit();
        auto next = runs();
        next.erase(id);
        m_runs.set(std::move(next));
    }
    save();
    reschedule();
}

void PomodoroEngine::save()
{
    m_keepsUnreadableValue = false;
    nlohmann::json stored = nlohmann::json::object();
    // Kept values and runs never share an id: put() erases the kept value, and load() keeps none
    // where a run exists.
    for (const auto &[id, value] : m_keptAside)
        stored[id.uuidString()] = value;
    const PomodoroRun fresh;
    for (const auto &[id, run] : runs()) {
        // A default run is left out, as run() returns the same for a missing id.
        if (!(run == fresh))
            stored[id.uuidString()] = run.toJSON();
    }
    if (stored.empty()) {
        m_defaults.remove(m_key);
        return;
    }
    if (auto bytes = SharedJSON::encode(stored))
        m_defaults.setData(m_key, std::move(*bytes));
}

void PomodoroEngine::reschedule()
{
    if (m_alarm)
        m_alarm->cancel();
    m_alarm.reset();
    std::optional<Date> earliest;
    for (const auto &[id, run] : runs()) {
        if (run.endsAt && (!earliest || *run.endsAt < *earliest))
            earliest = run.endsAt;
    }
    if (!earliest)
        return;
    const Date now = m_clock.now();
    // An end already past counts as now: one 10 s ahead gives a delay of 10.05 s, one 3 s ago
    // gives 0.05 s.
    const Date fireAt = std::max(*earliest, now).adding(alarmMargin);
    m_alarm = Queue::main().asyncAfter(fireAt.secondsSince(now), [this] {
        // The handle is dropped first, so that reschedule() inside checkDue() does not cancel the
        // item now running.
        m_alarm.reset();
        checkDue(true);
    });
}

} // namespace tarnwick
