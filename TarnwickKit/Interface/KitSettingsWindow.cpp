/*
 * Provides a frameless, see-through top-level window that is moved and resized by pressing on it,
 * and two layers that paint its glass and its rim. Each layer watches its parent through an event
 * filter and takes over its rectangle on every resize, the glass then going to the bottom of the
 * stack and the rim to the top. The window creates neither layer itself. A layer needs its parent
 * at construction, because the filter is installed there and not on a later reparenting.
 */
#include <TarnwickKit/Interface/KitSettingsWindow.h>

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace tarnwick {

namespace {

// A glass or rim layer always covers its parent, whatever size the parent takes.
void followParentSize(QWidget &layer, QObject *filter)
{
    if (QWidget *parent = layer.parentWidget()) {
        layer.setGeometry(parent->rect());
        parent->installEventFilter(filter);
    }
}

} // namespace

HouseSettingsWindow::HouseSettingsWindow(const QString &toolbarIdentifier, QSizeF contentSize)
    : QWidget(nullptr,
          Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
              | Qt::WindowMaximizeButtonHint)
    , m_toolbarIdentifier(toolbarIdentifier)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    resize(static_cast<int>(std::lround(contentSize.width())), static_cast<int>(std::lround(contentSize.height())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HouseSettingsWindow::setContentView(QWidget *view)
{
    view->setParent(this);
    // Adds to the layout without replacing: a second view would share the height with the first.
    // The view must not be null.
    layout()->addWidget(view);
}

Qt::Edges HouseSettingsWindow::resizeEdges(QSizeF size, QPointF point)
{
    // In an 800 by 600 window the right edge starts at x = 794 and the bottom at y = 594, so a
    // press at (3, 597) gives left and bottom, a corner resize.
    Qt::Edges edges;
    if (point.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (point.x() >= size.width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (point.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (point.y() >= size.height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void HouseSettingsWindow::mousePressEvent(QMouseEvent *event)
{
    // The handle is null until the native window exists; such a press goes to the base class, as
    // do other buttons. Once started, the window system runs the move or resize, so no mouse-move
    // handling is needed here.
    QWindow *window = windowHandle();
    if (event->button() != Qt::LeftButton || window == nullptr)
        return QWidget::mousePressEvent(event);
    const Qt::Edges edges = resizeEdges(size(), event->position());
    if (edges != Qt::Edges())
        window->startSystemResize(edges);
    else
        window->startSystemMove();
}

HouseWindowGlass::HouseWindowGlass(double cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followParentSize(*this, this);
    lower();
}

void HouseWindowGlass::paint(QPainter &painter, const QRectF &frame, double cornerRadius, KitAppearance appearance)
{
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    HousePaint::fill(painter, frame, shape, House::glassBase().resolved(appearance));
    // The tint goes over the base, so swapping the two fills would change the colour.
    HousePaint::fill(painter, frame, shape, House::glassTint().resolved(appearance));
}

void HouseWindowGlass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_cornerRadius, KitAppearance::of(this));
}

bool HouseWindowGlass::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        lower();
    }
    return QWidget::eventFilter(watched, event);
}

HouseWindowRim::HouseWindowRim(double cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followParentSize(*this, this);
    raise();
}

void HouseWindowRim::paint(QPainter &painter, const QRectF &frame, double cornerRadius, KitAppearance appearance)
{
    const HouseShape shape = HouseShape::roundedRectangle(cornerRadius);
    TopEdgeHighlight { shape, House::highlight().resolved(appearance) }.paint(painter, frame);
    HousePaint::border(painter, frame, shape, House::rim().resolved(appearance), lineWidth);
}

void HouseWindowRim::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_cornerRadius, KitAppearance::of(this));
}

bool HouseWindowRim::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Qt stacks a new child above its siblings, so a view added after the rim covers it until
        // this raise.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
