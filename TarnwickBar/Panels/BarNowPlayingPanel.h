#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarNowPlayingCardModel.h>

#include <TarnwickKit/NowPlaying/NowPlayingSource.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class NowPlayingCommands;
class NowPlayingMonitor;

// The now-playing panel: the monitor's current source with its progress and three controls.
// Rebuilt on every change the monitor publishes; the progress alone redraws on its own clock.
class BarNowPlayingPanel final : public BarModulePanelView
{
public:
    BarNowPlayingPanel(std::shared_ptr<NowPlayingMonitor> monitor,
        std::shared_ptr<NowPlayingCommands> commands, const BarPanelActions &actions,
        QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);
    // The shadow the artwork tile casts on the card.
    static BarShadow artworkShadow();

    const BarNowPlayingCardModel &model() const { return m_model; }
    void reevaluate() override;

private:
    QWidget *card();
    // The track's row; `artwork` is set to its artwork tile.
    QWidget *mainRow(QWidget *&artwork);
    QWidget *controls();
    void redrawProgress();

    std::shared_ptr<NowPlayingMonitor> m_monitor;
    std::shared_ptr<NowPlayingCommands> m_commands;
    const BarPanelActions &m_actions;
    BarNowPlayingCardModel m_model;
    BarPanel *m_panel;
    QWidget *m_progress = nullptr;
    QTimer m_progressClock;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
