#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarGitPanelModel.h>

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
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

class BarGitFeed;

// The git panel: rebuilt whenever the feed publishes its repositories. A row shows its folder in
// the file manager; with nothing picked, a button leads to the git settings.
class BarGitPanel final : public BarModulePanelView
{
public:
    struct Actions
    {
        std::function<void(const std::string &path)> reveal;
        std::function<void()> addRepositories;
    };

    BarGitPanel(std::shared_ptr<BarGitFeed> feed, Actions actions, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarGitPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    std::shared_ptr<BarGitFeed> m_feed;
    Actions m_actions;
    BarGitPanelModel m_model;
    BarPanel *m_panel;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
