/*
 * Ties one button of the strip to its click handling and its painter, and passes what happens
 * there on to the owner's callbacks. make constructs the item and then wires it; after that clicks
 * lead to onClick, show sends content through the painter to the button, and panelDidClose tells
 * the click handling that the panel has gone. remove takes effect once, whether the owner or the
 * destructor calls it first. The static accessors return references to stored functions, so
 * assigning to one replaces that source for all items.
 */
#include <TarnwickBar/Bar/BarStatusItem.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Bar/BarStripPlacement.h>
#include <TarnwickKit/Interface/MenuBarIcon.h>
#include <TarnwickKit/Interface/WindowCompositing.h>

#include <QCursor>

namespace tarnwick {

std::function<std::optional<QRectF>()> &BarStatusItem::openPanelFrame()
{
    static std::function<std::optional<QRectF>()> frame = [] { return std::nullopt; };
    return frame;
}

std::function<QPointF()> &BarStatusItem::mouseLocation()
{
    static std::function<QPointF()> location = [] { return QPointF(QCursor::pos()); };
    return location;
}

std::function<bool()> &BarStatusItem::increaseContrast()
{
    static std::function<bool()> asked = [] { return BarPainting::appearance().increasedContrast; };
    return asked;
}

std::shared_ptr<BarStatusItem> BarStatusItem::make(BarModuleID id, std::string autosaveName,
    BarStrip &strip)
{
    auto item = std::make_shared<BarStatusItem>(Passkey {}, id, std::move(autosaveName), strip);
    // Wiring has to wait for the shared_ptr: inside the constructor weak_from_this would be empty,
    // and the callbacks would never find their item.
    item->wire();
    return item;
}

BarStatusItem::BarStatusItem(Passkey, BarModuleID id, std::string autosaveName, BarStrip &strip)
    : m_id(id)
    , m_autosaveName(std::move(autosaveName))
    , m_button(strip.addButton())
{
    m_button->setName(m_autosaveName);
}

BarStatusItem::~BarStatusItem()
{
    remove();
}

void BarStatusItem::wire()
{
    // The item owns the button and the click handling, which keep these callbacks. A strong
    // capture would close a cycle, and the destructor would never run.
    std::weak_ptr<BarStatusItem> weak = weak_from_this();
    m_clicks = MenuBarItemClicks::make(m_button,
        {
            .open = [weak] {
                const auto item = weak.lock();
                if (!item)
                    return false;
                if (item->onClick)
                    item->onClick(*item);
                return item->m_clicks->isOpen();
            },
            .close = [weak] {
                if (const auto item = weak.lock(); item && item->onClose)
                    item->onClose();
            },
            .pointerIsInPanel = [weak] {
                const auto item = weak.lock();
                return item && item->pointerIsInPanel();
            },
        });
    // The click handling's lines are for debugging only; nothing of them reaches a log.
    m_clicks->setLog([](const std::string &) { });
    // Shown before the observer is attached, so this call does not come back through
    // visibilityChanged.
    m_button->setVisible(true);
    m_button->observeVisibility([weak](bool visible, Qt::KeyboardModifiers modifiers) {
        if (const auto item = weak.lock())
            item->visibilityChanged(visible, modifiers);
    });
    m_button->observeMoves([weak] {
        if (const auto item = weak.lock(); item && item->onMoved)
            item->onMoved();
    });
}

void BarStatusItem::visibilityChanged(bool visible, Qt::KeyboardModifiers modifiers)
{
    // The strip hands over the keys held as a drag ends, so an item dropped off the strip counts
    // as removed only while Control is still down. Becoming visible never does.
    if (!visible && (modifiers & Qt::ControlModifier) && onRemoved)
        onRemoved(m_id);
}

void BarStatusItem::show(const BarItemContent &content, bool force, double scale)
{
    const auto update = m_painter.update(content, force, increaseContrast()(), scale);
    if (update.image)
        m_button->setImage(*update.image);
    // Without a new label the button keeps both its label and its tooltip.
    if (!update.accessibilityLabel)
        return;
    const QString label = QString::fromStdString(*update.accessibilityLabel);
    m_button->setAccessibilityLabel(label);
    // While the panel is open the tooltip stays as it is; panelDidClose then sets it from the
    // painter's latest content.
    if (!m_clicks->isOpen())
        m_button->setToolTip(label);
}

void BarStatusItem::panelDidClose()
{
    // A repeated report, or one with no panel open, ends here and leaves the tooltip alone.
    if (!m_clicks->isOpen())
        return;
    m_clicks->panelDidClose();
    m_button->setToolTip(m_painter.content
            ? QString::fromStdString(m_painter.content->accessibilityLabel)
            : QString());
}

void BarStatusItem::remove()
{
    // The flag is set before onClose can run, so a call to remove from inside that callback, or
    // later from the destructor, returns at once.
    if (std::exchange(m_removed, true))
        return;
    // The observers go first, so that nothing done below reaches visibilityChanged or onMoved.
    m_button->observeVisibility({});
    m_button->observeMoves({});
    // m_clicks is null until wire has run, and the destructor comes through here too.
    if (m_clicks && m_clicks->isOpen() && onClose)
        onClose();
    // A strip destroyed earlier has cleared its buttons' pointers to it, and there is nothing left
    // to take the button off.
    if (BarStrip *strip = m_button->strip())
        strip->removeButton(m_button);
}

void BarStatusItem::acceptDrops(BarStripButton::DropHandler handler)
{
    m_button->acceptDrops(std::move(handler));
}

bool BarStatusItem::pointerIsInPanel() const
{
    const auto frame = openPanelFrame()();
    if (!frame)
        return false;
    return MenuBarIcon::pointIsInPanel(mouseLocation()(), *frame, panelRoom());
}

QMarginsF BarStatusItem::panelRoom()
{
    // Where clicks ignore the input region, the room around the card would take those meant for
    // the windows beside it: there the window is the card alone, without its shadow.
    if (!WindowCompositing::windowsAreComposited()
        || !BarStripPlacement::clicksFollowInputRegions())
        return {};
    // Next to a layer-surface strip the room above the card would lie over the strip's items, and
    // the compositor (which reads no X input region) would give it their clicks.
    const double top = BarStripPlacement::isLayerSurface() ? 0 : panelRoomTop;
    // QMarginsF takes left, top, right, bottom: 48, 24, 48 and 84, or 48, 0, 48 and 84 next to a
    // layer surface.
    return { panelRoomSide, top, panelRoomSide, panelRoomBottom };
}

} // namespace tarnwick
