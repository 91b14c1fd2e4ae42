/*
 * Draws a row of image buttons in a frameless, always-on-top window along the top of a screen, and
 * turns mouse input on it into button actions, reordering, hiding and URL drops. Buttons are
 * shared with the callers that add them, and each points back at the strip until it is removed or
 * the strip dies. Positions are not stored: buttonRect() works them out from the order in
 * m_buttons, and painting, hit testing and tooltips all go through it. placeOnScreen() sizes the
 * window first, then reserves the screen edge from that size.
 */
#include <TarnwickBar/BarStrip.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>

namespace tarnwick {

namespace {

constexpr double highlightAlpha = 0.18;
constexpr double highlightCorner = 4;

// The X11 calls that reserve the strut, looked up in the library the X11 platform already
// loaded: elsewhere the strip reserves nothing.
struct XcbCalls
{
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_flush) flush = nullptr;

    // The lookup runs once and its outcome is kept, failure included, so the first call has to
    // come after the platform has loaded libxcb. RTLD_NOLOAD yields a handle only if the library
    // is already in the process. The handle stays open, which keeps the function pointers valid.
    static const XcbCalls *load()
    {
        static const std::optional<XcbCalls> calls = []() -> std::optional<XcbCalls> {
            void *library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
            if (!library)
                return std::nullopt;
            XcbCalls found;
            found.internAtom = reinterpret_cast<decltype(found.internAtom)>(
                dlsym(library, "xcb_intern_atom"));
            found.internAtomReply = reinterpret_cast<decltype(found.internAtomReply)>(
                dlsym(library, "xcb_intern_atom_reply"));
            found.changeProperty = reinterpret_cast<decltype(found.changeProperty)>(
                dlsym(library, "xcb_change_property"));
            found.flush = reinterpret_cast<decltype(found.flush)>(dlsym(library, "xcb_flush"));
            if (!found.internAtom || !found.internAtomReply || !found.changeProperty || !found.flush)
                return std::nullopt;
            return found;
        }();
        return calls ? &*calls : nullptr;
    }

    // Blocks for a round trip to the X server. The 0 asks the server to create the atom if no
    // client has used the name yet. The reply is allocated by xcb and has to be released with
    // free().
    xcb_atom_t atom(xcb_connection_t *connection, std::string_view name) const
    {
        const auto cookie = internAtom(connection, 0, static_cast<uint16_t>(name.size()),
            name.data());
        xcb_intern_atom_reply_t *reply = internAtomReply(connection, cookie, nullptr);
        if (!reply)
            return XCB_ATOM_NONE;
        const xcb_atom_t atom = reply->atom;
        free(reply);
        return atom;
    }
};

std::vector<std::string> urlTexts(const QMimeData *mime)
{
    std::vector<std::string> urls;
    for (const QUrl &url : mime->urls())
        urls.push_back(url.toString().toStdString());
    return urls;
}

} // namespace

void BarStripButton::highlight(bool on)
{
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    changed();
}

void BarStripButton::setImage(BarItemImage image)
{
    // The image is stored even when the button is on no strip; only the repaint needs one.
    m_image = std::move(image);
    if (m_strip)
        m_strip->buttonChanged();
}

void BarStripButton::sendAction() const
{
    if (m_action)
        m_action();
}

// The new state is stored before the observer runs, so an observer that asks isVisible() sees it.
// Setting the same state again notifies nobody. The modifiers are only passed through;
// finishDrag() supplies those held at release.
void BarStripButton::setVisible(bool visible, Qt::KeyboardModifiers modifiers)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_strip)
        m_strip->buttonChanged();
    if (m_visibilityObserver)
        m_visibilityObserver(visible, modifiers);
}

void BarStripButton::reportMoved() const
{
    if (m_moveObserver)
        m_moveObserver();
}

void BarStripButton::drop(const std::vector<std::string> &urls) const
{
    if (m_dropHandler)
        m_dropHandler(urls);
}

// Empty when the button is on no strip, is hidden or has an image of no width, so callers have to
// check before anchoring anything to it.
QRectF BarStripButton::screenFrame() const
{
    if (!m_strip)
        return {};
    const QRect local = m_strip->buttonRect(*this);
    if (local.isEmpty())
        return {};
    return QRectF(m_strip->mapToGlobal(local.topLeft()), local.size());
}

void BarStripButton::changed() const
{
    if (m_strip)
        m_strip->update();
}

BarStrip::BarStrip(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus)
{
    // The window type dock; the strut is set on the native window once it exists.
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    setAcceptDrops(true);
    // Without tracking, move events come only while a mouse button is held, which is all that
    // dragging needs.
    setMouseTracking(false);
    setFixedHeight(itemHeight);
}

// Callers may still hold buttons after the strip is gone. Clearing the back pointer turns their
// later repaint requests and screenFrame() calls into no-ops.
BarStrip::~BarStrip()
{
    for (const auto &button : m_buttons)
        button->m_strip = nullptr;
}

// Created on first use, which needs a running QApplication as any widget does. It is never
// deleted, so its destructor does not run during static teardown.
BarStrip &BarStrip::shared()
{
    static BarStrip *strip = new BarStrip;
    return *strip;
}

std::shared_ptr<BarStripButton> BarStrip::addButton()
{
    auto button = std::make_shared<BarStripButton>();
    button->m_strip = this;
    // The front of the list is the left end of the row, so a new button appears to the left of the
    // existing ones.
    m_buttons.insert(m_buttons.begin(), button);
    buttonChanged();
    return button;
}

void BarStrip::removeButton(const std::shared_ptr<BarStripButton> &button)
{
    if (!button || button->m_strip != this)
        return;
    button->m_strip = nullptr;
    std::erase(m_buttons, button);
    // A button can be removed while it is held or dragged. With m_pressed empty,
    // moveDraggedButton() and finishDrag() return at once and the release sends no action.
    if (m_pressed == button)
        m_pressed.reset();
    buttonChanged();
}

// Walks from the last button leftwards, starting at the right margin. If the strip were 1000 wide
// with margin 8 and spacing 4, a last image 30 wide would start at 962, and one 20.2 wide before
// it, rounded up to 21, at 937. Hidden buttons take no room and yield an empty rectangle, as does
// a button not in the list.
QRect BarStrip::buttonRect(const BarStripButton &button) const
{
    int right = width() - edgeMargin;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const BarStripButton &current = **it;
        if (!current.isVisible())
            continue;
        const int buttonWidth = static_cast<int>(std::ceil(current.image().size.width()));
        if (&current == &button)
            return QRect(right - buttonWidth, 0, buttonWidth, itemHeight);
        right -= buttonWidth + itemSpacing;
    }
    return {};
}

void BarStrip::placeOnScreen(QScreen *screen)
{
    if (!screen)
        return;
    const QRect area = screen->geometry();
    setScreen(screen);
    setGeometry(area.x(), area.y(), area.width(), itemHeight);
    // Called for its side effect: it forces the native window into being, so there is something to
    // set the X11 properties on.
    winId();
    reserveScreenEdge();
}

QColor BarStrip::textColour() const
{
    return palette().color(QPalette::WindowText);
}

void BarStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto &button : m_buttons) {
        const QRect box = buttonRect(*button);
        if (box.isEmpty())
            continue;
        // A held button is shaded only if its highlightMask() is non-zero, and not during a drag.
        // A button highlighted through highlight() stays shaded either way.
        const bool pressed = m_pressed == button && !m_dragging && button->highlightMask() != 0;
        if (button->isHighlighted() || pressed) {
            QColor shade = textColour();
            shade.setAlphaF(static_cast<float>(highlightAlpha));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(box, highlightCorner, highlightCorner);
        }
        const BarItemImage &image = button->image();
        if (image.isVector()) {
            if (image.draw)
                image.draw(painter, box);
            continue;
        }
        if (!image.isTemplate) {
            painter.drawImage(QRectF(box), image.bitmap);
            continue;
        }
        // A template image is a mask: it shows in the bar's text colour.
        QImage tinted = image.bitmap;
        // Painting detaches the copy, so the button's own bitmap keeps its pixels. SourceIn keeps
        // the alpha of the mask and replaces its colour.
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(0, 0), image.size), textColour());
        // Finishes work on the copy before it is used as a source below.
        tint.end();
        painter.drawImage(QRectF(box), tinted);
    }
}

// Any mouse button marks the item as pressed, but only Control with the left button starts a drag.
// The order is saved so that finishDrag() can restore it or tell whether anything moved.
void BarStrip::mousePressEvent(QMouseEvent *event)
{
    m_pressed = buttonAt(event->position().toPoint());
    m_dragging = m_pressed && (event->modifiers() & Qt::ControlModifier)
        && event->button() == Qt::LeftButton;
    if (m_dragging)
        m_orderBeforeDrag = m_buttons;
    update();
}

void BarStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        moveDraggedButton(event->position().toPoint());
}

void BarStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // The press state is cleared before any callback runs, so an action that re-enters the strip
    // finds no press in progress. The local pointer also keeps the button alive if its action
    // removes it.
    const auto pressed = std::exchange(m_pressed, nullptr);
    const QPoint point = event->position().toPoint();
    if (std::exchange(m_dragging, false)) {
        // finishDrag() reads the dragged button from m_pressed, so it is put back for the length
        // of that call.
        m_pressed = pressed;
        finishDrag(point, event->modifiers());
        m_pressed.reset();
        update();
        return;
    }
    update();
    const bool sends = event->button() == Qt::LeftButton || event->button() == Qt::RightButton;
    // An action needs the release over the same button as the press; sliding off before letting go
    // cancels it.
    if (pressed && sends && buttonAt(point) == pressed)
        pressed->sendAction();
}

bool BarStrip::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const auto button = buttonAt(help->pos());
    // The button's rectangle limits the tip to that button, so Qt hides it once the pointer
    // leaves.
    if (button && !button->toolTip().isEmpty())
        QToolTip::showText(help->globalPos(), button->toolTip(), this, buttonRect(*button));
    else
        QToolTip::hideText();
    return true;
}

void BarStrip::dragEnterEvent(QDragEnterEvent *event)
{
    const auto button = buttonAt(event->position().toPoint());
    if (button && button->acceptsDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Checked again at each position, because the pointer can pass between buttons that take drops and
// ones that do not without leaving the strip.
void BarStrip::dragMoveEvent(QDragMoveEvent *event)
{
    const auto button = buttonAt(event->position().toPoint());
    if (button && button->acceptsDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void BarStrip::dropEvent(QDropEvent *event)
{
    const auto button = buttonAt(event->position().toPoint());
    if (!button || !button->acceptsDrops() || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    button->drop(urlTexts(event->mimeData()));
}

// Null over gaps and margins. Hidden buttons have empty rectangles, which contain no point.
std::shared_ptr<BarStripButton> BarStrip::buttonAt(const QPoint &point) const
{
    for (const auto &button : m_buttons) {
        if (buttonRect(*button).contains(point))
            return button;
    }
    return nullptr;
}

void BarStrip::buttonChanged()
{
    update();
}

// The dragged item takes the place among the others that the pointer is over.
void BarStrip::moveDraggedButton(const QPoint &point)
{
    if (!m_pressed)
        return;
    std::vector<std::shared_ptr<BarStripButton>> others;
    std::copy_if(m_buttons.begin(), m_buttons.end(), std::back_inserter(others),
        [this](const auto &button) { return button != m_pressed; });
    // The place is just after the last button whose centre lies left of the pointer, or the front
    // if there is none. With A, B and C centred at 100, 130 and 160, dragging C to 120 passes only
    // A and gives A, C, B. Hidden buttons have no box and cannot set the place.
    auto place = others.begin();
    for (auto it = others.begin(); it != others.end(); ++it) {
        const QRect box = buttonRect(**it);
        if (!box.isEmpty() && point.x() > box.center().x())
            place = std::next(it);
    }
    others.insert(place, m_pressed);
    if (others != m_buttons) {
        m_buttons = std::move(others);
        update();
    }
}

void BarStrip::finishDrag(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    if (!m_pressed)
        return;
    const bool offStrip = point.y() > height() + removalDistance || point.y() < -removalDistance;
    if (offStrip) {
        // Undoes any reordering made on the way out. The button is hidden but stays in the list,
        // so showing it again brings it back where it was before the drag.
        m_buttons = m_orderBeforeDrag;
        m_pressed->setVisible(false, modifiers);
        return;
    }
    if (m_buttons == m_orderBeforeDrag)
        return;
    // Iterates over a copy, since an observer may add or remove buttons. Every button is told, not
    // just the dragged one, as a move can shift its neighbours too.
    const auto buttons = m_buttons;
    for (const auto &button : buttons)
        button->reportMoved();
}

void BarStrip::reserveScreenEdge()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const XcbCalls *calls = XcbCalls::load();
    if (!x11 || !calls || !screen())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(winId());
    const double ratio = devicePixelRatioF();
    const QRect area = geometry();
    // X11 counts in device pixels, so Qt's logical geometry is scaled. A strip 1920 by 24 at the
    // origin with ratio 1.5 gives top 36, left 0 and right 2879; the end of the span is inclusive,
    // hence the minus one.
    const auto top = static_cast<uint32_t>(std::ceil((area.y() + area.height()) * ratio));
    const auto left = static_cast<uint32_t>(area.x() * ratio);
    const auto right = static_cast<uint32_t>(std::ceil((area.x() + area.width()) * ratio)) - 1;
    // left, right, top, bottom, then the start and end of each edge's span.
    const std::array<uint32_t, 12> strut { 0, 0, top, 0, 0, 0, 0, 0, left, right, 0, 0 };
    calls->changeProperty(connection, XCB_PROP_MODE_REPLACE, window,
        calls->atom(connection, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
        static_cast<uint32_t>(strut.size()), strut.data());
    // The older property holds just the first four values, for window managers that do not read
    // the partial one.
    calls->changeProperty(connection, XCB_PROP_MODE_REPLACE, window,
        calls->atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut.data());
    // Qt passes the dock attribute on only to a native window that exists when it is set, and
    // the strip's is made later: name the type here, before the window is first shown.
    const xcb_atom_t dock = calls->atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    calls->changeProperty(connection, XCB_PROP_MODE_REPLACE, window,
        calls->atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // xcb buffers requests, so without this the last changes could wait unsent.
    calls->flush(connection);
}

} // namespace tarnwick
