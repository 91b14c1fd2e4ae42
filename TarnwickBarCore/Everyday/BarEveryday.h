#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarPlaceEngine.h>
#include <TarnwickBarCore/Feeds/BarFeeding.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

class TarnwickActivity;
class BarAppearanceEngine;
class BarColoursEngine;

// The everyday hub: one engine per wanted everyday module, the day state they write through
// update(), the place engine while weather or sun and moon is wanted, and the refreshes that
// depend only on the clock (midnight, sunrise and sunset, a running stopwatch's seconds, and
// day, clock and time-zone changes). Main thread only.
class BarEveryday final : public BarEverydayFeeding, public std::enable_shared_from_this<BarEveryday>
{
public:
    using Change = std::function<void(BarEverydayState &)>;
    using OptionsChange = std::function<void(BarEverydayOptions &)>;
    // Subscribes a handler to one notice.
    using NoticeSource = std::function<Subscription(std::function<void()>)>;
    using EngineMaker = std::function<std::shared_ptr<BarEverydayEngine>(BarModuleID)>;

    // A clock change already due, or nearer than this, is refreshed this far from now.
    static constexpr double minimumClockDelay = 0.5;
    static constexpr double clockTolerance = 1;
    static constexpr double secondInterval = 1;
    static constexpr double secondTolerance = 0.05;

    // The system's notices of a new calendar day, a set clock and a new time zone.
    struct DayNotices
    {
        NoticeSource calendarDayChanged;
        NoticeSource systemClockChanged;
        NoticeSource systemTimeZoneChanged;
    };

    struct Setup
    {
        const Clock *clock = &Clock::system();
        // The user's current calendar, in the current time zone.
        std::function<IcuCalendar()> calendar = [] { return IcuCalendar(); };
        // None: the machine counts as always in use.
        TarnwickActivity *activity = nullptr;
        DayNotices notices;
        // Each wanted module's engine; none: every module runs on the clock alone.
        EngineMaker makeEngine;
        BarPlaceEngine::Setup place;
    };

    static std::shared_ptr<BarEveryday> make(Setup setup);
    // The hub over this machine's clock, calendar, activity, notices and location, running the
    // engines the maker makes.
    static std::shared_ptr<BarEveryday> makeForThisMachine(EngineMaker makeEngine);
    // The hub behind a feed; none when the feed is empty or another kind.
    static std::shared_ptr<BarEveryday> of(const std::shared_ptr<BarEverydayFeeding> &feed);
    BarEveryday(const BarEveryday &) = delete;
    BarEveryday &operator=(const BarEveryday &) = delete;
    ~BarEveryday() override;

    // The thirteen everyday modules, in catalogue order.
    static const std::vector<BarModuleID> &modules();
    static bool isEveryday(BarModuleID id);
    static bool isPlaceModule(BarModuleID id);
    static bool isDayModule(BarModuleID id);
    // Resets the part of the state that belongs to the module.
    static void clearState(BarEverydayState &state, BarModuleID id);

    // A complete sample in which every module has something to show, placed around `now`.
    static BarEverydayState demoState(Date now, const IcuCalendar &calendar = IcuCalendar());
    static BarWeatherReport demoWeather(Date now, const IcuCalendar &calendar = IcuCalendar());

    void setWanted(const std::set<BarModuleID> &wanted, const BarEverydayOptions &options) override;
    void setSaveOptions(SaveOptions save) override;
    void stop() override;
    BarEverydayState state() const override { return m_state.value(); }
    // Grows with every publication of the state, so a reader can tell it unchanged without a copy.
    std::uint64_t stateRevision() const { return m_stateRevision; }

    // The one way engines and the place engine change the state; equal states publish nothing.
    void update(const Change &change);
    // Stores a change of the everyday options through the settings.
    void saveOptions(const OptionsChange &change) const;
    void dayChanged();
    void refreshClock();
    void updateDayObservers();

    [[nodiscard]] Subscription subscribeToState(Published<BarEverydayState>::Handler handler);
    [[nodiscard]] Subscription subscribeToTicked(Published<Date>::Handler handler);
    Date ticked() const { return m_ticked.value(); }
    // The clock the hub and its callers read: engines that compare dates read it too.
    const Clock &clock() const { return *m_setup.clock; }
    const std::set<BarModuleID> &wanted() const { return m_wanted; }
    const BarEverydayOptions &options() const { return m_options; }
    const std::map<BarModuleID, std::shared_ptr<BarEverydayEngine>> &engines() const
    {
        return m_engines;
    }
    BarPlaceEngine &place() { return m_place; }
    // The running engines the menu bar acts on; none while their module is not wanted.
    std::shared_ptr<BarAppearanceEngine> appearanceEngine() const;
    std::shared_ptr<BarColoursEngine> coloursEngine() const;
    const std::optional<Date> &clockFireDate() const { return m_clockFireDate; }
    bool hasSecondTimer() const { return m_secondTimer.has_value(); }
    bool observesDay() const { return !m_dayObservers.empty(); }
    bool isStopped() const { return m_stopped; }

private:
    explicit BarEveryday(Setup setup);

    // The first tick waits for its anchor; the repeating timer follows from there.
    struct SecondTimer
    {
        WorkItemHandle first;
        std::unique_ptr<RepeatingTimer> repeating;
    };

    bool wantsAny(bool (*belongs)(BarModuleID)) const;
    void removeModules(const std::set<BarModuleID> &removed);
    void addModules(const std::set<BarModuleID> &added);
    void updatePlace();
    void dropClockTimer();
    void armClockTimer(Date next, Date now);
    void clockTimerFired();
    void refreshSecondTimer(Date now);
    Date firstSecondTick(Date now) const;
    void secondTicked();
    void dayNoticeArrived();
    Date now() const { return m_setup.clock->now(); }

    Setup m_setup;
    Published<BarEverydayState> m_state;
    std::uint64_t m_stateRevision = 0;
    Published<Date> m_ticked;
    std::set<BarModuleID> m_wanted;
    BarEverydayOptions m_options;
    SaveOptions m_saveOptions;
    std::map<BarModuleID, std::shared_ptr<BarEverydayEngine>> m_engines;
    BarPlaceEngine m_place;
    WorkItemHandle m_clockTimer;
    std::optional<Date> m_clockFireDate;
    std::optional<SecondTimer> m_secondTimer;
    std::vector<Subscription> m_dayObservers;
    bool m_stopped = false;
};

} // namespace tarnwick
