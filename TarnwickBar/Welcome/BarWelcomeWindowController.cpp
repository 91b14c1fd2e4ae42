/*
 * Runs the welcome window's life from the first show to its deletion. show() builds a window when
 * none is held and queues its fade in; content sizes reported later reach fitContent(), which
 * hands the mover the rectangle worked out by frame(). close() lets go of the window at once and
 * leaves hiding and deletion to the end of the fade out, so a show() during that fade makes a new
 * window.
 */
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>

#include <TarnwickBar/Bar/BarDesktopWindows.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeResizer.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

constexpr double fadeFrameInterval = 1.0 / 60;

// A cubic timing curve through (0, 0) and (1, 1), as the desktop's animation timing functions.
QEasingCurve timingCurve(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

constexpr const char *fadeProperty = "welcomeFade";

// Steps the window's opacity on the main queue, so a fade replays in virtual time. A later fade
// of the same window stops an earlier one.
void fadeStep(QPointer<QWidget> window, int token, double from, double to, double duration,
    QEasingCurve curve, std::function<void()> done, double elapsed)
{
    // A newer fade has raised the number stored on the window, so a step still queued with the old
    // one ends here, without calling its `done`.
    if (!window || window->property(fadeProperty).toInt() != token)
        return;
    // Progress counts frame intervals, not clock time. A fade of 0.28 seconds passes its end at
    // the 17th later step (17/60 is about 0.283), and the cap at 1 makes it land exactly on `to`.
    const double fraction = std::min(1.0, elapsed / duration);
    window->setWindowOpacity(from + (to - from) * curve.valueForProgress(fraction));
    if (fraction >= 1) {
        if (done)
            done();
        return;
    }
    Queue::main().asyncAfter(fadeFrameInterval,
        [=, done = std::move(done)]() mutable {
            fadeStep(window, token, from, to, duration, curve, std::move(done),
                elapsed + fadeFrameInterval);
        });
}

void fade(QPointer<QWidget> window, double to, double duration, QEasingCurve curve,
    std::function<void()> done)
{
    if (!window)
        return;
    // A window never faded has no such property, which reads as 0, so its first fade gets number
    // 1.
    const int token = window->property(fadeProperty).toInt() + 1;
    window->setProperty(fadeProperty, token);
    // Starting from the current opacity lets a fade out take over from an unfinished fade in
    // without a jump. The first step runs at once, within this call.
    fadeStep(window, token, window->windowOpacity(), to, duration, std::move(curve),
        std::move(done), 0);
}

// The window's close button ends the welcome; the window itself only ever fades out.
class CloseButtonRoute final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return QObject::eventFilter(watched, event);
        // An ignored close event keeps Qt from hiding the window, which would cut the fade out
        // short.
        event->ignore();
        BarWelcome::shared().close();
        return true;
    }
};

QScreen *firstScreen()
{
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? QGuiApplication::primaryScreen() : screens.front();
}

} // namespace

BarWelcomeWindowController &BarWelcomeWindowController::shared()
{
    static BarWelcomeWindowController controller;
    return controller;
}

BarWelcomeWindowController::BarWelcomeWindowController()
{
    // The program stays regular while a welcome window is open or minimised.
    BarSettingsWindowController::setWelcomeWindowIsOpen([this] {
        // close() clears m_window before its fade starts, so a window fading out no longer counts
        // as open.
        return m_window && (m_window->isVisible() || m_window->isMinimized());
    });
}

void BarWelcomeWindowController::show()
{
    BarPanelController::shared().close();
    const bool isNew = !m_window;
    if (isNew) {
        // Taken before the new window is made and activated, while the keyboard is still where the
        // user had it.
        m_keyboardBefore = BarKeyboardPlace::now();
        makeWindow();
    }
    becomeRegularApp();
    if (m_window->isMinimized())
        m_window->showNormal();
    if (isNew) {
        // Set before show(), so the window doesn't flash at full opacity ahead of its queued fade.
        m_window->setWindowOpacity(0);
        Queue::main().async([window = QPointer<QWidget>(m_window.data())] {
            fade(window, 1, fadeInSeconds, timingCurve({ 0, 0 }, { 0.58, 1 }), {});
        });
    }
    m_window->show();
    bringToUser(*m_window);
}

void BarWelcomeWindowController::makeWindow()
{
    BarWelcomeWindow *window = BarWelcomeWindow::make();
    window->setMenu(FrontAppMenu::shared(BarSettingsWindowController::systemServices().menuActions).showIn(window));
    window->installEventFilter(new CloseButtonRoute(window));
    m_window = window;
    m_mover = HouseWelcomeResizer::make(window, [] {});
    // A size reported while there was no window was only stored, as fitContent() returns early
    // then; it is applied here.
    if (!m_contentSize.isEmpty())
        m_mover->move(frame(m_contentSize, true), false);
}

void BarWelcomeWindowController::close()
{
    if (!m_window)
        return;
    QPointer<QWidget> window = m_window.data();
    // Only a welcome that has the keyboard as it ends gives it back: one minimised or left for
    // another window leaves the keyboard where the user put it.
    const std::optional<BarKeyboardPlace> giveBackTo
        = window->isActiveWindow() ? std::exchange(m_keyboardBefore, std::nullopt) : std::nullopt;
    m_keyboardBefore.reset();
    // From here on only the local pointer refers to the window.
    m_window = nullptr;
    if (m_mover) {
        m_mover->settle();
        m_mover.reset();
    }
    // Forgetting the size makes the next welcome's first report count as a first one, even if it
    // is the same size.
    m_contentSize = QSize();
    fade(window, 0, fadeOutSeconds, timingCurve({ 0.25, 0.1 }, { 0.25, 1 }), [window, giveBackTo] {
            if (!window)
                return;
            window->hide();
            if (giveBackTo)
                giveBackTo->giveBack();
            if (auto *welcomeWindow = dynamic_cast<HouseWelcomeWindow *>(window.data()))
                welcomeWindow->setContentView(nullptr);
            window->deleteLater();
            returnToAccessoryApp();
        });
}

void BarWelcomeWindowController::contentSizeChanged(QSize size)
{
    // Sizes of 1 or less in either direction are dropped, and so are repeats, so the same size
    // reported twice queues one fit.
    if (size.width() <= 1 || size.height() <= 1 || size == m_contentSize)
        return;
    const bool first = m_contentSize.isEmpty();
    m_contentSize = size;
    // The queued call reads m_contentSize when it runs, so after several quick reports each fit
    // uses the latest size.
    Queue::main().async([this, first] { fitContent(first); });
}

void BarWelcomeWindowController::fitContent(bool first)
{
    // A first size, or a window not on screen, is placed afresh; otherwise the window is resized
    // from its present frame.
    const bool visible = !first && m_window && m_window->isVisible();
    if (!m_window || m_contentSize.isEmpty() || !m_mover)
        return;
    m_mover->move(frame(m_contentSize, !visible), visible);
}

QRectF BarWelcomeWindowController::frame(QSize content, bool initial) const
{
    const QSizeF size(content);
    const QRectF bare(QPointF(0, 0), size);
    if (!m_window)
        return bare;
    // A fresh placement goes to the first screen, while a resize stays on the window's own.
    const QScreen *screen = initial ? firstScreen() : m_window->screen();
    if (!screen)
        screen = firstScreen();
    if (!screen)
        return bare;
    // Below the strip, as every window of the program opens.
    const QRectF visibleFrame
        = WelcomeScreenSpace::fromQt(QRectF(room(screen->geometry(), BarStrip::windowRoom(*screen))));
    return initial ? HouseWelcomePlacement::place(size, visibleFrame)
                   : HouseWelcomePlacement::place(size, m_window->frame(), visibleFrame);
}

QRect BarWelcomeWindowController::room(const QRect &screenGeometry, const QRect &windowRoom)
{
    QRect room = windowRoom;
    // Only the top edge moves, so the room gets shorter. On a screen whose top is 1080, a room
    // starting at 1080 then starts at 1080 plus itemHeight; one already lower is unchanged.
    room.setTop(std::max(room.top(), screenGeometry.top() + BarStrip::itemHeight));
    return room;
}

} // namespace tarnwick
