/*
 * Declares the countdown's panel view: it shares ownership of the everyday hub, keeps its own copy
 * of the panel model and takes the new-date action as a callback.
 */
#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarCountdownPanelModel.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Forward declarations are enough, since the header uses these three through pointers and
// references alone.
class BarEveryday;
class BarPanel;
struct BarEverydayViewContext;

// The panel under the countdown item. `addDate` runs for "Add a Date…" when interactive.
class BarCountdownPanel final : public BarModulePanelView
{
public:
    BarCountdownPanel(std::shared_ptr<BarEveryday> everyday, bool interactive,
        std::function<void()> addDate, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    // Refers to the panel's own member, so the reference must not outlive the panel.
    const BarCountdownPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    QWidget *emptyBlock();
    QWidget *rowsBlock() const;

    // Shared, so the hub lives at least as long as the panel.
    std::shared_ptr<BarEveryday> m_everyday;
    bool m_interactive;
    std::function<void()> m_addDate;
    BarCountdownPanelModel m_model;
    bool m_built = false;
    BarPanel *m_panel;
};

} // namespace tarnwick
