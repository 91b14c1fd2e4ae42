#pragma once

#include <TarnwickBar/Everyday/BarEverydayEngine.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBarCore/BarClickRules.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class BarButton;
class BarEveryday;
class BarRow;

// The stopwatch module's engine: keeps the shared stopwatches open while the module is wanted
// and copies the menu bar's own stopwatch into the hub's state. Clicks and the options' buttons
// change that stopwatch through the engine's open document.
class BarStopwatchEngine final : public BarEverydayEngine
{
public:
    using Change = std::function<void(SharedStopwatches &, Date)>;

    static SharedStopwatches defaultValue() { return SharedStopwatches {}; }
    // The sibling app's stopwatch widgets, imported once when no document exists yet.
    static std::optional<SharedStopwatches> importEarlier();
    // Starts the menu bar's stopwatch at the date, or pauses it there.
    static void toggle(SharedStopwatches &value, Date at);
    // Pauses it at the date when it runs, then puts it back to zero: it leaves the document.
    static void reset(SharedStopwatches &value, Date at);
    // The menu bar's stopwatch into the hub's state; none when the value lacks it.
    static void publish(const SharedStopwatches &value, BarEveryday &hub);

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
    std::unique_ptr<SharedDocument<SharedStopwatches>> m_document;
    Subscription m_watch;
};

// What the stopwatch's options section shows of the hub's stopwatch at a moment.
struct BarStopwatchOptionsModel
{
    static constexpr std::string_view heading = "Now";
    static constexpr std::string_view rowTitle = "Stopwatch";
    static constexpr std::string_view atZero = "At zero";
    static constexpr std::string_view start = "Start";
    static constexpr std::string_view pause = "Pause";
    static constexpr std::string_view resetTitle = "Reset";

    // "At zero", or "Running at 0:42", "Paused at 1:05:03".
    std::string detail;
    // "Pause" while it runs, else "Start".
    std::string toggleTitle;
    bool canReset = false;

    static BarStopwatchOptionsModel make(
        const std::optional<SharedStopwatch> &stopwatch, Date now, std::string_view locale = {});

    friend bool operator==(const BarStopwatchOptionsModel &, const BarStopwatchOptionsModel &) = default;
};

// The stopwatch's section of its settings page: its state, Start or Pause, and Reset. Redrawn
// on each publication and clock stamp of the hub.
class BarStopwatchOptions final : public QWidget
{
public:
    explicit BarStopwatchOptions(std::shared_ptr<BarEveryday> everyday,
        const Clock &clock = Clock::system(), QWidget *parent = nullptr);
    static QWidget *make(const BarEverydayViewContext &context);

    const BarStopwatchOptionsModel &model() const { return m_model; }
    BarButton &toggleButton() const { return *m_toggle; }
    BarButton &resetButton() const { return *m_reset; }
    void reevaluate();

private:
    void perform(const BarStopwatchEngine::Change &change) const;

    std::weak_ptr<BarEveryday> m_everyday;
    const Clock &m_clock;
    BarStopwatchOptionsModel m_model;
    BarRow *m_row;
    BarButton *m_toggle;
    BarButton *m_reset;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
