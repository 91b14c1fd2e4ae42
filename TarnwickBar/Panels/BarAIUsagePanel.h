/*
 * Declares a bar panel that holds a shared feed, the model made for display and the frame that
 * shows it. reevaluate() refreshes the panel, and model() gives callers read access to what it
 * currently holds.
 */
#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarAIUsagePanelModel.h>

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarAIUsageFeed;

// The AI usage panel: rebuilt on every snapshot and change tick the feed publishes.
class BarAIUsagePanel final : public BarModulePanelView
{
public:
    explicit BarAIUsagePanel(std::shared_ptr<BarAIUsageFeed> feed, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarAIUsagePanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    std::shared_ptr<BarAIUsageFeed> m_feed;
    BarAIUsagePanelModel m_model;
    BarPanel *m_panel;
    // Declared last, so it is destroyed first, while the feed and the model still exist.
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
