#pragma once

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QGraphicsOpacityEffect;
class QMimeData;

namespace tarnwick {

class BarItemChip;
class BarModuleRegistry;
class BarToggleCircle;

// The drop handler every module tile carries: with the page's `dragging` it reorders the menu
// bar while a tile is dragged over other tiles. It takes only drags that started on a tile of the
// page; text dragged in from elsewhere is refused, so it can never pass for a move.
class BarModuleDrop
{
public:
    // The payload's own type. Only tile drags write it, and only while the module it names is
    // the page's `dragging`.
    static constexpr const char *mimeType = "application/x-hollowmarsh-bar-module-tile";

    BarModuleDrop(BarModuleID target, BarBinding<std::optional<BarModuleID>> dragging,
        std::shared_ptr<BarModuleRegistry> registry);

    // The payload of a tile drag: the module's raw value, under the private type and as text.
    static QMimeData *payload(BarModuleID id);
    // The module a payload of a tile drag names; nothing for any other payload.
    static std::optional<BarModuleID> draggedModule(const QMimeData &mime);

    // Only the payload of the tile being dragged on this page is taken.
    bool validateDrop(const QMimeData &mime) const;
    // The drag entered the tile: the dragged module takes the target's place.
    void dropEntered();
    // Always a move, never a copy.
    Qt::DropAction dropUpdated() const { return Qt::MoveAction; }
    // The order is already final: the drop only ends the drag.
    bool performDrop(const QMimeData &mime);
    // The grids animate every new order the registry publishes.
    void moveAnimated(BarModuleID dragged);

private:
    BarModuleID m_target;
    BarBinding<std::optional<BarModuleID>> m_dragging;
    std::shared_ptr<BarModuleRegistry> m_registry;
};

// One module's tile on the Modules page: its live item on a chip, its title and a round switch
// that puts it in the menu bar or takes it out. A click elsewhere opens the module's page; the
// tile can be dragged onto another tile to move the module to that place.
class BarControlTile : public QWidget
{
public:
    static constexpr double tileHeight = 100;
    static constexpr double padding = 10;
    static constexpr double cornerRadius = 16;
    static constexpr double borderWidth = 0.5;
    static constexpr double switchRowHeight = 28;
    static constexpr double chipSpacing = 9;
    static constexpr double chipHeight = 22;
    static constexpr double titlePoints = 12;
    // The desktop's font runs wider than the one the tile was drawn for: the longest title,
    // "Device Batteries", fits five tiles to a row at this scale.
    static constexpr double titleMinimumScale = 0.7;
    static constexpr double hoverWashOpacity = 0.025;
    static constexpr double shadowOpacity = 0.04;
    static constexpr double gripTop = 13;
    static constexpr double gripTrailing = 10;
    static constexpr double switchSize = 28;
    static constexpr double switchPadding = 10;
    static constexpr double fadedOpacity = 0.5;

    struct State
    {
        BarModuleConfig config;
        // This computer offers the module.
        bool available = true;
        // Why this computer cannot show it.
        std::optional<std::string> reason;
        // The page's `dragging` is this tile's module.
        bool dragging = false;

        friend bool operator==(const State &, const State &) = default;
    };

    struct Actions
    {
        std::function<void()> openModulePage;
        // Runs the drag of this tile; returns when it has ended.
        std::function<void()> startDrag;
    };

    BarControlTile(State state, BarItemContent content, BarModuleDrop drop, Actions actions,
        std::shared_ptr<BarModuleRegistry> registry, QWidget *parent = nullptr);

    // On when the settings have it on and this computer offers it.
    static bool isShown(const State &state) { return state.config.isOn && state.available; }
    static QString switchHelp(const QString &title, bool shown);
    // The whole tile is drawn at half opacity while it is dragged or its module unavailable.
    static double opacity(const State &state);

    const State &state() const { return m_state; }
    bool isShown() const { return isShown(m_state); }
    QString title() const;

    void setState(State state);
    void setContent(BarItemContent content);
    // The switch's action: the module goes into the menu bar, or out of it.
    void toggle();

    QAbstractButton *tileButton() const { return m_face; }
    QAbstractButton *switchButton() const { return m_switch; }
    BarToggleCircle *circle() const { return m_circle; }
    // How far the surface has come towards the shown look: 1 shown, 0 not.
    double shownProgress() const { return m_shownLook.value(); }
    double hoverProgress() const { return m_hoverWash.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void applyState();
    void layoutPieces();
    void setHovering(bool hovering);

    State m_state;
    BarModuleDrop m_drop;
    Actions m_actions;
    std::shared_ptr<BarModuleRegistry> m_registry;
    BarPanelAnimation m_shownLook;
    BarPanelAnimation m_hoverWash;
    QAbstractButton *m_face;
    QAbstractButton *m_switch;
    BarItemChip *m_chip;
    BarToggleCircle *m_circle;
    QWidget *m_grip;
    QGraphicsOpacityEffect *m_fade;
};

} // namespace tarnwick
