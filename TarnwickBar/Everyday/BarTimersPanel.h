#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>

#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarFamily;

// The timers panel: rebuilt on every change of the family's state and each second tick; its
// buttons start and stop timers through the family.
class BarTimersPanel final : public BarModulePanelView
{
public:
    // The presets are read again at each rebuild, so an options change shows at once.
    BarTimersPanel(std::shared_ptr<BarFamily> family,
        std::function<std::vector<std::int64_t>()> presets, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarTimersPanelModel &model() const { return m_model; }
    void reevaluate() override;
    QString footer() const;

private:
    QWidget *rowsBlock();
    QWidget *presetsBlock();

    std::shared_ptr<BarFamily> m_family;
    std::function<std::vector<std::int64_t>()> m_presets;
    BarTimersPanelModel m_model;
    BarPanel *m_panel;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
