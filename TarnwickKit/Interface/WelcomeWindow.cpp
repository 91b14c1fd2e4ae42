#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <TarnwickKit/Interface/WelcomePlacement.h>

#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace tarnwick {

namespace HouseWelcomePalette {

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

HouseWelcomeWindow::HouseWelcomeWindow(const QString &title)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(false);
    resize(initialSize);
    setWindowTitle(title);
}

void HouseWelcomeWindow::setContentView(QWidget *view)
{
    delete m_contentView;
    m_contentView = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void HouseWelcomeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}

QRectF HouseWelcomeWindow::frame() const
{
    if (!m_frame.isNull() && qtGeometry(m_frame) == geometry())
        return m_frame;
    return WelcomeScreenSpace::fromQt(QRectF(geometry()));
}

void HouseWelcomeWindow::setFrame(const QRectF &frame)
{
    const QRectF visible = WelcomeScreenSpace::visibleFrame(screen()).value_or(frame);
    m_frame = constrainFrame(frame, visible);
    setGeometry(qtGeometry(m_frame));
}

QRect HouseWelcomeWindow::qtGeometry(const QRectF &frame)
{
    const QRectF qt = WelcomeScreenSpace::toQt(frame);
    return { QPoint(int(std::lround(qt.x())), int(std::lround(qt.y()))),
             QSize(int(std::lround(qt.width())), int(std::lround(qt.height()))) };
}

QRectF HouseWelcomeWindow::constrainFrame(const QRectF &proposed, const QRectF &visibleFrame) const
{
    if (takesFrameAsGiven || proposed.bottom() <= visibleFrame.bottom())
        return proposed;
    return proposed.translated(0, visibleFrame.bottom() - proposed.bottom());
}

void HouseWelcomeWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tarnwick
