/*
 * Declares a panel view that holds its sources as functions and asks them again on each rebuild,
 * so it keeps no city list of its own beyond the last model.
 */
#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarClocksPanelModel.h>

#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarFamily;

// The world clocks panel: rebuilt at each minute tick of the family and each options change.
class BarClocksPanel final : public BarModulePanelView
{
public:
    BarClocksPanel(std::shared_ptr<BarFamily> family,
        std::function<std::vector<std::string>()> cityIDs, std::function<void()> openSettings,
        QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarClocksPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    std::shared_ptr<BarFamily> m_family;
    std::function<std::vector<std::string>()> m_cityIDs;
    std::function<void()> m_openSettings;
    BarClocksPanelModel m_model;
    BarPanel *m_panel;
    // Declared last and so destroyed first, while the model and the functions that the tick's
    // callback reaches through this object still exist.
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
