#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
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

// The round play or pause button: the symbol in inverse ink on an ink disc, the disc its hit
// area. Pressed, it shrinks slightly, or with reduced motion dims instead, springing between.
class BarPlayPauseButton final : public BarPanelPressable
{
public:
    BarPlayPauseButton(std::string symbol, std::function<void()> action);

    // The look drawn now, on its way between rest and pressed.
    BarTilePress::Look pressLook() const;

protected:
    bool takesClick(const QPointF &point) const override;
    void stateChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    BarTilePress::Look m_pressedLook = BarTilePress::look(true, false);
    // 0 at rest, 1 fully pressed.
    BarPanelAnimation m_press;
};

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
