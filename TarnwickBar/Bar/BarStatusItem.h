#pragma once

#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Interface/MenuBarItemClicks.h>

#include <QMarginsF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One module's status item: its region of the strip, its click handling and its painter.
// Made and owned by the menu bar. Main thread only.
class BarStatusItem : public std::enable_shared_from_this<BarStatusItem>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    // The room around the panel's card inside the panel window (top, left, bottom, right).
    static constexpr double panelRoomTop = 24;
    static constexpr double panelRoomSide = 48;
    static constexpr double panelRoomBottom = 84;
    // That room now: none where windows are not composited, and the window is the card alone;
    // none above the card next to a layer-surface strip.
    static QMarginsF panelRoom();

    // Where the open panel's window is on the screen, while one is showing; set by the panel's
    // owner. Without it no panel is ever showing.
    static std::function<std::optional<QRectF>()> &openPanelFrame();
    // Where the mouse is on the screen.
    static std::function<QPointF()> &mouseLocation();
    // Whether the user asked for increased contrast: the desktop appearance's, unless replaced.
    static std::function<bool()> &increaseContrast();

    static std::shared_ptr<BarStatusItem> make(BarModuleID id, std::string autosaveName,
        BarStrip &strip = BarStrip::shared());
    BarStatusItem(Passkey, BarModuleID id, std::string autosaveName, BarStrip &strip);
    ~BarStatusItem();
    BarStatusItem(const BarStatusItem &) = delete;
    BarStatusItem &operator=(const BarStatusItem &) = delete;

    BarModuleID id() const { return m_id; }
    const std::string &autosaveName() const { return m_autosaveName; }
    const std::shared_ptr<BarStripButton> &button() const { return m_button; }
    MenuBarItemClicks &clicks() const { return *m_clicks; }
    const BarItemPainter &painter() const { return m_painter; }

    std::function<void(BarStatusItem &)> onClick;
    std::function<void()> onClose;
    std::function<void(BarModuleID)> onRemoved;
    std::function<void()> onMoved;

    void show(const BarItemContent &content, bool force, double scale);
    void panelDidClose();
    // Takes the item off the strip; closes its panel first when one is open.
    void remove();
    void acceptDrops(BarStripButton::DropHandler handler);
    bool pointerIsInPanel() const;

private:
    void wire();
    void visibilityChanged(bool visible, Qt::KeyboardModifiers modifiers);

    BarModuleID m_id;
    std::string m_autosaveName;
    std::shared_ptr<BarStripButton> m_button;
    std::shared_ptr<MenuBarItemClicks> m_clicks;
    BarItemPainter m_painter;
    bool m_removed = false;
};

} // namespace tarnwick
