#pragma once

#include <TarnwickKit/Focus/Pomodoro.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarnwick {

class ClockChangeWatch;
class TarnwickActivity;
class UserDefaults;

// The owner of an app's pomodoro timers, one run per client id, stored as one JSON object in the
// user defaults under the creator's key. One alarm settles whichever run ends first; a wake and a
// set clock settle what ended meanwhile. Ends settled on time are reported; ends found more than
// 120 s late are applied silently. Main thread only.
class PomodoroEngine
{
public:
    using Runs = std::map<UUID, PomodoroRun>;
    using PhaseEnd = std::function<void(const UUID &id, PomodoroPhase ended, const PomodoroRun &)>;

    // The alarm fires this long after the earliest end, so that the end has passed by then.
    static constexpr double alarmMargin = 0.05;

    // Loads, settles without reports, saves and arms the alarm; wakes come from the process's
    // activity monitor and clock changes from the system clock's watch.
    PomodoroEngine(UserDefaults &defaults, std::string key, const Clock &clock);
    PomodoroEngine(UserDefaults &defaults, std::string key, const Clock &clock,
        TarnwickActivity &activity, ClockChangeWatch &clockChanges);
    ~PomodoroEngine();
    PomodoroEngine(const PomodoroEngine &) = delete;
    PomodoroEngine &operator=(const PomodoroEngine &) = delete;

    const Runs &runs() const { return m_runs.value(); }
    // The current runs at once, then every new map.
    [[nodiscard]] Subscription subscribeRuns(std::function<void(const Runs &)> handler);
    // Told before each change of the runs.
    [[nodiscard]] Subscription subscribeWillChange(std::function<void()> handler)
    {
        return m_willChange.subscribe(std::move(handler));
    }
    void setOnPhaseEnd(PhaseEnd onPhaseEnd) { m_onPhaseEnd = std::move(onPhaseEnd); }

    PomodoroRun run(const UUID &id) const;
    void toggle(const UUID &id);
    void skip(const UUID &id);
    void reset(const UUID &id);
    void setMinutes(std::int64_t minutes, PomodoroPhase phase, const UUID &id);
    void set(const PomodoroRun &run, const UUID &id);
    void keepOnly(const std::set<UUID> &ids);
    void refresh() { checkDue(true); }

    bool hasAlarm() const { return m_alarm != nullptr; }

private:
    enum class LoadResult { complete, lossyEntries, unreadable };
    enum class Saving { save, skip };

    LoadResult load();
    void checkDue(bool notify, Saving saving = Saving::save);
    void save();
    void reschedule();
    void put(const UUID &id, PomodoroRun run);
    void change(const UUID &id, const std::function<void(PomodoroRun &)> &change);

    UserDefaults &m_defaults;
    std::string m_key;
    const Clock &m_clock;
    Published<Runs> m_runs;
    Signal<> m_willChange;
    PhaseEnd m_onPhaseEnd;
    WorkItemHandle m_alarm;
    // Stored entries that are not runs, written back so no save deletes them, until a command
    // stores a run under their id or keepOnly drops the id.
    std::map<UUID, nlohmann::json> m_keptAside;
    // A stored value that is no object at all stays untouched by checks; a command replaces it.
    bool m_keepsUnreadableValue = false;
    // What the wake handler reaches; gone with the engine, so a later wake does nothing.
    std::shared_ptr<PomodoroEngine *> m_self;
    Subscription m_clockChanges;
};

} // namespace tarnwick
