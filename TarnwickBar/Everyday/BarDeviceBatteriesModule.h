#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarDeviceBatteriesEngine.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Panels/BarDeviceBatteriesPanelModel.h>
#include <TarnwickKit/System/AccessoryBattery.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;

// The panel under the device batteries item, read again whenever the hub publishes.
class BarDeviceBatteriesPanel final : public BarModulePanelView
{
public:
    explicit BarDeviceBatteriesPanel(
        std::shared_ptr<BarEveryday> everyday, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarDeviceBatteriesPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    QWidget *deviceLines() const;

    std::shared_ptr<BarEveryday> m_everyday;
    BarDeviceBatteriesPanelModel m_model;
    BarPanel *m_panel;
};

} // namespace tarnwick
