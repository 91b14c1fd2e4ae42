/*
 * Declares the stopwatch's settings section, which turns hub state and clock time into a model and
 * shows that model in one row with two buttons. The buttons hand a change to the engine, and the
 * result comes back through the hub's signals rather than from the press itself.
 */
#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBarCore/Everyday/BarStopwatchEngine.h>
#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Settings/BarStopwatchOptionsModel.h>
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

    // Weak, so an open settings page does not keep the hub alive.
    std::weak_ptr<BarEveryday> m_everyday;
    // Kept by reference and read at each reevaluate and press, so the clock passed in must outlive
    // the widget.
    const Clock &m_clock;
    BarStopwatchOptionsModel m_model;
    BarRow *m_row;
    BarButton *m_toggle;
    BarButton *m_reset;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
