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

std::optional<SharedStopwatch> BarStopwatchEngine::seen(const SharedStopwatches &value)
{
    auto own = ownStopwatch(value);
    const Date now = m_wall->now();
    if (!own || !own->startsAfter(now)) {
        m_seenStart.reset();
        return own;
    }
    // Seen afresh on each change, it would start over at every sibling's write.
    if (!m_seenStart || m_seenStart->stored != *own->startedAt)
        m_seenStart = SeenStart { *own->startedAt, now };
    own->startedAt = m_seenStart->shown;
    return own;
}

void BarStopwatchEngine::show(const SharedStopwatches &value)
{
    auto shown = seen(value);
    if (const auto hub = m_hub.lock())
        hub->update([&shown](BarEverydayState &state) { state.stopwatch = shown; });
}

void BarStopwatchEngine::adoptSeenStart(SharedStopwatches &value, const std::optional<SeenStart> &seen)
{
    if (!seen)
        return;
    value.change(BarStopwatchText::stopwatchID(), [&seen](SharedStopwatch &stopwatch) {
        if (stopwatch.startedAt == seen->stored)
            stopwatch.startedAt = seen->shown;
    });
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
    // A step the system has not told of yet is measured before the click banks the time.
    engine->followClockStep();
    return isSaved(engine->document()->update([change, at, seen = engine->m_seenStart](SharedStopwatches &value) {
        adoptSeenStart(value, seen);
        change(value, at);
    }));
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
    m_hub = hub;
    m_document = std::make_unique<SharedDocument<SharedStopwatches>>(
        std::string(SharedStopwatches::documentName), defaultValue(), importEarlier);
    m_steps.emplace(*m_wall);
    m_clockChanges = m_wall->subscribe([this] { followClockStep(); });
    // Without the system's word of a set clock, the second tick of a running stopwatch finds it.
    m_ticks = hub->subscribeToTicked([this](Date) { followClockStep(); });
    m_watch = m_document->subscribe([this](const SharedStopwatches &value) { show(value); });
    // The stopwatch has no panel: its item says when a change is not on disk.
    std::weak_ptr<BarEveryday> weak = hub;
    const auto showSaving = [weak](const SharedDocument<SharedStopwatches>::NotSaved &notSaved) {
        if (const auto live = weak.lock())
            live->update([&](BarEverydayState &state) { state.stopwatchNotSaved = notSaved; });
    };
    showSaving(m_document->notSaved());
    m_savingWatch = m_document->subscribeToNotSaved(showSaving);
}

void BarStopwatchEngine::stop()
{
    m_clockChanges = {};
    m_ticks = {};
    m_watch = {};
    m_savingWatch = {};
    m_document.reset();
    m_steps.reset();
    m_seenStart.reset();
}

// A start shown otherwise than stored never agreed with the clock before the step (a clock set
// right after a run began with the wrong time): the step moves the start shown, not the stored.
void BarStopwatchEngine::followClockStep()
{
    if (!m_steps || !m_document)
        return;
    const double step = m_steps->take();
    if (step == 0)
        return;
    if (!m_seenStart) {
        m_document->update([step](SharedStopwatches &value) { shift(value, step); });
        return;
    }
    m_seenStart->shown = m_seenStart->shown.adding(step);
    show(m_document->value());
}

} // namespace tarnwick
