#include <TarnwickBar/Welcome/BarWelcome.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Panels/BarPanelController.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Welcome/BarDesktopPicture.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Items/BarSampleFigures.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeResizer.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::string_view emptyListCity = "Tokyo, Japan";
constexpr double fadeFrameInterval = 1.0 / 60;

std::size_t groupIndex(BarModuleGroup group)
{
    const auto &order = BarWelcome::groupOrder;
    const auto found = std::ranges::find(order, group);
    return found == order.end() ? 0 : static_cast<std::size_t>(found - order.begin());
}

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
    if (!window || window->property(fadeProperty).toInt() != token)
        return;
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
    const int token = window->property(fadeProperty).toInt() + 1;
    window->setProperty(fadeProperty, token);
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

BarWelcome &BarWelcome::shared()
{
    static const std::shared_ptr<BarWelcome> welcome = make({
        []() -> BarModuleRegistry & { return BarController::shared().registry(); },
        [] { return LaunchReason::isRegisteredLoginItem(); },
        [](bool on) { BarController::shared().setOpensAtLogin(on); },
        [](Date now) { return BarController::shared().itemContext(now); },
        [](Date now) { return BarEveryday::demoState(now); },
        [] { BarDesktopPicture::shared().refresh(); },
        [] { BarWelcomeWindowController::shared().show(); },
        [] { BarWelcomeWindowController::shared().close(); },
    });
    return *welcome;
}

std::shared_ptr<BarWelcome> BarWelcome::make(Services services)
{
    return std::make_shared<BarWelcome>(std::move(services));
}

BarWelcome::BarWelcome(Services services)
    : m_services(std::move(services))
    , m_flow(BarWelcomeFlow(BarSettings(), BarModuleAvailability::all()))
{
}

void BarWelcome::showAfterLaunch()
{
    Queue::main().asyncAfter(launchDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->m_isShowing.value() || self->registry().settings().welcomeFinished)
            return;
        self->reset();
        self->m_services.showWindow();
    });
}

void BarWelcome::reset()
{
    const BarModuleRegistry &current = registry();
    const bool finished = current.settings().welcomeFinished;
    m_flow.set(BarWelcomeFlow(current.settings(), current.availability()));
    // A first run starts with the switch on; a welcome shown again starts from the real state.
    m_opensAtLogin.set(m_services.loginItemEnabled() || !finished);
    m_tab.set(BarModuleGroup::system);
    m_lastAdded.set(std::nullopt);
    m_isShowing.set(true);
    m_services.refreshDesktopPicture();
}

void BarWelcome::next()
{
    advance();
    if (m_flow.value().step == BarWelcomeStep::done)
        applyFlow();
}

void BarWelcome::advance()
{
    BarWelcomeFlow flow = m_flow.value();
    if (!flow.advance()) {
        close();
        return;
    }
    m_flow.set(std::move(flow));
}

void BarWelcome::back()
{
    BarWelcomeFlow flow = m_flow.value();
    flow.back();
    m_flow.set(std::move(flow));
}

void BarWelcome::toggle(BarModuleID id)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.toggle(id);
    const bool picked = flow.picked.contains(id);
    m_flow.set(std::move(flow));
    if (picked)
        m_lastAdded.set(id);
    else if (m_lastAdded.value() == id)
        m_lastAdded.set(std::nullopt);
}

void BarWelcome::chooseStarter(BarWelcomeStarter starter)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.choose(starter);
    m_flow.set(std::move(flow));
    m_lastAdded.set(std::nullopt);
}

void BarWelcome::chooseLook(BarWelcomeLook look)
{
    BarWelcomeFlow flow = m_flow.value();
    flow.look = look;
    m_flow.set(std::move(flow));
}

void BarWelcome::selectTab(BarModuleGroup group)
{
    if (group == m_tab.value())
        return;
    m_tabForward.set(groupIndex(m_tab.value()) < groupIndex(group));
    m_tab.set(group);
}

void BarWelcome::close()
{
    if (m_flow.value().step == BarWelcomeStep::done) {
        applyFlow();
        const bool wanted = m_opensAtLogin.value();
        if (wanted != m_services.loginItemEnabled())
            m_services.setOpensAtLogin(wanted);
    }
    m_isShowing.set(false);
    m_services.closeWindow();
}

BarItemComposer::Context BarWelcome::previewContext(Date now)
{
    const BarSettings &settings = registry().settings();
    if (settings.welcomeFinished)
        return m_services.liveContext(now);
    return sampleContext(now, settings, m_services.everydayDemo(now));
}

BarItemComposer::Context BarWelcome::sampleContext(
    Date now, const BarSettings &settings, const BarEverydayState &everyday)
{
    BarItemComposer::Context context;
    context.snapshot = BarSampleFigures::snapshot();
    context.options = settings.options;
    if (context.options.cityIDs.empty())
        context.options.cityIDs = { std::string(emptyListCity) };
    context.temperatureUnit = settings.temperatureUnit;
    context.family = BarSampleFigures::familyState(now);
    // The calendar item then shows the next event rather than one under way.
    std::erase_if(context.family.events,
        [now](const AgendaEvent &event) { return event.start <= now && event.end > now; });
    context.dev = BarSampleFigures::devState(now);
    context.everyday = everyday;
    context.now = now;
    return context;
}

void BarWelcome::applyFlow()
{
    const BarWelcomeFlow &flow = m_flow.value();
    registry().update([&flow](BarSettings &settings) { settings = flow.apply(settings); });
}

BarWelcomeWindowController &BarWelcomeWindowController::shared()
{
    static BarWelcomeWindowController controller;
    return controller;
}

BarWelcomeWindowController::BarWelcomeWindowController()
{
    // The program stays regular while a welcome window is open or minimised.
    BarSettingsWindowController::setWelcomeWindowIsOpen([this] {
        return m_window && (m_window->isVisible() || m_window->isMinimized());
    });
}

void BarWelcomeWindowController::show()
{
    BarPanelController::shared().close();
    const bool isNew = !m_window;
    if (isNew)
        makeWindow();
    becomeRegularApp();
    if (m_window->isMinimized())
        m_window->showNormal();
    if (isNew) {
        m_window->setWindowOpacity(0);
        Queue::main().async([window = QPointer<QWidget>(m_window.data())] {
            fade(window, 1, fadeInSeconds, timingCurve({ 0, 0 }, { 0.58, 1 }), {});
        });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void BarWelcomeWindowController::makeWindow()
{
    BarWelcomeWindow *window = BarWelcomeWindow::make();
    window->setMenu(FrontAppMenu::shared(BarSettingsWindowController::systemServices().menuActions).showIn(window));
    window->installEventFilter(new CloseButtonRoute(window));
    m_window = window;
    m_mover = HouseWelcomeResizer::make(window, [] {});
    if (!m_contentSize.isEmpty())
        m_mover->move(frame(m_contentSize, true), false);
}

void BarWelcomeWindowController::close()
{
    if (!m_window)
        return;
    QPointer<QWidget> window = m_window.data();
    m_window = nullptr;
    if (m_mover) {
        m_mover->settle();
        m_mover.reset();
    }
    m_contentSize = QSize();
    fade(window, 0, fadeOutSeconds, timingCurve({ 0.25, 0.1 }, { 0.25, 1 }), [window] {
            if (!window)
                return;
            window->hide();
            if (auto *welcomeWindow = dynamic_cast<HouseWelcomeWindow *>(window.data()))
                welcomeWindow->setContentView(nullptr);
            window->deleteLater();
            returnToAccessoryApp();
        });
}

void BarWelcomeWindowController::contentSizeChanged(QSize size)
{
    if (size.width() <= 1 || size.height() <= 1 || size == m_contentSize)
        return;
    const bool first = m_contentSize.isEmpty();
    m_contentSize = size;
    Queue::main().async([this, first] { fitContent(first); });
}

void BarWelcomeWindowController::fitContent(bool first)
{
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
    const QScreen *screen = initial ? firstScreen() : m_window->screen();
    if (!screen)
        screen = firstScreen();
    const auto visibleFrame = WelcomeScreenSpace::visibleFrame(screen);
    if (!visibleFrame)
        return bare;
    return initial ? HouseWelcomePlacement::place(size, *visibleFrame)
                   : HouseWelcomePlacement::place(size, m_window->frame(), *visibleFrame);
}

} // namespace tarnwick
