#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Weather/MetNorwayForecast.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class BarEveryday;
class TarnwickActivity;

// The weather service's credit: its name, and its licence page for the panel's "Legal" link.
struct BarWeatherAttribution
{
    std::string name;
    std::string legal;

    friend bool operator==(const BarWeatherAttribution &, const BarWeatherAttribution &) = default;
};

// Where the weather engine asks for forecasts.
class BarWeatherService
{
public:
    using Completion = std::function<void(std::optional<WeatherForecast>)>;

    virtual ~BarWeatherService() = default;

    // Answers on the main queue, never inside the call; none on any failure. Cancelling the
    // handle drops the answer.
    virtual WorkItemHandle weather(const BarResolvedPlace &place, Completion completion) = 0;
    virtual std::optional<BarWeatherAttribution> attribution() const = 0;
};

// MET Norway's location forecast, asked one request at a time on a queue of its own.
class MetNorwayWeatherService final : public BarWeatherService
{
public:
    // The app's service; lives for the whole run so that no request holds up the exit.
    static std::shared_ptr<MetNorwayWeatherService> shared();

    // `clock` tells the client whether a kept answer has expired.
    MetNorwayWeatherService(MetNorway::Session session, const Clock &clock);

    WorkItemHandle weather(const BarResolvedPlace &place, Completion completion) override;
    std::optional<BarWeatherAttribution> attribution() const override;

private:
    std::shared_ptr<MetNorway::Client> m_client;
    const Clock &m_clock;
    SerialQueue m_queue;
};

// The weather module's engine: follows the hub's resolved place, fetches its forecast, keeps it
// fresh with one one-shot timer (1800 s after a success, 300 s after a failure), holds back
// while the machine is not in use, and keeps the service's attribution. Main thread only.
class BarWeatherEngine final : public BarEverydayEngine,
                               public std::enable_shared_from_this<BarWeatherEngine>
{
public:
    // The system may run the timer this much late, to coalesce wake-ups.
    static constexpr double timerTolerance = 60;
    static constexpr std::size_t maxHours = 30;
    static constexpr std::size_t maxDays = 6;

    struct Setup
    {
        std::shared_ptr<BarWeatherService> service;
        const Clock *clock = &Clock::system();
        // None: the machine counts as always in use.
        TarnwickActivity *activity = nullptr;
    };

    // This machine's engine: MET Norway, the system clock, the shared activity monitor.
    BarWeatherEngine();
    explicit BarWeatherEngine(Setup setup);
    ~BarWeatherEngine() override;

    // The hub's engine for the weather module; none when it has none.
    static std::shared_ptr<BarWeatherEngine> of(const BarEveryday &hub);
    // The report a forecast makes: at most 30 hours and 6 days, in the service's order.
    static BarWeatherReport report(const WeatherForecast &forecast, Date fetched);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

    const std::optional<BarWeatherAttribution> &attribution() const { return m_attribution; }
    const std::optional<Date> &lastTry() const { return m_lastTry; }
    const std::optional<BarResolvedPlace> &fetchedFor() const { return m_fetchedFor; }
    // When the pending timer is due; none when no timer is pending.
    const std::optional<Date> &timerDue() const { return m_timerDue; }
    bool isFetching() const { return m_task != nullptr; }

private:
    bool isActive() const;
    Date now() const { return m_setup.clock->now(); }
    void watchPlace(BarEveryday &hub);
    void placeChanged(const std::optional<BarResolvedPlace> &place);
    void schedule();
    void dropTimer();
    void armTimer(Date due, Date now);
    void timerFired();
    void fetch(const BarResolvedPlace &place);
    void finish(const BarResolvedPlace &place, const std::optional<WeatherForecast> &forecast);

    Setup m_setup;
    std::weak_ptr<BarEveryday> m_hub;
    Subscription m_placeWatch;
    WorkItemHandle m_timer;
    std::optional<Date> m_timerDue;
    std::optional<Date> m_lastTry;
    std::optional<BarResolvedPlace> m_fetchedFor;
    WorkItemHandle m_task;
    std::optional<BarWeatherAttribution> m_attribution;
};

} // namespace tarnwick
