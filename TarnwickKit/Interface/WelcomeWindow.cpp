/*
 * Draws a frameless rounded window and its own three buttons, and keeps the window's shape,
 * content and position in step. A press that misses the buttons' circles is ignored by them, so it
 * climbs to the window, which asks the platform to start a move. Resizing, showing, swapping the
 * content and a change of compositing all lead to followCompositing(), which clears the mask or
 * cuts it anew, while paintEvent() asks the same compositing question so that ground and mask
 * agree. Programmatic placement goes through setFrame(), which constrains the frame, remembers it
 * with its fractions and hands Qt whole points.
 */
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeStage.h>
#include <TarnwickKit/Interface/WindowCompositing.h>

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <array>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace HouseWelcomePalette {

// Built on the first call and shared afterwards, as are the other colours here, so callers may
// hold on to the reference.
const HouseColour &dot()
{
    static const HouseColour colour = House::dynamic(House::black(0.2), House::white(0.28));
    return colour;
}

const HouseColour &selection()
{
    static const HouseColour colour = House::dynamic(House::rgb(0x0A6FE8, 0.07), House::rgb(0x0A84FF, 0.16));
    return colour;
}

const HouseColour &green()
{
    static const HouseColour colour = HouseColour::fixed(House::rgb(0x34C759));
    return colour;
}

const HouseColour &orange()
{
    static const HouseColour colour = HouseColour::fixed(House::rgb(0xFF9500));
    return colour;
}

} // namespace HouseWelcomePalette

namespace {

const HouseColour &buttonFill(HouseWindowButtons::Button button)
{
    static const HouseColour close = HouseColour::fixed(House::rgb(0xFF5F57));
    static const HouseColour minimise = HouseColour::fixed(House::rgb(0xFEBC2E));
    static const HouseColour zoom = House::dynamic(House::black(0.12), House::white(0.18));
    // The disabled zoom leaves the switch by break, so the function still returns a colour after
    // it.
    switch (button) {
    case HouseWindowButtons::Button::close:
        return close;
    case HouseWindowButtons::Button::minimise:
        return minimise;
    case HouseWindowButtons::Button::zoom:
        break;
    }
    return zoom;
}

// The order is the accessible part index and must match both the enumerators, whose values place
// the circles, and the names in accessiblePart().
constexpr std::array allButtons { HouseWindowButtons::Button::close, HouseWindowButtons::Button::minimise,
    HouseWindowButtons::Button::zoom };

} // namespace

HouseWindowButtons::HouseWindowButtons(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_Hover);
    setFixedSize(areaSize);
    KitAccessibility::install();
}

int HouseWindowButtons::accessiblePartCount() const
{
    return static_cast<int>(allButtons.size());
}

KitAccessibleParts::Part HouseWindowButtons::accessiblePart(int index) const
{
    static const std::array names { QStringLiteral("Close"), QStringLiteral("Minimize"), QStringLiteral("Maximize") };
    // at() throws std::out_of_range for an index outside 0 to 2.
    const Button button = allButtons.at(static_cast<std::size_t>(index));
    Part part;
    part.name = names.at(static_cast<std::size_t>(index));
    part.rect = circle(button).toAlignedRect();
    part.enabled = isEnabled(button);
    return part;
}

void HouseWindowButtons::pressAccessiblePart(int index)
{
    const Button button = allButtons.at(static_cast<std::size_t>(index));
    // The disabled zoom is listed as a part too, so it has to be filtered out here; mouse presses
    // are filtered in buttonAt().
    if (isEnabled(button))
        press(button);
}

// The enumerator's value is the column: close starts at x 20, minimise at 40 and zoom at 60, each
// at y (44 - 12) / 2 = 16.
QRectF HouseWindowButtons::circle(Button button)
{
    const double index = static_cast<double>(static_cast<int>(button));
    return { leading + index * pitch, (areaSize.height() - diameter) / 2, diameter, diameter };
}

std::optional<HouseWindowButtons::Button> HouseWindowButtons::buttonAt(const QPointF &point)
{
    for (const Button button : allButtons) {
        const QRectF round = circle(button);
        const QPointF offset = point - round.center();
        // Distance from the centre is measured, so the corners of the circle's bounding square
        // miss. For close, centred on (26, 22), the point (32, 22) is exactly 6 away and still
        // counts.
        if (isEnabled(button) && std::hypot(offset.x(), offset.y()) <= diameter / 2)
            return button;
    }
    return std::nullopt;
}

void HouseWindowButtons::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Button button : allButtons) {
        const QRectF round = circle(button);
        painter.setPen(QPen(House::black(0.12), 0.5));
        painter.setBrush(buttonFill(button).resolved(this));
        // The inset is half the 0.5 pen, which keeps the outline's outer edge on the circle.
        painter.drawEllipse(round.adjusted(0.25, 0.25, -0.25, -0.25));
        if (!m_hovering || !isEnabled(button))
            continue;
        // The glyphs: a cross on close, a bar on minimise.
        painter.setPen(QPen(House::black(0.55), 1.1, Qt::SolidLine, Qt::RoundCap));
        const QPointF centre = round.center();
        // A reach of 12 * 0.22 = 2.64 points either side of the centre keeps the glyph well inside
        // the radius of 6.
        const double reach = diameter * 0.22;
        if (button == Button::close) {
            painter.drawLine(centre + QPointF(-reach, -reach), centre + QPointF(reach, reach));
            painter.drawLine(centre + QPointF(-reach, reach), centre + QPointF(reach, -reach));
        } else {
            painter.drawLine(centre - QPointF(reach, 0), centre + QPointF(reach, 0));
        }
    }
}

void HouseWindowButtons::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the press began; the action waits for the release, so dragging off the
    // button cancels it.
    m_pressed = buttonAt(event->position());
    if (!m_pressed)
        event->ignore(); // a press beside the buttons moves the window, as the rest of the background does
}

void HouseWindowButtons::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before acting, so no press is left pending whether or not the release lands on the
    // same button.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    if (pressed && buttonAt(event->position()) == pressed)
        press(*pressed);
}

void HouseWindowButtons::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void HouseWindowButtons::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void HouseWindowButtons::press(Button button)
{
    // The buttons are a child widget, so the action has to go to the top-level window that holds
    // them.
    QWidget *owner = window();
    if (button == Button::close)
        owner->close();
    else if (button == Button::minimise)
        owner->showMinimized();
}

HouseWelcomeWindow::HouseWelcomeWindow(const QString &title)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint)
    , m_buttons(new HouseWindowButtons(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the window; the object lives on until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    resize(initialSize);
    setWindowTitle(title);
    m_compositing = WindowCompositing::observe([this] {
        followCompositing();
        update();
    });
    // The observer hears of later changes only, so the present state is applied here.
    followCompositing();
}

void HouseWelcomeWindow::setContentView(QWidget *view)
{
    // The window owns its content, so the former view is deleted; the QPointer then clears itself.
    delete m_contentView;
    m_contentView = view;
    if (!view)
        return;
    // Reparenting hides a widget and stacks it above its siblings, hence the show() here and the
    // raise() of the buttons, which the view would otherwise cover.
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
    m_buttons->raise();
    // The new view may bring another corner radius, so the mask is cut again even though the size
    // is unchanged.
    followCompositing();
}

void HouseWelcomeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
    followCompositing();
}

// Qt cuts a new window's shape in points as it makes it: cut again once it is made.
void HouseWelcomeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followCompositing();
}

void HouseWelcomeWindow::paintEvent(QPaintEvent *)
{
    // A clear pixel shows black where nothing composites the window: the surface's translucent
    // materials go over an opaque ground instead.
    if (WindowCompositing::windowsAreComposited())
        return;
    QPainter(this).fillRect(rect(), WindowCompositing::opaqueGround(KitAppearance::of(this)));
}

void HouseWelcomeWindow::followCompositing()
{
    if (WindowCompositing::windowsAreComposited()) {
        clearMask();
        return;
    }
    // The mask is cut for one size and radius, so it must be renewed whenever either changes.
    WindowCompositing::shapeWindow(*this, HouseShape::roundedRectangle(surfaceRadius()).path(QRectF(rect())), size());
}

double HouseWelcomeWindow::surfaceRadius() const
{
    // With no content, or content of another type, the cast gives null and the window's own radius
    // applies.
    if (const auto *stage = dynamic_cast<const HouseWelcomeStage *>(m_contentView.data()))
        return stage->cornerRadius();
    return cornerRadius();
}

QRectF HouseWelcomeWindow::frame() const
{
    // The stored frame counts only while its rounded form is where the window really is; after a
    // drag the geometry Qt reports takes over.
    if (!m_frame.isNull() && qtGeometry(m_frame) == geometry())
        return m_frame;
    return WelcomeScreenSpace::fromQt(QRectF(geometry()));
}

void HouseWelcomeWindow::setFrame(const QRectF &frame)
{
    // With no visible frame to be had, the frame is measured against itself and so passes
    // unchanged.
    const QRectF visible = WelcomeScreenSpace::visibleFrame(screen()).value_or(frame);
    m_frame = constrainFrame(frame, visible);
    // The size is the program's at every step: fixed, so that a tiling window manager floats the
    // window rather than tile it.
    const QRect geometry = qtGeometry(m_frame);
    // The size limits must change first: setGeometry() is held to them, so the previous fixed size
    // would win over the new one.
    setFixedSize(geometry.size());
    setGeometry(geometry);
}

QRect HouseWelcomeWindow::qtGeometry(const QRectF &frame)
{
    const QRectF qt = WelcomeScreenSpace::toQt(frame);
    // Position and size are rounded separately, so the size does not vary with the position: x
    // 10.4 and width 20.4 give 10 and 20, though the right edge at 30.8 would round to 31.
    return { QPoint(int(std::lround(qt.x())), int(std::lround(qt.y()))),
             QSize(int(std::lround(qt.width())), int(std::lround(qt.height()))) };
}

// In y-up space bottom(), which is y plus height, is the upper edge. With a visible frame from 0
// to 1000, a frame at y 500 and 560 high ends at 1060 and moves by -60 to y 440. The other edges
// are not constrained.
QRectF HouseWelcomeWindow::constrainFrame(const QRectF &proposed, const QRectF &visibleFrame) const
{
    if (takesFrameAsGiven || proposed.bottom() <= visibleFrame.bottom())
        return proposed;
    return proposed.translated(0, visibleFrame.bottom() - proposed.bottom());
}

void HouseWelcomeWindow::mousePressEvent(QMouseEvent *event)
{
    // The window handle is null until the native window exists, and startSystemMove() returns
    // false where the platform cannot do it; both fall through to the default handling.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tarnwick
