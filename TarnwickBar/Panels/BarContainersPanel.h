/*
 * Declares a bar panel that shows container data taken from a sampler it does not own, keeping the
 * last model so that new snapshots can be compared with it.
 */
#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarContainersPanelModel.h>

#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarSampler;

// The containers panel: rebuilt whenever the sampler publishes a different scan.
class BarContainersPanel final : public BarModulePanelView
{
public:
    explicit BarContainersPanel(BarSampler &sampler, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarContainersPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    // Held by reference, so the sampler has to outlive the panel.
    BarSampler &m_sampler;
    BarContainersPanelModel m_model;
    BarPanel *m_panel;
    // Destroyed before the members above, as it is declared last.
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
