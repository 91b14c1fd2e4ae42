/*
 * Keeps the weather in the hub's state in step with the hub's place. A changed place, a wake, a
 * fired timer and a finished fetch all lead to schedule(), which either fetches at once or arms
 * the single timer. The service does its request on its own serial queue and answers on the main
 * queue, where finish() stores the result and calls schedule() again. m_fetchedFor ties the stored
 * report and the last try to the place they were made for.
 */
#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarWeather.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <algorithm>

namespace tarnwick {

std::shared_ptr<MetNorwayWeatherService> MetNorwayWeatherService::shared()
{
    // The shared pointer itself is allocated and never deleted, so no static destructor releases
    // the service at exit.
    static auto *const service = new std::shared_ptr<MetNorwayWeatherService>(
        std::make_shared<MetNorwayWeatherService>(MetNorway::Session {}, Clock::system()));
    return *service;
}

MetNorwayWeatherService::MetNorwayWeatherService(MetNorway::Session session, const Clock &clock)
    : m_client(std::make_shared<MetNorway::Client>(std::move(session)))
    , m_clock(clock)
    , m_queue("app.hollowmarsh.bar.weather")
{
}

WorkItemHandle MetNorwayWeatherService::weather(const BarResolvedPlace &place, Completion completion)
{
    // The slot is filled on the service's queue and read on the main queue. It needs no lock,
    // because the delivery is posted only after the slot is written.
    auto answer = std::make_shared<std::optional<WeatherForecast>>();
    auto delivery = std::make_shared<WorkItem>([answer, completion = std::move(completion)] {
        completion(std::move(*answer));
    });
    // The lambda holds the client rather than the service, and takes the time of the call, not the
    // time the queue gets round to it.
    m_queue.async([client = m_client, place, now = m_clock.now(), answer, delivery] {
        // A request cancelled while still waiting its turn never reaches the network.
        if (delivery->isCancelled())
            return;
        *answer = client->forecast(place.latitude, place.longitude, place.timeZone, now);
        Queue::main().async([delivery] { delivery->perform(); });
    });
    return delivery;
}

std::optional<BarWeatherAttribution> MetNorwayWeatherService::attribution() const
{
    return BarWeatherAttribution { std::string(MetNorway::serviceName),
        std::string(MetNorway::licenceAddress) };
}

BarWeatherEngine::BarWeatherEngine()
    : BarWeatherEngine(
        Setup { MetNorwayWeatherService::shared(), &Clock::system(), &TarnwickActivity::shared() })
{
}

BarWeatherEngine::BarWeatherEngine(Setup setup)
    : m_setup(std::move(setup))
{
}

BarWeatherEngine::~BarWeatherEngine()
{
    dropTimer();
    if (m_task)
        m_task->cancel();
}

std::shared_ptr<BarWeatherEngine> BarWeatherEngine::of(const BarEveryday &hub)
{
    const auto found = hub.engines().find(BarModuleID::weather);
    // The result is also null when the module's engine is of another type.
    return found == hub.engines().end() ? nullptr
                                        : std::dynamic_pointer_cast<BarWeatherEngine>(found->second);
}

BarWeatherReport BarWeatherEngine::report(const WeatherForecast &forecast, Date fetched)
{
    BarWeatherReport report { forecast, fetched };
    // The minimum makes resize() only ever shorten: 48 hours become 30, while 12 stay 12 and are
    // not padded with empty rows.
    report.hours.resize(std::min(report.hours.size(), maxHours));
    report.days.resize(std::min(report.days.size(), maxDays));
    return report;
}

void BarWeatherEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    watchPlace(*hub);
    if (m_setup.activity) {
        // weak_from_this() yields a usable pointer only when a shared_ptr owns the engine, so
        // start() needs one. A wake that arrives after stop() finds no hub in schedule() and does
        // nothing.
        std::weak_ptr<BarWeatherEngine> weak = weak_from_this();
        m_setup.activity->onWake([weak] {
            if (const auto engine = weak.lock())
                engine->schedule();
        });
    }
}

// Delivers the present place and every change of it, each handled one turn of the main queue
// later, once the hub's state holds it.
void BarWeatherEngine::watchPlace(BarEveryday &hub)
{
    std::weak_ptr<BarWeatherEngine> weak = weak_from_this();
    auto delivered = std::make_shared<std::optional<BarResolvedPlace>>(hub.state().place);
    const auto deliver = [weak](const std::optional<BarResolvedPlace> &place) {
        Queue::main().async([weak, place] {
            if (const auto engine = weak.lock())
                engine->placeChanged(place);
        });
    };
    deliver(*delivered);
    m_placeWatch = hub.subscribeToState([delivered, deliver](const BarEverydayState &state) {
        // The engine's own weather updates change the hub's state too; without this check each
        // would come back as a new place. The last place is shared so that copies of the handler
        // agree on it.
        if (state.place == *delivered)
            return;
        *delivered = state.place;
        deliver(state.place);
    });
}

void BarWeatherEngine::placeChanged(const std::optional<BarResolvedPlace> &place)
{
    const auto hub = m_hub.lock();
    if (!hub)
        return;
    // A return to the place last fetched keeps its report; for any other place the old report is
    // cleared before the next fetch is considered.
    if (place != m_fetchedFor)
        hub->update([](BarEverydayState &state) { state.weather.reset(); });
    schedule();
}

void BarWeatherEngine::schedule()
{
    const auto hub = m_hub.lock();
    if (!hub)
        return;
    // Dropping the old timer first keeps at most one pending, however often this is called.
    dropTimer();
    // The copy keeps the place passed to fetch() unaffected by later updates of the hub.
    const BarEverydayState state = hub->state();
    if (!state.place)
        return;
    const Date current = now();
    // A report or a try for another place counts as none.
    const bool samePlace = state.place == m_fetchedFor;
    // The status may still say failed for the previous place. With the last try withheld,
    // nextFetch() skips the retry wait and the new place is due at once.
    const auto due = BarWeatherRules::nextFetch(samePlace ? state.weather : std::nullopt,
        state.weatherStatus, samePlace ? m_lastTry : std::nullopt, current);
    if (due <= current)
        fetch(*state.place);
    else
        armTimer(due, current);
}

void BarWeatherEngine::dropTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    m_timerDue.reset();
}

void BarWeatherEngine::armTimer(Date due, Date now)
{
    std::weak_ptr<BarWeatherEngine> weak = weak_from_this();
    m_timer = Queue::main().asyncAfter(due.secondsSince(now), [weak] {
        if (const auto engine = weak.lock())
            engine->timerFired();
    });
    m_timerDue = due;
}

void BarWeatherEngine::timerFired()
{
    m_timer.reset();
    m_timerDue.reset();
    // While the machine is not in use no new timer is armed; the wake handler set in start() takes
    // up the schedule again.
    if (!isActive())
        return;
    // If this leads to another place, it arrives through the place watch; the call below works
    // with the place the hub holds now.
    if (const auto hub = m_hub.lock())
        hub->place().refreshIfStale();
    schedule();
}

void BarWeatherEngine::fetch(const BarResolvedPlace &place)
{
    // One request runs at a time. A call turned away here is not lost, since finish() schedules
    // again and then sees the current place.
    if (m_task || !isActive())
        return;
    // The retry wait counts from the start of the try: begun at 12:00:00 and failed at 12:00:20,
    // it is due again at 12:05:00.
    m_lastTry = now();
    std::weak_ptr<BarWeatherEngine> weak = weak_from_this();
    // The handle is stored only after the call returns, so the service must not answer inside it:
    // finish() would clear m_task first and the finished handle would then block later fetches.
    m_task = m_setup.service->weather(place, [weak, place](std::optional<WeatherForecast> forecast) {
        if (const auto engine = weak.lock())
            engine->finish(place, forecast);
    });
}

void BarWeatherEngine::finish(
    const BarResolvedPlace &place, const std::optional<WeatherForecast> &forecast)
{
    // Cleared before schedule() below, because fetch() refuses to start while a task is held.
    m_task.reset();
    // Set after a failure too, so that the retry wait applies to this place.
    m_fetchedFor = place;
    if (forecast) {
        // When the service has no credit to give, the one already held stays.
        if (auto attribution = m_setup.service->attribution())
            m_attribution = std::move(attribution);
    }
    const auto hub = m_hub.lock();
    // A fetch that outlived its place would show the old place's weather under the new name.
    if (hub && hub->state().place == place) {
        if (forecast) {
            const BarWeatherReport fresh = report(*forecast, now());
            hub->update([&fresh](BarEverydayState &state) {
                state.weather = fresh;
                state.weatherStatus = BarWeatherStatus::loaded;
            });
        } else {
            // Only the status changes, so an earlier report stays in the state and ages until
            // freshReport() rejects it.
            hub->update([](BarEverydayState &state) { state.weatherStatus = BarWeatherStatus::failed; });
        }
    }
    // If the place changed from A to B during the fetch, B differs from m_fetchedFor and is
    // fetched now; otherwise a timer is normally armed.
    schedule();
}

void BarWeatherEngine::stop()
{
    // The watch ends first, so no further place is delivered. m_fetchedFor and m_lastTry are kept,
    // so a later start for the same place can still take a recent failure into account.
    m_placeWatch.cancel();
    dropTimer();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_hub.reset();
}

bool BarWeatherEngine::isActive() const
{
    return !m_setup.activity || m_setup.activity->isActive();
}

} // namespace tarnwick
