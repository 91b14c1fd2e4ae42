/*
 * Frames one step of the welcome: makes the step's view, sizes it, lays the progress dots on top
 * and reports the size to the window. The constructor settles the available height first, then the
 * step's size, then builds content and dots and lays them out. After that events drive it: a
 * layout request measures again, while a show, a move or a new parent only places the dots. The
 * dots listen to the flow themselves and animate a fractional position, from which each paint
 * derives the capsules.
 */
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Welcome/BarDesktopPicture.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuHolder.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Blends each channel, alpha included, in a straight line: share 0 gives `from`, 1 gives `to`, and
// an alpha going from 0.2 to 1 stands at 0.6 halfway.
QColor mixed(const QColor &from, const QColor &to, double share)
{
    const auto blend = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(blend(from.redF(), to.redF())),
        static_cast<float>(blend(from.greenF(), to.greenF())),
        static_cast<float>(blend(from.blueF(), to.blueF())),
        static_cast<float>(blend(from.alphaF(), to.alphaF())));
}

// The modules step over the desktop picture, rebuilt whenever another picture is published.
QWidget *makeModulesStep(BarWelcome &welcome, BarDesktopPicture &desktop)
{
    // Until a picture is published the step is handed a null QImage. `desktop` is held by
    // reference, so it must outlive the step.
    auto *step = new BarModulesStep(welcome, [&desktop] { return desktop.picture().value().value_or(QImage()); });
    // The callback holds a bare pointer to the step, so the subscription must not outlast it.
    auto follows = std::make_shared<Subscription>(
        desktop.picture().subscribe([step](const std::optional<QImage> &) { step->refresh(); }));
    // The connection holds the subscription for as long as the step lives.
    QObject::connect(step, &QObject::destroyed, [follows] { });
    return step;
}

} // namespace

BarWelcomeDots::BarWelcomeDots(BarWelcome &welcome, QWidget *parent)
    : QWidget(parent)
    , m_position(0, [this] { update(); })
{
    // The dots lie over the step's content, so clicks have to pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_flow = welcome.flow().subscribe([this](const BarWelcomeFlow &flow) { follow(flow); });
    const BarWelcomeFlow &flow = welcome.flow().value();
    m_count = flow.steps().size();
    m_index = flow.stepIndex();
    // The first position is set without a spring, so the dots open at rest on the current step.
    m_position.setImmediately(static_cast<double>(m_index));
    // One text for a screen reader: where the flow stands, in words.
    KitAccessibility::setTrait(this, AccessibleTrait::text);
    KitAccessibility::combine(this);
    KitAccessibility::setLabel(this, label(m_index, m_count));
    resize(sizeHint());
}

QString BarWelcomeDots::label(std::size_t index, std::size_t count)
{
    return QStringLiteral("Step %1 of %2").arg(index + 1).arg(count);
}

// Widths follow the distance from `position`, so the row keeps its length while the dots move.
// With four steps at position 1 the widths are 6, 18, 6, 6; at 1.5 they are 6, 12, 12, 6. Both add
// up to 54 with the three gaps of 6.
std::vector<BarWelcomeDots::Capsule> BarWelcomeDots::capsules(std::size_t count, double position,
    const BarAppearanceState &appearance)
{
    const QColor current = BarPalette::primaryText().color(appearance);
    const QColor done = BarPalette::dotDone().color(appearance);
    const QColor ahead = BarPalette::dotAhead().color(appearance);
    std::vector<Capsule> made;
    double x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double place = static_cast<double>(i);
        // How much of the current capsule this one is while the dots move: 1 on it, 0 a step off.
        const double share = std::max(0.0, 1 - std::abs(place - position));
        const double width = dotWidth + (currentWidth - dotWidth) * share;
        // A capsule exactly at `position` has share 1, so its resting colour does not show and the
        // strict comparison makes no difference there.
        const QColor rest = place < position ? done : ahead;
        made.push_back({ QRectF(x, 0, width, capsuleHeight), mixed(rest, current, share) });
        x += width + spacing;
    }
    return made;
}

void BarWelcomeDots::follow(const BarWelcomeFlow &flow)
{
    const std::size_t count = flow.steps().size();
    const std::size_t index = flow.stepIndex();
    if (count == m_count && index == m_index)
        return;
    const bool countChanged = count != m_count;
    m_count = count;
    m_index = index;
    KitAccessibility::setLabel(this, label(m_index, m_count));
    // With another number of steps the old position belongs to a different row, so the dots jump
    // instead of springing.
    if (countChanged || KitMotion::reducesMotion())
        m_position.setImmediately(static_cast<double>(m_index));
    else
        m_position.animateTo(static_cast<double>(m_index), BarPanelCurve::spring(TarnwickMotion::standard));
    resize(sizeHint());
    // The step view has no layout of its own; once it is visible this posts it a LayoutRequest,
    // and layOut() centres the resized dots again.
    updateGeometry();
    update();
}

QSize BarWelcomeDots::sizeHint() const
{
    // The count is unsigned, so without this return `m_count - 1` would wrap round to a huge
    // width.
    if (m_count == 0)
        return { 0, static_cast<int>(capsuleHeight) };
    const double width = currentWidth + dotWidth * static_cast<double>(m_count - 1)
        + spacing * static_cast<double>(m_count - 1);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(capsuleHeight) };
}

void BarWelcomeDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double top = (height() - capsuleHeight) / 2;
    for (const auto &capsule : capsules(m_count, m_position.value(), BarPainting::appearance())) {
        painter.setBrush(capsule.color);
        const QRectF rect = capsule.rect.translated(0, top);
        painter.drawRoundedRect(rect, capsuleHeight / 2, capsuleHeight / 2);
    }
}

// The initialisers run in the order the members are declared: the size needs the available height,
// and the content needs the setup already moved in. `setup.welcome` must not be null and
// `setup.makeStep` must be set; `reportSize` may be empty.
BarWelcomeStepView::BarWelcomeStepView(BarWelcomeStep step, bool measures,
    std::optional<double> largest, Setup setup, QWidget *parent)
    : QWidget(parent)
    , m_step(step)
    , m_measures(measures)
    , m_available(availableHeight(largest, mainScreen()))
    , m_size(stepSize(step, m_available))
    , m_setup(std::move(setup))
    , m_content(m_setup.makeStep(step))
    , m_dots(new BarWelcomeDots(*m_setup.welcome, this))
{
    m_content->setParent(this);
    // The content became a child after the dots and would otherwise cover them.
    m_dots->raise();
    layOut();
}

// Caps each step's design height at the room available: with 600 available, modules gets 600
// instead of 648 while hello keeps its 520.
BarWelcomeStepSize BarWelcomeStepView::stepSize(BarWelcomeStep step, double available)
{
    switch (step) {
    case BarWelcomeStep::hello:
        return { 560, std::min(available, 520.0), false };
    case BarWelcomeStep::modules:
        // Four tiles to a row, each wide enough for its title and click hint in the desktop's font.
        return { 720, std::min(available, 648.0), true };
    case BarWelcomeStep::permissions:
        return { 540, std::min(available, 460.0), false };
    case BarWelcomeStep::done:
        return { 560, std::min(available, 500.0), false };
    }
    return {};
}

double BarWelcomeStepView::availableHeight(std::optional<double> largest, const QScreen *screen)
{
    if (largest)
        return *largest;
    if (!screen)
        return HouseWelcomePlacement::room(screen).height();
    // The room the window controller fits the window to: below the strip, whether or not the
    // window manager keeps the strip's rows out of the screen's available area yet.
    const QRect below = BarWelcomeWindowController::room(screen->geometry(), BarStrip::windowRoom(*screen));
    return HouseWelcomePlacement::room(QRectF(below)).height();
}

const QScreen *BarWelcomeStepView::mainScreen()
{
    if (const QWindow *active = QGuiApplication::focusWindow())
        return active->screen();
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.front();
}

QWidget *BarWelcomeStepView::makeStep(BarWelcomeStep step)
{
    // The steps made here act on the shared welcome, whatever welcome a Setup names.
    auto &welcome = BarWelcome::shared();
    switch (step) {
    case BarWelcomeStep::hello:
        return new BarHelloStep(BarController::shared().registry(), Clock::system().now());
    case BarWelcomeStep::modules:
        return makeModulesStep(welcome, BarDesktopPicture::shared());
    case BarWelcomeStep::permissions:
        return new BarPermissionsStep(welcome, CalendarAgenda::shared(), BarRemindersAccess::shared());
    case BarWelcomeStep::done:
        return new BarDoneStep(welcome);
    }
    // The constructor uses the result unchecked, so a value outside the enum still yields a
    // widget.
    return new QWidget;
}

int BarWelcomeStepView::contentHeight(int width) const
{
    // A negative answer means the content's height does not depend on its width, and its size hint
    // then decides.
    const int forWidth = m_content->heightForWidth(width);
    return forWidth >= 0 ? forWidth : m_content->sizeHint().height();
}

QSize BarWelcomeStepView::sizeHint() const
{
    const int width = static_cast<int>(m_size.width);
    const int least = static_cast<int>(std::ceil(m_size.height));
    if (m_size.fixed)
        return { width, least };
    // The content may raise the height above the least, up to the room. For permissions with 600
    // available, content of 300 gives 460, 520 gives 520 and 700 gives 600.
    const int room = static_cast<int>(std::floor(m_available));
    return { width, std::max(least, std::min(contentHeight(width), room)) };
}

void BarWelcomeStepView::layOut()
{
    const QSize laidOut = sizeHint();
    // Resized before placeDots(), which centres the dots by the view's current width.
    resize(laidOut);
    m_content->setGeometry(QRect(QPoint(0, 0), laidOut));
    placeDots();
    if (m_measured == laidOut)
        return;
    // Noted even when nothing is reported. Later passes that arrive at the same size stop above,
    // so the window hears only of changes.
    m_measured = laidOut;
    // A step on its way out no longer sizes the window: only the current step's view does.
    if (m_measures && m_setup.welcome->flow().value().step == m_step && m_setup.reportSize)
        m_setup.reportSize(laidOut);
}

void BarWelcomeStepView::placeDots()
{
    const QSize dots = m_dots->sizeHint();
    QRect placed((width() - dots.width()) / 2, static_cast<int>(dotsTop), dots.width(), dots.height());
    // The window's menu shares the title band with them: on a narrow step the centre falls on
    // its titles, and the dots then start clear of them.
    const QWidget *frame = window();
    // Outside a window that holds a menu, as during construction when the view has no parent, the
    // cast gives null and the dots stay centred.
    const auto *holder = dynamic_cast<const BarWelcomeMenuHolder *>(frame);
    const QMenuBar *menu = holder ? holder->menu() : nullptr;
    // isHidden() is false for a menu merely waiting for its window to show, so the dots avoid it
    // before the first paint.
    if (menu && !menu->isHidden()) {
        const QRect menuHere(mapFrom(frame, menu->geometry().topLeft()), menu->size());
        // QRect::right() is the last column inside, hence the 1. On a 540-wide step, 54-wide dots
        // centre at 243; a menu covering 96 to 275 moves them to 275 + 1 + 12 = 288. The minimum
        // keeps them within the right edge.
        if (placed.intersects(menuHere.adjusted(-menuClearance, 0, menuClearance, 0)))
            placed.moveLeft(std::min(menuHere.right() + 1 + menuClearance, width() - dots.width()));
    }
    m_dots->setGeometry(placed);
}

bool BarWelcomeStepView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        layOut();
        break;
    case QEvent::ParentChange:
    case QEvent::Show:
    // The menu stays put in the window while a step slides in, so each move changes where it lies
    // in the step's own coordinates.
    case QEvent::Move:
        placeDots();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace tarnwick
