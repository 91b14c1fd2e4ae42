#pragma once

#include <TarnwickBarCore/Feeds/BarFeeding.h>

#include <TarnwickBarCore/Everyday/BarClockSteps.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

class CalendarAgenda;
class ClockChangeWatch;
class NowPlayingMonitor;
class PowerAssertions;
class TarnwickActivity;

// The five modules whose data the program shares with its sibling apps: follows, for each wanted
// one, the shared timers document, the shared keep-awake session, the calendar agenda or the
// now-playing monitor, and publishes one BarFamilyState. Runs the minute tick and, while a timer
// runs, the second tick that rings timers as they end. When the wall clock is set, the timers
// this program started keep the time they had left. A timer whose dates this run's clock cannot
// have lived through (a start or a finish after now: a clock set while nothing watched) is shown
// sanely but kept in the document as it is, until the user acts on it or it truly ends. Main
// thread only.
class BarFamily final : public BarFamilyFeeding, public std::enable_shared_from_this<BarFamily>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    static constexpr std::string_view holdName = "Tarnwick Pennant";
    static constexpr std::string_view agendaDemandKey = "bar";
    static constexpr double secondInterval = 1.0;
    static constexpr double secondTolerance = 0.1;
    static constexpr double minuteInterval = 60;
    static constexpr double minuteTolerance = 0.5;
    static constexpr std::array familyModules { BarModuleID::calendar, BarModuleID::clocks,
        BarModuleID::timers, BarModuleID::keepAwake, BarModuleID::nowPlaying };
    static constexpr std::array minuteModules { BarModuleID::clocks, BarModuleID::calendar,
        BarModuleID::keepAwake };

    // Where the feed's sources and clocks come from.
    struct Environment
    {
        const Clock *clock = nullptr;
        // Seconds on a clock that is never set, and the watch of the wall clock being set; none:
        // as BarWallClock pairs them with the clock.
        std::function<double()> elapsed;
        ClockChangeWatch *clockChanges = nullptr;
        TarnwickActivity *activity = nullptr;
        std::shared_ptr<PowerAssertions> assertions;
        // A follower of the shared keep-awake session, made when the module becomes wanted.
        std::function<std::shared_ptr<KeepAwakeShare>()> makeKeepAwakeShare;
        std::shared_ptr<CalendarAgenda> agenda;
        // The calendar access the system reports now.
        std::function<AgendaAccess()> currentAccess;
        std::shared_ptr<NowPlayingMonitor> monitor;
        // Plays the sound of a timer that ended.
        std::function<void()> ring;
        // Stored in the timers this program finishes.
        std::string ringer;

        // The machine's: the shared agenda and monitor (with the now-playing stream installed),
        // power assertions over the buses, and the desktop's "complete" sound.
        static Environment system();
    };

    static const std::shared_ptr<BarFamily> &shared();
    static std::shared_ptr<BarFamily> make(Environment environment);
    BarFamily(Passkey, Environment environment);
    ~BarFamily() override;
    BarFamily(const BarFamily &) = delete;
    BarFamily &operator=(const BarFamily &) = delete;

    void setWanted(const std::set<BarModuleID> &wanted) override;
    // For good: later wants and session values are ignored; documents and state stay.
    void stop() override;
    BarFamilyState state() const override { return m_state.value(); }

    // A running timer of `minutes` appended to the shared document; nothing when it is not open.
    void startTimer(std::int64_t minutes, std::optional<std::string> label);
    void removeTimer(const UUID &id);

    // Present while the timers module is wanted.
    SharedDocument<SharedTimers> *timers() const { return m_timers.get(); }
    // Present while the keep-awake module is wanted.
    const std::shared_ptr<KeepAwakeShare> &keepAwake() const { return m_keepAwake; }
    const KeepAwakeHold &hold() const { return m_hold; }
    const std::set<BarModuleID> &wanted() const { return m_wanted; }
    Date minuteTicked() const { return m_minuteTicked.value(); }
    Date secondTicked() const { return m_secondTicked.value(); }
    bool hasMinuteTimer() const { return m_minuteTimer || m_firstMinute; }
    bool hasSecondTimer() const { return m_secondTimer != nullptr; }
    bool isStopped() const { return m_stopped; }

    [[nodiscard]] Subscription subscribeToState(Published<BarFamilyState>::Handler handler);
    [[nodiscard]] Subscription subscribeToMinuteTicked(Published<Date>::Handler handler);
    [[nodiscard]] Subscription subscribeToSecondTicked(Published<Date>::Handler handler);
    // Told on each minute tick, also when the state stays the same, so that times are redrawn.
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> handler);

private:
    using StateChange = std::function<void(BarFamilyState &)>;

    void changeState(const StateChange &change);
    // Runs the work on the main queue while the feed exists.
    std::function<void()> onMain(std::function<void(BarFamily &)> work);

    void timersStep();
    void applyTimers(const SharedTimers &value);
    // The value as this run shows it: timers that disagree with its clock as they are seen.
    SharedTimers seenTimers(const SharedTimers &value, Date now);
    void showTimers(Date now);
    void followClockStep();
    void keepAwakeStep();
    void applySession(const std::optional<SharedKeepAwake::Session> &session);
    void agendaStep();
    void nowPlayingStep();
    void applyNowPlaying();
    void tickStep();

    void startMinuteTimer();
    void stopMinuteTimer();
    void minuteTick();
    void secondTick();
    void ringCheck();
    void ringHeldClaims();
    bool hasTimerIn(SharedTimer::Phase phase) const;

    Environment m_environment;
    Published<BarFamilyState> m_state;
    std::unique_ptr<SharedDocument<SharedTimers>> m_timers;
    // A timer shown otherwise than the document holds it: the stored timer it was seen from and
    // how it is shown, kept while the stored one stays the same and still disagrees.
    struct SeenTimer
    {
        SharedTimer stored;
        SharedTimer shown;
    };
    std::map<UUID, SeenTimer> m_seenTimers;
    // The timers each claim not yet written finished at its last try; they ring once it is written.
    std::vector<std::shared_ptr<std::vector<UUID>>> m_heldClaims;
    std::shared_ptr<KeepAwakeShare> m_keepAwake;
    KeepAwakeHold m_hold;
    std::set<BarModuleID> m_wanted;
    WorkItemHandle m_firstMinute;
    std::unique_ptr<RepeatingTimer> m_minuteTimer;
    std::unique_ptr<RepeatingTimer> m_secondTimer;
    SubscriptionSet m_agendaSubscriptions;
    SubscriptionSet m_nowPlayingSubscriptions;
    Subscription m_timersSubscription;
    Subscription m_timersSaved;
    std::optional<BarClockSteps> m_clockSteps;
    Subscription m_clockChanges;
    bool m_wantsMusic = false;
    bool m_stopped = false;
    Published<Date> m_minuteTicked;
    Published<Date> m_secondTicked;
    Signal<> m_changed;
};

} // namespace tarnwick
