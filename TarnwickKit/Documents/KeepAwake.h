#pragma once

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>
#include <TarnwickPlatform/Power/PowerAssertions.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The value of the shared document "keepawake": the one session every family app follows.
struct SharedKeepAwake
{
    enum class Mode { display, system };

    struct Session
    {
        // Boot times further apart than this belong to different boots.
        static constexpr double bootTimeSlack = 60;

        Mode mode = Mode::display;
        std::optional<std::int64_t> minutes;
        std::optional<Date> until;
        Date startedAt;
        Date bootTime;

        // `until` is minutes × 60 s after the start, the product clamped to 64 bits.
        static Session make(std::optional<std::int64_t> minutes, Mode mode, Date at, Date bootTime);

        bool isLive(Date at, std::optional<Date> currentBootTime) const;

        friend bool operator==(const Session &, const Session &) = default;
    };

    static constexpr std::string_view documentName = "keepawake";
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::optional<Session> session;

    static std::optional<Date> currentBootTime();

    static std::optional<SharedKeepAwake> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedKeepAwake &, const SharedKeepAwake &) = default;
};

std::string_view toString(SharedKeepAwake::Mode mode);
std::optional<SharedKeepAwake::Mode> keepAwakeModeFromString(std::string_view text);

// How one app follows the shared session: it publishes the live session, removes one that ended
// or outlived a restart, and starts, switches and ends sessions. Used on the main thread.
class KeepAwakeShare : public std::enable_shared_from_this<KeepAwakeShare>
{
public:
    using Now = std::function<Date()>;
    using BootTime = std::function<std::optional<Date>()>;
    // The other running apps of the family, as the workspace lists them.
    using RunningApps = std::function<std::vector<RunningApplication>()>;
    using OnChange = std::function<void(const std::optional<SharedKeepAwake::Session> &)>;

    // Each change of the wall clock that `clockChanges` hears runs clockChanged().
    static std::shared_ptr<KeepAwakeShare> make(Now now, BootTime bootTime,
        RunningApps runningApps = familyAppsRunning,
        ClockChangeWatch &clockChanges = ClockChangeWatch::shared());
    ~KeepAwakeShare();

    const Published<std::optional<SharedKeepAwake::Session>> &session() const { return m_session; }
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }

    void start(std::optional<std::int64_t> minutes, SharedKeepAwake::Mode mode);
    void setMode(SharedKeepAwake::Mode mode);
    void end();
    void endIfNoOtherTarnwickAppRuns();
    // For the system clock's change: the end timer is armed afresh from the new clock.
    void clockChanged();
    void reconcile();

    const SharedDocument<SharedKeepAwake> &document() const { return m_document; }

    static std::vector<RunningApplication> familyAppsRunning();

private:
    KeepAwakeShare(Now now, BootTime bootTime, RunningApps runningApps);
    void armEndTimer(std::optional<Date> until);
    void cancelEndTimer();
    std::optional<SharedKeepAwake::Session> liveSession();

    SharedDocument<SharedKeepAwake> m_document;
    Published<std::optional<SharedKeepAwake::Session>> m_session;
    OnChange m_onChange;
    Now m_now;
    BootTime m_bootTime;
    RunningApps m_runningApps;
    WorkItemHandle m_endTimer;
    std::optional<Date> m_endsAt;
    Subscription m_clockObserver;
};

// Holds at most one power assertion of a keep-awake mode. A failure to take it stays in this
// app's own state (`holdFailed`), never in the shared session, which other apps may hold.
class KeepAwakeHold
{
public:
    KeepAwakeHold(std::string name, std::shared_ptr<PowerAssertions> assertions);
    // An assertion never outlives its hold.
    ~KeepAwakeHold();
    KeepAwakeHold(const KeepAwakeHold &) = delete;
    KeepAwakeHold &operator=(const KeepAwakeHold &) = delete;

    // True when afterwards the hold holds what it was asked to, nothing included.
    bool hold(std::optional<SharedKeepAwake::Mode> mode);
    void release();

    bool pretends() const { return m_pretends; }
    void setPretends(bool pretends);

    bool isHolding() const { return m_held.has_value(); }
    bool holdFailed() const { return m_holdFailed; }
    const std::string &name() const { return m_name; }
    std::optional<SharedKeepAwake::Mode> held() const { return m_held; }
    bool isReal() const { return m_isReal; }

private:
    const std::string m_name;
    std::shared_ptr<PowerAssertions> m_assertions;
    std::optional<SharedKeepAwake::Mode> m_held;
    bool m_isReal = false;
    bool m_pretends = false;
    bool m_holdFailed = false;
    PowerAssertions::ID m_assertion = 0;
};

} // namespace tarnwick
