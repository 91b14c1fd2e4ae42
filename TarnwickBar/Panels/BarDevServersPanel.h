#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarDevServersPanelModel.h>

#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarSampler;

// The development servers panel: rebuilt on every snapshot the sampler publishes.
class BarDevServersPanel final : public BarModulePanelView
{
public:
    // Closes the panel, then opens the address in the browser.
    using OpenServer = std::function<void(const std::string &url)>;

    BarDevServersPanel(BarSampler &sampler, OpenServer open, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarDevServersPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    BarSampler &m_sampler;
    OpenServer m_open;
    BarDevServersPanelModel m_model;
    BarPanel *m_panel;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
