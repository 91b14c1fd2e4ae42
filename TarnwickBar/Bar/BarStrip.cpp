#include <TarnwickBar/Bar/BarStrip.h>

#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBar/Bar/BarStripSurface.h>
#include <TarnwickBar/Bar/BarX11.h>
#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

// The strip that holds a screen's top edge; none while no strip holds one.
const BarStrip *edgeHolder = nullptr;

constexpr double highlightAlpha = 0.18;
constexpr double highlightCorner = 4;

// Each of the four 8-bit channels of `pixel` times `alpha` / 255, rounded as Qt's raster engine
// rounds it.
quint32 channelsTimes(quint32 pixel, quint32 alpha)
{
    quint32 redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

} // namespace

// One shown item's child window: paints its button and hands the input it receives to the
// strip, in the strip's coordinates, so the strip alone decides clicks, drags and drops.
// On X11 it draws its pixels itself and sends them straight to its window; on a strip shown
// through a surface, it draws them for the surface and has no window.
class BarStripRegion final : public QWidget
{
public:
    BarStripRegion(BarStrip &strip, const std::shared_ptr<BarStripButton> &button)
        : QWidget(&strip)
        , m_strip(strip)
        , m_button(button)
    {
        describeForScreenReaders();
        if (strip.m_surface) {
            hide();
            return;
        }
        setAttribute(Qt::WA_NativeWindow);
        setAcceptDrops(true);
        // Elsewhere, or for a window whose pixels cannot be laid out here, Qt draws it.
        if (const auto display = BarX11Display::current())
            m_window = BarWindowPixels::forWindow(*display, static_cast<xcb_window_t>(winId()));
        if (m_window) {
            setAttribute(Qt::WA_PaintOnScreen);
            setAttribute(Qt::WA_OpaquePaintEvent);
        } else {
            setAutoFillBackground(true);
        }
        if (QWindow *window = windowHandle())
            window->installEventFilter(this);
        hide();
    }

    // Shows the button's current look at once.
    void showButton()
    {
        if (m_strip.m_surface) {
            if (!isHidden())
                sendPixels();
            return;
        }
        if (!m_window) {
            repaint();
            return;
        }
        if (isVisible())
            sendPixels();
    }

    QPaintEngine *paintEngine() const override
    {
        return m_window ? nullptr : QWidget::paintEngine();
    }

    // The item's sentence, read as its name: the same text as its tooltip, and kept current also
    // while its panel is open and the tooltip waits.
    void setSpokenLabel(const QString &label) { KitAccessibility::setLabel(this, label); }

    bool showsThroughSurface() const { return m_strip.showsThroughSurface(); }
    bool holdsKeyboard() const
    {
        const auto button = m_button.lock();
        return button && m_strip.keyboardButton() == button;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_window) {
            sendPixels();
            return;
        }
        const auto button = m_button.lock();
        if (!button)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_strip.paintButton(painter, *button, rect());
    }

    // The strip leaves its background unpainted under a region, whose pixels are its own: where a
    // region leaves (an item that no longer fits, or taken off), the strip paints it again.
    void hideEvent(QHideEvent *) override
    {
        if (!m_strip.m_surface)
            m_strip.update(geometry());
    }

    // Qt hands a widget its presses at whole points: at scale 2 the last pixel row of an item, at
    // 21.5, comes as 22, outside the item. The window's own press has the place unrounded.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched != windowHandle()
            || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
                && type != QEvent::MouseButtonRelease))
            return QWidget::eventFilter(watched, event);
        forwardMouse(*static_cast<QMouseEvent *>(event));
        return true;
    }

    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return forwardMouse(*static_cast<QMouseEvent *>(event));
        case QEvent::ToolTip: {
            const auto *help = static_cast<QHelpEvent *>(event);
            QHelpEvent moved(help->type(), mapToParent(help->pos()), help->globalPos());
            return m_strip.event(&moved);
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return forwardDrag(*static_cast<QDropEvent *>(event));
        case QEvent::DragLeave:
            return m_strip.event(event);
        default:
            return QWidget::event(event);
        }
    }

private:
    // A button a screen reader presses as a click would. The strip takes the keyboard only when
    // asked (it would take it from the window being worked in): until then the item is no stop of
    // the keyboard's, and a screen reader's press is the way to it without a pointer.
    void describeForScreenReaders()
    {
        KitAccessibility::setPress(this, [this] {
            if (const auto pressed = m_button.lock())
                m_strip.pressFromKeyboard(*pressed);
        });
        setFocusPolicy(Qt::NoFocus);
    }

    bool forwardMouse(QMouseEvent &event)
    {
        QMouseEvent moved(event.type(), mapToParent(event.position()), event.scenePosition(),
            event.globalPosition(), event.button(), event.buttons(), event.modifiers());
        return m_strip.event(&moved);
    }

    bool forwardDrag(QDropEvent &event)
    {
        const QPointF point = mapToParent(event.position());
        std::unique_ptr<QDropEvent> moved;
        if (event.type() == QEvent::DragEnter)
            moved = std::make_unique<QDragEnterEvent>(point.toPoint(), event.possibleActions(),
                event.mimeData(), event.buttons(), event.modifiers());
        else if (event.type() == QEvent::DragMove)
            moved = std::make_unique<QDragMoveEvent>(point.toPoint(), event.possibleActions(),
                event.mimeData(), event.buttons(), event.modifiers());
        else
            moved = std::make_unique<QDropEvent>(point, event.possibleActions(), event.mimeData(),
                event.buttons(), event.modifiers());
        moved->setAccepted(false);
        m_strip.event(moved.get());
        event.setDropAction(moved->dropAction());
        event.setAccepted(moved->isAccepted());
        return true;
    }

    void sendPixels()
    {
        const auto button = m_button.lock();
        if (!button)
            return;
        BarStripSurface *surface = m_strip.m_surface;
        const double ratio = surface ? surface->scale() : devicePixelRatioF();
        const QSize pixelSize(static_cast<int>(std::ceil(width() * ratio)),
            static_cast<int>(std::ceil(height() * ratio)));
        if (m_pixels.size() != pixelSize)
            m_pixels = QImage(pixelSize, QImage::Format_RGB32);
        m_pixels.setDevicePixelRatio(ratio);
        m_pixels.fill(m_strip.backgroundColour());
        // An item's usual look, a template picture on the bare background, needs no painter.
        const BarItemImage &image = button->image();
        const bool plain = !image.isVector() && image.isTemplate && !m_strip.isShaded(*button)
            && BarStrip::paintTintedMask(m_pixels, image.bitmap, m_strip.textColour());
        if (!plain) {
            QPainter painter(&m_pixels);
            painter.setRenderHint(QPainter::Antialiasing);
            m_strip.paintButton(painter, *button, rect());
        }
        if (surface)
            surface->showItem(geometry(), m_pixels);
        else
            m_window->put(m_pixels);
    }

    BarStrip &m_strip;
    std::weak_ptr<BarStripButton> m_button;
    std::unique_ptr<BarWindowPixels> m_window;
    QImage m_pixels;
};

namespace {

// Under a surface the strip and its items have no window: Qt calls their nodes hidden, and a
// screen reader drops what hidden nodes say. These nodes speak for them there: the shown items
// show, the strip is the active window while it holds the keyboard, and the item with the
// keyboard has the focus.
class SurfaceStripNode final : public QAccessibleWidget
{
public:
    explicit SurfaceStripNode(BarStrip *strip)
        : QAccessibleWidget(strip, QAccessible::Window)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? KitAccessibility::nameOf(widget()) : QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = false;
        state.offscreen = false;
        state.active = static_cast<const BarStrip *>(widget())->holdsKeyboard();
        return state;
    }
};

class SurfaceItemNode final : public QAccessibleWidget
{
public:
    explicit SurfaceItemNode(BarStripRegion *region)
        : QAccessibleWidget(region, QAccessible::Button)
        , m_region(region)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? KitAccessibility::nameOf(widget()) : QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = widget()->isHidden();
        state.offscreen = false;
        state.focusable = true;
        state.focused = m_region->holdsKeyboard();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString &name) override
    {
        if (name == pressAction())
            KitAccessibility::press(widget());
    }

private:
    BarStripRegion *m_region;
};

QAccessibleInterface *surfaceNode(const QString &, QObject *object)
{
    if (auto *region = dynamic_cast<BarStripRegion *>(object); region && region->showsThroughSurface())
        return new SurfaceItemNode(region);
    if (auto *strip = dynamic_cast<BarStrip *>(object); strip && strip->showsThroughSurface())
        return new SurfaceStripNode(strip);
    return nullptr;
}

} // namespace

void BarStripButton::setName(std::string name)
{
    m_name = std::move(name);
    if (m_strip)
        m_strip->nameRegionWindow(*this);
}

void BarStripButton::setAccessibilityLabel(QString label)
{
    m_accessibilityLabel = std::move(label);
    if (m_region)
        m_region->setSpokenLabel(m_accessibilityLabel);
}

void BarStripButton::highlight(bool on)
{
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    changed();
}

void BarStripButton::setImage(BarItemImage image)
{
    const bool sameWidth = std::ceil(image.size.width()) == std::ceil(m_image.size.width());
    m_image = std::move(image);
    if (!m_strip)
        return;
    // At the same width every item stays where it is: only this item's pixels are painted and sent.
    if (sameWidth && m_visible)
        changed();
    else
        m_strip->buttonChanged();
}

void BarStripButton::sendAction() const
{
    if (m_action)
        m_action();
}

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
    // Painted at once: a queued update would cost the loop another turn for the one region.
    if (m_region)
        m_region->showButton();
}

BarStrip::BarStrip(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::WindowDoesNotAcceptFocus)
{
    // The window type dock; the strut is set on the native window once it exists.
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    // The strip never takes the keyboard, and Qt shows the tooltips of a window that has not got
    // it only when told to: hovering an item is how it says what it shows.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Named for a screen reader only: window managers and scripts know the strip by its X name.
    KitAccessibility::setShownText(this, QString::fromUtf8(windowName));
    setAcceptDrops(true);
    setMouseTracking(false);
    setFixedHeight(itemHeight);
    // The items follow the desktop's light or dark, as a menu bar's do, not the program's chosen look.
    auto &desktop = DesktopAppearance::shared();
    setPalette(desktop.desktopPalette());
    m_desktopPalette = desktop.subscribeToDesktopPalette([this](const QPalette &palette) { setPalette(palette); });
}

BarStrip::~BarStrip()
{
    if (edgeHolder == this)
        edgeHolder = nullptr;
    for (const auto &button : m_buttons)
        button->m_strip = nullptr;
}

BarStrip &BarStrip::shared()
{
    static BarStrip *strip = new BarStrip;
    return *strip;
}

std::shared_ptr<BarStripButton> BarStrip::addButton()
{
    auto button = std::make_shared<BarStripButton>();
    button->m_strip = this;
    button->m_region = new BarStripRegion(*this, button);
    m_buttons.insert(m_buttons.begin(), button);
    buttonChanged();
    return button;
}

void BarStrip::removeButton(const std::shared_ptr<BarStripButton> &button)
{
    if (!button || button->m_strip != this)
        return;
    button->m_strip = nullptr;
    // Removal can come from inside the region's own input handling: delete it afterwards.
    button->m_region->hide();
    button->m_region->deleteLater();
    button->m_region = nullptr;
    std::erase(m_buttons, button);
    if (m_pressed == button)
        m_pressed.reset();
    buttonChanged();
}

QRect BarStrip::buttonRect(const BarStripButton &button) const
{
    int right = width() - edgeMargin;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const BarStripButton &current = **it;
        if (!current.isVisible())
            continue;
        const int buttonWidth = static_cast<int>(std::ceil(current.image().size.width()));
        // An item that does not fit whole is left out, with every item to its left.
        if (right - buttonWidth < edgeMargin)
            return {};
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
    winId();
    reserveScreenEdge();
    m_placed = true;
    layOutRegions();
    showIfHoldingEdge();
}

void BarStrip::showThrough(BarStripSurface &surface)
{
    m_surface = &surface;
    [[maybe_unused]] static const bool surfaceNodes = (QAccessible::installFactory(surfaceNode), true);
    // The node made while the strip was a window goes: the next query makes the surface's.
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(this); node && !dynamic_cast<SurfaceStripNode *>(node))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    redrawSurface();
    showIfHoldingEdge();
}

// A strip with no item is what a menu bar without status items is here: it takes no room and
// blocks nothing, so it leaves the screen (the dock window, and with it the strut, or the
// layer surface with its zone) until an item shows again.
void BarStrip::holdEdge(bool hold)
{
    if (hold == m_holdsEdge)
        return;
    m_holdsEdge = hold;
    if (hold)
        edgeHolder = this;
    else if (edgeHolder == this)
        edgeHolder = nullptr;
    showIfHoldingEdge();
}

void BarStrip::showIfHoldingEdge()
{
    if (m_surface) {
        m_surface->setShown(m_holdsEdge);
        return;
    }
    if (!m_placed)
        return;
    const bool showing = m_holdsEdge && !isVisible();
    if (showing)
        standOnEveryDesktop();
    setVisible(m_holdsEdge);
    if (showing)
        holdStrutHeight();
}

// A window manager reads a window's desktop and states as it takes the window in, and drops them
// when the window leaves: they are set again before each showing. Qt adds its own states to these.
void BarStrip::standOnEveryDesktop()
{
    const auto display = BarX11Display::current();
    if (!display)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    display->replaceProperty(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, std::array<uint32_t, 1> { everyDesktop });
    display->replaceProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM,
        std::array<uint32_t, 1> { display->atom("_NET_WM_STATE_STICKY") });
    display->flush();
}

void BarStrip::redrawSurface()
{
    layOutRegions();
}

QRect BarStrip::windowRoom(const QScreen &screen)
{
    QRect room = screen.availableGeometry();
    if (edgeHolder && (edgeHolder->m_placed || edgeHolder->m_surface) && edgeHolder->screen() == &screen)
        room.setTop(std::max(room.top(), edgeHolder->geometry().bottom() + 1));
    return room;
}

QColor BarStrip::textColour() const
{
    return palette().color(QPalette::WindowText);
}

QColor BarStrip::backgroundColour() const
{
    return palette().color(backgroundRole());
}

QImage BarStrip::tintedMask(const QImage &mask, const QColor &colour)
{
    QImage tinted = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 premultiplied = qPremultiply(colour.rgba());
    for (int row = 0; row < tinted.height(); ++row) {
        auto *pixel = reinterpret_cast<quint32 *>(tinted.scanLine(row));
        for (int column = 0; column < tinted.width(); ++column)
            pixel[column] = channelsTimes(premultiplied, qAlpha(pixel[column]));
    }
    return tinted;
}

bool BarStrip::paintTintedMask(QImage &pixels, const QImage &mask, const QColor &colour)
{
    const int width = pixels.width();
    const int height = pixels.height();
    if (pixels.format() != QImage::Format_RGB32
        || mask.format() != QImage::Format_ARGB32_Premultiplied || width == 0 || height == 0
        || mask.width() % width != 0 || mask.height() != mask.width() / width * height)
        return false;
    const int step = mask.width() / width;
    // The painter's nearest pixel: where a centre falls on a border, the one before it.
    const int nearest = (step - 1) / 2;
    const quint32 premultiplied = qPremultiply(colour.rgba());
    for (int row = 0; row < height; ++row) {
        const auto *from
            = reinterpret_cast<const quint32 *>(mask.constScanLine(row * step + nearest));
        auto *to = reinterpret_cast<quint32 *>(pixels.scanLine(row));
        for (int column = 0; column < width; ++column) {
            const quint32 ink = channelsTimes(premultiplied, qAlpha(from[column * step + nearest]));
            to[column] = ink + channelsTimes(to[column], 255 - qAlpha(ink));
        }
    }
    return true;
}

bool BarStrip::isShaded(const BarStripButton &button) const
{
    const bool pressed = m_pressed.get() == &button && !m_dragging && button.highlightMask() != 0;
    const bool keyboardOn = m_holdsKeyboard && m_keyboardButton.lock().get() == &button;
    return button.isHighlighted() || pressed || keyboardOn;
}

void BarStrip::paintButton(QPainter &painter, const BarStripButton &button, const QRect &box) const
{
    if (isShaded(button)) {
        QColor shade = textColour();
        shade.setAlphaF(static_cast<float>(highlightAlpha));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(box, highlightCorner, highlightCorner);
    }
    const BarItemImage &image = button.image();
    if (image.isVector()) {
        if (image.draw)
            image.draw(painter, box);
        return;
    }
    if (!image.isTemplate) {
        painter.drawImage(QRectF(box), image.bitmap);
        return;
    }
    painter.drawImage(QRectF(box), tintedMask(image.bitmap, textColour()));
}

void BarStrip::layOutRegions()
{
    // A surface keeps what it was last shown: the places the items left show the bare strip.
    holdEdge(std::ranges::any_of(m_buttons, [this](const auto &button) { return !buttonRect(*button).isEmpty(); }));
    if (m_surface)
        m_surface->clear(backgroundColour());
    for (const auto &button : m_buttons) {
        BarStripRegion *region = button->m_region;
        const QRect box = buttonRect(*button);
        region->setVisible(!box.isEmpty());
        if (box.isEmpty())
            continue;
        region->setGeometry(box);
        if (m_surface)
            region->showButton();
        else
            region->update();
    }
}

void BarStrip::nameRegionWindow(const BarStripButton &button) const
{
    if (!button.m_region || button.name().empty() || m_surface)
        return;
    button.m_region->winId();
    if (QWindow *window = button.m_region->windowHandle())
        window->setTitle(QString::fromStdString(button.name()));
}

void BarStrip::mousePressEvent(QMouseEvent *event)
{
    m_pressed = buttonAt(event->position());
    m_dragging = m_pressed && (event->modifiers() & Qt::ControlModifier)
        && event->button() == Qt::LeftButton;
    if (m_dragging)
        m_orderBeforeDrag = m_buttons;
    layOutRegions();
    // Held here: the action may take the button off the strip.
    if (const auto pressed = m_pressed; pressed && !m_dragging && event->button() == Qt::LeftButton && pressed->actsOnPress())
        sendClick(*pressed, Qt::LeftButton);
}

void BarStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        moveDraggedButton(event->position().toPoint());
}

void BarStrip::mouseReleaseEvent(QMouseEvent *event)
{
    const auto pressed = std::exchange(m_pressed, nullptr);
    const QPoint point = event->position().toPoint();
    if (std::exchange(m_dragging, false)) {
        m_pressed = pressed;
        finishDrag(point, event->modifiers());
        m_pressed.reset();
        layOutRegions();
        return;
    }
    layOutRegions();
    const bool sends = event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && !(pressed && pressed->actsOnPress()));
    if (pressed && sends && buttonAt(event->position()) == pressed)
        sendClick(*pressed, event->button());
}

void BarStrip::sendClick(const BarStripButton &button, Qt::MouseButton mouseButton)
{
    const Qt::MouseButton outer = std::exchange(m_clickButton, mouseButton);
    button.sendAction();
    m_clickButton = outer;
}

bool BarStrip::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const auto button = buttonAt(help->pos());
    if (button && !button->toolTip().isEmpty())
        QToolTip::showText(help->globalPos(), button->toolTip(), this, buttonRect(*button));
    else
        QToolTip::hideText();
    return true;
}

void BarStrip::resizeEvent(QResizeEvent *)
{
    layOutRegions();
}

// A new light or dark of the desktop: the bare strip and every item are drawn again in it.
void BarStrip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        layOutRegions();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        keyboardWentElsewhere();
}

void BarStrip::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

// A drag keeps the answer its region gave as it came in; moving onto another region is leaving
// one target and entering the next.
void BarStrip::dragMoveEvent(QDragMoveEvent *event)
{
    const auto button = buttonAt(event->position().toPoint());
    if (button != m_dropTarget.lock()) {
        if (const auto left = m_dropTarget.lock(); left && left->dropView() && m_dropAnswer)
            left->dropView()->dragExited();
        m_dropTarget = button;
        m_dropAnswer = button && button->dropView()
            ? button->dropView()->dragEntered(*event->mimeData(), event->possibleActions())
            : std::nullopt;
    }
    if (!m_dropAnswer) {
        event->ignore();
        return;
    }
    event->setDropAction(*m_dropAnswer);
    event->accept();
}

void BarStrip::dragLeaveEvent(QDragLeaveEvent *)
{
    const auto left = std::exchange(m_dropTarget, {}).lock();
    if (left && left->dropView() && std::exchange(m_dropAnswer, std::nullopt))
        left->dropView()->dragExited();
}

void BarStrip::dropEvent(QDropEvent *event)
{
    const auto button = buttonAt(event->position().toPoint());
    m_dropTarget.reset();
    m_dropAnswer.reset();
    // Taken any other way than as a copy, the drop would be a move: its source deletes the files.
    if (!event->possibleActions().testFlag(Qt::CopyAction)) {
        event->ignore();
        return;
    }
    if (!button || !button->dropView() || !button->dropView()->performDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    // Always a copy: the files stay where they are.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Compared where the window system puts the pointer: at a scale of 2 the last pixel row of a
// 22-point item is at 21.5, which rounding would put on the 22nd point, outside the item.
std::shared_ptr<BarStripButton> BarStrip::buttonAt(const QPointF &point) const
{
    for (const auto &button : m_buttons) {
        const QRect rect = buttonRect(*button);
        if (point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
            && point.y() < rect.top() + rect.height())
            return button;
    }
    return nullptr;
}

void BarStrip::buttonChanged()
{
    layOutRegions();
}

// The dragged item takes the place among the others that the pointer is over.
void BarStrip::moveDraggedButton(const QPoint &point)
{
    if (!m_pressed)
        return;
    std::vector<std::shared_ptr<BarStripButton>> others;
    std::copy_if(m_buttons.begin(), m_buttons.end(), std::back_inserter(others),
        [this](const auto &button) { return button != m_pressed; });
    auto place = others.begin();
    for (auto it = others.begin(); it != others.end(); ++it) {
        const QRect box = buttonRect(**it);
        if (!box.isEmpty() && point.x() > box.center().x())
            place = std::next(it);
    }
    others.insert(place, m_pressed);
    if (others != m_buttons) {
        m_buttons = std::move(others);
        layOutRegions();
    }
}

void BarStrip::finishDrag(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    if (!m_pressed)
        return;
    const bool offStrip = point.y() > height() + removalDistance || point.y() < -removalDistance;
    if (offStrip) {
        m_buttons = m_orderBeforeDrag;
        m_pressed->setVisible(false, modifiers);
        return;
    }
    if (m_buttons == m_orderBeforeDrag)
        return;
    const auto buttons = m_buttons;
    for (const auto &button : buttons)
        button->reportMoved();
}

namespace {

// The smallest monitor holding the point: the one a window at its origin stands on.
std::optional<QRect> homeMonitor(QPoint origin, const std::vector<QRect> &monitors)
{
    const auto area = [](const QRect &rect) { return qint64(rect.width()) * rect.height(); };
    std::optional<QRect> home;
    for (const QRect &monitor : monitors) {
        if (monitor.contains(origin) && (!home || area(monitor) < area(*home)))
            home = monitor;
    }
    return home;
}

} // namespace

std::array<std::uint32_t, 12> BarStrip::topStrut(QPoint origin, int height, const std::vector<QRect> &monitors)
{
    const auto home = homeMonitor(origin, monitors);
    if (!home || height <= 0)
        return {};
    // A top strut runs from the root's top edge: every row above the strip is reserved with it.
    const QRect reserved(home->x(), 0, home->width(), origin.y() + height);
    const bool takesOthersRows = std::ranges::any_of(monitors, [&](const QRect &monitor) {
        const bool sharesHomePixels = monitor.contains(*home) || home->contains(monitor);
        return !sharesHomePixels && monitor.intersects(reserved);
    });
    if (takesOthersRows)
        return {};
    const auto top = static_cast<std::uint32_t>(reserved.bottom() + 1);
    const auto start = static_cast<std::uint32_t>(reserved.left());
    const auto end = static_cast<std::uint32_t>(reserved.right());
    // left, right, top, bottom, then the start and end of each edge's span.
    return { 0, 0, top, 0, 0, 0, 0, 0, start, end, 0, 0 };
}

// Qt keeps each screen's origin where the X server has it and scales only what lies beyond it, so
// the strip's monitor and columns are the X server's own, found at the screen's origin. The
// window's width is not taken: at a fractional scale Qt rounds it a pixel past the monitor.
void BarStrip::reserveScreenEdge()
{
    const auto display = BarX11Display::current();
    BarX11Windows *windows = BarX11Windows::current();
    if (!display || !windows || !screen())
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    // Qt sizes a window in the server's pixels as it scales a size: rounded to the nearest.
    const int height = qRound(itemHeight * devicePixelRatioF());
    const auto strut = topStrut(screen()->geometry().topLeft(), height, windows->screens());
    display->replaceProperty(window, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, strut);
    display->replaceProperty(window, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, std::span(strut).first(4));
    // Qt passes the dock attribute on only to a native window that exists when it is set, and
    // the strip's is made later: name the type here, before the window is first shown.
    const std::array<uint32_t, 1> dock { display->atom("_NET_WM_WINDOW_TYPE_DOCK") };
    display->replaceProperty(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, dock);
    holdStrutHeight();
}

// At a fractional scale Qt asks for a size increment of its scaled point (2 pixels at 1.5) from
// a base of less than nothing, and KWin, which applies increments, would make the strip a pixel
// shorter than its strut, leaving a line of desktop under it. The hints name the strut's height
// alone. Qt writes its own each time it shows or moves the window: these follow them.
void BarStrip::holdStrutHeight()
{
    const auto display = BarX11Display::current();
    if (!display)
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    const int height = qRound(itemHeight * devicePixelRatioF());
    // At a fractional scale Qt rounds the monitor's width in points, and the window's from them, a
    // pixel past the monitor: the strip is held to the monitor's own pixels.
    BarX11Windows *windows = BarX11Windows::current();
    const auto home = windows && screen() ? homeMonitor(screen()->geometry().topLeft(), windows->screens())
                                          : std::nullopt;
    const int width = home ? home->width() : qRound(this->width() * devicePixelRatioF());
    // ICCCM's WM_SIZE_HINTS: the flags, then x, y, width, height, the smallest and largest size,
    // the increments, the aspects, the base size and the gravity.
    constexpr uint32_t userPosition = 1, userSize = 2, smallest = 16, largest = 32, gravity = 512;
    constexpr uint32_t staticGravity = 10, largestWidth = 32767;
    const std::array<uint32_t, 18> hints { userPosition | userSize | smallest | largest | gravity,
        // The strip stands at its screen's origin, where Qt's points and the server's pixels meet.
        uint32_t(x()), uint32_t(y()), uint32_t(width),
        uint32_t(height), 0, uint32_t(height), uint32_t(home ? width : largestWidth), uint32_t(height), 0, 0, 0,
        0, 0, 0, 0, 0,
        staticGravity };
    display->replaceProperty(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, hints);
    display->flush();
}

// The keyboard on the bar. On X11 the strip's window takes the X input focus itself: window
// managers give a dock the keyboard in no common way (i3 never does), and none takes it back from
// a window that was given it. The item with the keyboard is the strip's Qt focus, which is what
// a screen reader hears; under a layer surface the compositor hands the keys to the strip.

namespace {

// How long after a panel closes, or the bar asks for the keyboard, it keeps the keyboard from the
// window manager's own choice.
constexpr auto keyboardSettleTime = std::chrono::milliseconds(1000);

} // namespace

std::vector<std::shared_ptr<BarStripButton>> BarStrip::shownButtons() const
{
    std::vector<std::shared_ptr<BarStripButton>> shown;
    std::copy_if(m_buttons.begin(), m_buttons.end(), std::back_inserter(shown),
        [this](const auto &button) { return !buttonRect(*button).isEmpty(); });
    return shown;
}

std::shared_ptr<BarStripButton> BarStrip::keyboardButton() const
{
    return m_holdsKeyboard ? m_keyboardButton.lock() : nullptr;
}

bool BarStrip::takeKeyboard()
{
    const auto shown = shownButtons();
    // The X server gives the keyboard only to a window the window manager has mapped.
    const bool ready = m_surface || (windowHandle() && windowHandle()->isExposed());
    if (shown.empty() || !ready)
        return false;
    if (!m_holdsKeyboard) {
        BarX11Windows *windows = m_surface ? nullptr : BarX11Windows::current();
        const auto own = static_cast<std::uint32_t>(winId());
        const auto focus = windows ? windows->inputFocus() : std::nullopt;
        m_keyboardReturn = focus && *focus != own ? focus : std::nullopt;
        m_activeBeforeKeyboard = windows ? windows->activeWindow() : std::nullopt;
    }
    // A panel that just gave the bar the keyboard back keeps it guarded from the window manager's
    // own choice, whichever way the user asks for the bar next.
    holdKeyboardOn(shown.front());
    return true;
}

void BarStrip::returnKeyboardTo(const BarStripButton &button)
{
    const auto shown = shownButtons();
    const auto found = std::ranges::find_if(shown, [&button](const auto &each) { return each.get() == &button; });
    if (found == shown.end())
        return;
    m_keepKeyboardUntil = std::chrono::steady_clock::now() + keyboardSettleTime;
    holdKeyboardOn(*found);
}

void BarStrip::holdKeyboardOn(const std::shared_ptr<BarStripButton> &button)
{
    const auto before = m_keyboardButton.lock();
    m_keyboardButton = button;
    const bool taking = !m_holdsKeyboard;
    m_holdsKeyboard = true;
    if (before && before != button)
        before->changed();
    button->changed();
    if (m_surface) {
        if (taking) {
            m_surface->holdKeyboard(true);
            tellSurfaceActivation();
        }
        KitAccessibility::announceFocus(button->m_region);
        return;
    }
    if (taking)
        acceptKeyboard(true);
    // Before the window is active Qt keeps it as the window's focus, and tells it as the window
    // comes: a screen reader hears the bar, then the item.
    button->m_region->setFocus(Qt::ActiveWindowFocusReason);
    if (hasInputFocus())
        return;
    // A window manager may grant the request after Qt has told the strip of an earlier
    // deactivation (KWin, just after Escape gave the keyboard away): that word must not let go.
    if (!m_keepKeyboardUntil)
        m_keepKeyboardUntil = std::chrono::steady_clock::now() + keyboardSettleTime;
    activateForKeyboard();
}

// As the X server has it. Qt tells a window's deactivation some time after the server moved the
// keyboard away, in case a FocusIn follows: just after the bar gave the keyboard back, Qt still
// has the strip active, and just after it took it, Qt may yet tell the earlier deactivation.
bool BarStrip::hasInputFocus() const
{
    BarX11Windows *windows = BarX11Windows::current();
    if (!windows)
        return isActiveWindow();
    return windows->inputFocus() == static_cast<xcb_window_t>(winId());
}

// The strip's node under a surface is active while it holds the keyboard: a screen reader hears
// an item's focus only in the active window.
void BarStrip::tellSurfaceActivation()
{
    QAccessible::State changed;
    changed.active = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void BarStrip::acceptKeyboard(bool accept)
{
    for (const auto &button : m_buttons) {
        if (button->m_region)
            button->m_region->setFocusPolicy(accept ? Qt::ClickFocus : Qt::NoFocus);
    }
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
}

// KWin takes the keyboard back from a window given it past the window manager, and gives a dock
// the keyboard only when a pager asks for it: there the strip asks as a pager does.
void BarStrip::activateForKeyboard()
{
    const auto display = BarX11Display::current();
    BarX11Windows *windows = BarX11Windows::current();
    if (!display || !isVisible())
        return;
    const auto window = static_cast<xcb_window_t>(winId());
    if (windows && windows->windowManagerName() == "KWin")
        windows->activate(window);
    else
        display->setInputFocus(window);
    display->flush();
}

void BarStrip::releaseKeyboard()
{
    const auto before = m_keyboardButton.lock();
    m_holdsKeyboard = false;
    m_keepKeyboardUntil.reset();
    if (before)
        before->changed();
    if (m_surface) {
        m_surface->holdKeyboard(false);
        tellSurfaceActivation();
        return;
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    acceptKeyboard(false);
}

void BarStrip::giveKeyboardBack()
{
    if (!m_holdsKeyboard)
        return;
    const auto returnTo = std::exchange(m_keyboardReturn, std::nullopt);
    const auto active = std::exchange(m_activeBeforeKeyboard, std::nullopt);
    releaseKeyboard();
    const auto display = BarX11Display::current();
    BarX11Windows *windows = BarX11Windows::current();
    if (m_surface || !display || !windows)
        return;
    // The window manager is told too, where it keeps track of the active window itself.
    if (active && display->windowPlace(*active))
        windows->activate(*active);
    const bool returns = returnTo && display->windowPlace(*returnTo);
    display->setInputFocus(returns ? returnTo : std::nullopt);
    display->flush();
}

// The user went to another window (a click, the window manager's keys): the bar lets go without
// taking the keyboard back from there. A panel opened from the bar keeps what Escape returns to.
void BarStrip::keyboardWentElsewhere()
{
    if (!m_holdsKeyboard)
        return;
    // Qt's late word on a keyboard the strip has taken again.
    if (!m_surface && hasInputFocus())
        return;
    if (!m_surface && m_keepKeyboardUntil && std::chrono::steady_clock::now() < *m_keepKeyboardUntil
        && !keyboardInOwnWindow()) {
        m_keepKeyboardUntil.reset();
        activateForKeyboard();
        return;
    }
    releaseKeyboard();
}

// A panel opened from the bar has the keyboard: the guard is against other windows only.
bool BarStrip::keyboardInOwnWindow() const
{
    const BarX11Windows *windows = BarX11Windows::current();
    const auto focus = windows ? windows->inputFocus() : std::nullopt;
    return focus && BarX11Windows::isOwnWindow(*focus);
}

void BarStrip::pressFromKeyboard(const BarStripButton &button)
{
    const bool outer = std::exchange(m_actionFromKeyboard, m_holdsKeyboard);
    button.sendAction();
    m_actionFromKeyboard = outer;
}

bool BarStrip::keyboardKey(int key, Qt::KeyboardModifiers modifiers)
{
    const auto current = keyboardButton();
    if (!current || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const auto shown = shownButtons();
    if (shown.empty())
        return false;
    auto at = std::ranges::find(shown, current);
    // The item with the keyboard was hidden: the keys go on from the first shown one.
    if (at == shown.end()) {
        holdKeyboardOn(shown.front());
        at = shown.begin();
    }
    const auto index = static_cast<std::size_t>(at - shown.begin());
    switch (key) {
    case Qt::Key_Left:
        holdKeyboardOn(shown[index == 0 ? 0 : index - 1]);
        return true;
    case Qt::Key_Right:
        holdKeyboardOn(shown[std::min(index + 1, shown.size() - 1)]);
        return true;
    case Qt::Key_Home:
        holdKeyboardOn(shown.front());
        return true;
    case Qt::Key_End:
        holdKeyboardOn(shown.back());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
        pressFromKeyboard(*current);
        return true;
    case Qt::Key_Escape:
        giveKeyboardBack();
        return true;
    default:
        return false;
    }
}

void BarStrip::keyPressEvent(QKeyEvent *event)
{
    if (keyboardKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

} // namespace tarnwick
