#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <algorithm>

namespace tarnwick {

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
    value.change(BarStopwatchText::stopwatchID(),
        [at](SharedStopwatch &stopwatch) { BarStopwatchText::reset(stopwatch, at); });
}

void BarStopwatchEngine::publish(const SharedStopwatches &value, BarEveryday &hub)
{
    const auto &all = value.stopwatches;
    const auto own = std::find_if(all.begin(), all.end(), [](const SharedStopwatch &stopwatch) {
        return stopwatch.id == BarStopwatchText::stopwatchID();
    });
    const auto shown = own == all.end() ? std::nullopt : std::optional(*own);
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
    m_document = std::make_unique<SharedDocument<SharedStopwatches>>(
        std::string(SharedStopwatches::documentName), defaultValue(), importEarlier);
    std::weak_ptr<BarEveryday> weak = hub;
    m_watch = m_document->subscribe([weak](const SharedStopwatches &value) {
        if (const auto live = weak.lock())
            publish(value, *live);
    });
}

void BarStopwatchEngine::stop()
{
    m_watch = {};
    m_document.reset();
}

} // namespace tarnwick
