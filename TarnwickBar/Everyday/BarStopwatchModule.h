#pragma once

#include <TarnwickBarCore/BarStopwatchEngine.h>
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
