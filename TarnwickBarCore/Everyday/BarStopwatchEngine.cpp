#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::optional<SharedStopwatch> ownStopwatch(const SharedStopwatches &value)
{
    const auto &all = value.stopwatches;
    const auto own = std::find_if(all.begin(), all.end(), [](const SharedStopwatch &stopwatch) {
        return stopwatch.id == BarStopwatchText::stopwatchID();
    });
    return own == all.end() ? std::nullopt : std::optional(*own);
}

} // namespace

BarStopwatchEngine::BarStopwatchEngine(std::optional<BarWallClock> wall)
    : m_wall(std::move(wall))
{
}

std::optional<SharedStopwatches> BarStopwatchEngine::importEarlier()
{
    return SharedStopwatches::migrated();
}

void BarStopwatchEngine::toggle(SharedStopwatches &value, Date at)
{
    value.change(BarStopwatchText::stopwatchID(), [at](SharedStopwatch &stopwatch) { stopwatch.toggle(at); });
}

void BarStopwatchEngine::reset(SharedStopwatches &value, Date at)
{
    const auto &id = BarStopwatchText::stopwatchID();
    // A pause keeps the entry even at zero; reset once paused, it leaves.
    value.change(id, [at](SharedStopwatch &stopwatch) {
        if (stopwatch.isRunning())
            stopwatch.toggle(at);
    });
    value.change(id, [](SharedStopwatch &stopwatch) { stopwatch.reset(); });
}

void BarStopwatchEngine::shift(SharedStopwatches &value, double seconds)
{
    value.change(BarStopwatchText::stopwatchID(),
        [seconds](SharedStopwatch &stopwatch) { stopwatch.shift(seconds); });
}

void BarStopwatchEngine::publish(const SharedStopwatches &value, BarEveryday &hub)
{
    auto shown = ownStopwatch(value);
    // Shown as it will be once restarted, so the hub never waits for a start ahead to tick.
    const Date now = hub.clock().now();
    if (shown && shown->startsAfter(now))
        shown->startedAt = now;
    hub.update([&shown](BarEverydayState &state) { state.stopwatch = shown; });
}

std::shared_ptr<BarStopwatchEngine> BarStopwatchEngine::of(const BarEveryday *hub)
{
    if (!hub)
        return nullptr;
    const auto entry = hub->engines().find(BarModuleID::stopwatch);
    if (entry == hub->engines().end())
        return nullptr;
    return std::dynamic_pointer_cast<BarStopwatchEngine>(entry->second);
}

bool BarStopwatchEngine::perform(const BarEveryday *hub, const Change &change, Date at)
{
    const auto engine = of(hub);
    if (!engine || !engine->document())
        return false;
    return isSaved(engine->document()->update(
        [change, at](SharedStopwatches &value) { change(value, at); }));
}

bool BarStopwatchEngine::performClick(const BarEveryday *hub, BarClick click, Date at)
{
    switch (click) {
    case BarClick::toggleStopwatch:
        return perform(hub, toggle, at);
    case BarClick::resetStopwatch:
        return perform(hub, reset, at);
    default:
        return false;
    }
}

void BarStopwatchEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    if (!m_wall) {
        m_wall.emplace();
        m_wall->clock = &hub->clock();
    }
    m_document = std::make_unique<SharedDocument<SharedStopwatches>>(
        std::string(SharedStopwatches::documentName), defaultValue(), importEarlier);
    m_steps.emplace(*m_wall);
    m_clockChanges = m_wall->subscribe([this] { followClockStep(); });
    std::weak_ptr<BarEveryday> weak = hub;
    m_watch = m_document->subscribe([weak](const SharedStopwatches &value) {
        if (const auto live = weak.lock())
            publish(value, *live);
    });
    // The stopwatch has no panel: its item says when a change is not on disk.
    const auto showSaving = [weak](const SharedDocument<SharedStopwatches>::NotSaved &notSaved) {
        if (const auto live = weak.lock())
            live->update([&](BarEverydayState &state) { state.stopwatchNotSaved = notSaved; });
    };
    showSaving(m_document->notSaved());
    m_savingWatch = m_document->subscribeToNotSaved(showSaving);
    m_document->setOnChange(
        [this](const SharedStopwatches &, const SharedStopwatches &now) { restartIfStartingLater(now); });
    restartIfStartingLater(m_document->value());
}

void BarStopwatchEngine::stop()
{
    m_clockChanges = {};
    m_watch = {};
    m_savingWatch = {};
    m_document.reset();
    m_steps.reset();
}

void BarStopwatchEngine::followClockStep()
{
    const double step = m_steps->take();
    if (step != 0)
        m_document->update([step](SharedStopwatches &value) { shift(value, step); });
}

// Peers may run this too: once restarted, the start no longer lies ahead.
void BarStopwatchEngine::restartIfStartingLater(const SharedStopwatches &value)
{
    const Date now = m_wall->now();
    const auto own = ownStopwatch(value);
    if (!own || !own->startsAfter(now))
        return;
    m_document->update([now](SharedStopwatches &changed) {
        changed.change(BarStopwatchText::stopwatchID(), [now](SharedStopwatch &stopwatch) {
            if (stopwatch.startsAfter(now))
                stopwatch.startedAt = now;
        });
    });
}

} // namespace tarnwick
