#pragma once

#include <TarnwickBarCore/Everyday/BarClockSteps.h>
#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class BarEveryday;

// The stopwatch module's engine: keeps the shared stopwatches open while the module is wanted
// and copies the menu bar's own stopwatch into the hub's state. Clicks and the options' buttons
// change that stopwatch through the engine's open document. When the wall clock is set while it
// runs (told by the system or measured on the hub's second tick), its start moves by the step,
// so it keeps the time it showed. A start found after now (the clock was set while nothing
// watched) is shown as just started but kept in the document as it is until the user acts.
class BarStopwatchEngine final : public BarEverydayEngine
{
public:
    using Change = std::function<void(SharedStopwatches &, Date)>;

    // None: the hub's clock, the one its callers date their clicks on.
    explicit BarStopwatchEngine(std::optional<BarWallClock> wall = std::nullopt);

    static SharedStopwatches defaultValue() { return SharedStopwatches {}; }
    // The sibling app's stopwatch widgets, imported once when no document exists yet.
    static std::optional<SharedStopwatches> importEarlier();
    // Starts the menu bar's stopwatch at the date, or pauses it there.
    static void toggle(SharedStopwatches &value, Date at);
    // Pauses it at the date when it runs, then puts it back to zero: it leaves the document.
    static void reset(SharedStopwatches &value, Date at);
    // Moves the start of the menu bar's running stopwatch by a step of the wall clock.
    static void shift(SharedStopwatches &value, double seconds);
    // The hub's engine for the stopwatch, when it is a stopwatch engine.
    static std::shared_ptr<BarStopwatchEngine> of(const BarEveryday *hub);
    // Applies the change at `at` through the running engine's document; false when there is
    // no engine or no open document.
    static bool perform(const BarEveryday *hub, const Change &change, Date at);
    // The click answers toggle-stopwatch and reset-stopwatch; other answers are not its own.
    static bool performClick(const BarEveryday *hub, BarClick click, Date at);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

    SharedDocument<SharedStopwatches> *document() const { return m_document.get(); }

private:
    // The stored start of the menu bar's stopwatch, found after this run's clock, and the start
    // shown for it.
    struct SeenStart
    {
        Date stored;
        Date shown;
    };

    void followClockStep();
    // The menu bar's stopwatch as shown, a start after now as the start it was first seen at;
    // none when the value lacks it.
    std::optional<SharedStopwatch> seen(const SharedStopwatches &value);
    void show(const SharedStopwatches &value);
    // The start shown, for a change the user makes to what was shown.
    static void adoptSeenStart(SharedStopwatches &value, const std::optional<SeenStart> &seen);

    std::optional<BarWallClock> m_wall;
    std::weak_ptr<BarEveryday> m_hub;
    std::optional<SeenStart> m_seenStart;
    Subscription m_ticks;
    std::optional<BarClockSteps> m_steps;
    std::unique_ptr<SharedDocument<SharedStopwatches>> m_document;
    Subscription m_watch;
    Subscription m_savingWatch;
    Subscription m_clockChanges;
};

} // namespace tarnwick
