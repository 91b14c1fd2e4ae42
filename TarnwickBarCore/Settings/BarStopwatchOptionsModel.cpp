/*
 * Turns an optional stopwatch and a moment into the detail text, the button title and whether a
 * reset is offered, with a missing stopwatch treated as neither running nor resettable.
 */
#include <TarnwickBarCore/Settings/BarStopwatchOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <algorithm>

namespace tarnwick {

BarStopwatchOptionsModel BarStopwatchOptionsModel::make(
    const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale)
{
    BarStopwatchOptionsModel model;
    const bool running = stopwatch && stopwatch->isRunning();
    // With no text to show, the detail falls back to the zero wording.
    const auto time = BarStopwatchText::item(stopwatch, now, locale).text;
    model.detail = !time ? std::string(atZero)
                         : std::string(running ? "Running" : "Paused") + " at " + *time;
    model.toggleTitle = running ? pause : start;
    model.canReset = stopwatch && !stopwatch->isReset();
    return model;
}

} // namespace tarnwick
