/*
 * Builds the welcome window and moves between step views as the welcome flow changes. A new step
 * goes from the flow subscription through follow() to present(), which centres the incoming view
 * and hands the old one to retire(). Each of the two then runs under a Motion kept in m_motions,
 * keyed by view, until its finished callback queues the entry's removal. m_current is the view on
 * show; m_motions can hold it as well as views on their way out. The card reads its colours at
 * paint time, while the root passes its own on through its palette.
 */
#include <TarnwickBar/BarWelcomeWindow.h>

#include <TarnwickBar/BarPainting.h>
#include <TarnwickBar/BarWelcome.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickBar/BarWelcomeStepView.h>
#include <TarnwickBar/DesktopAppearance.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/WelcomeStage.h>

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <utility>

namespace tarnwick {

BarWelcomeWindow::BarWelcomeWindow(const QString &title)
    : HouseWelcomeWindow(title)
{
}

BarWelcomeWindow *BarWelcomeWindow::make()
{
    auto *window = new BarWelcomeWindow(QString::fromUtf8(welcomeTitle));
    auto *root = new BarWelcomeRoot(BarWelcome::shared(), [] { return KitMotion::reducesMotion(); });
    auto *stage = new HouseWelcomeStage({ root, new BarWelcomeCard, WelcomeGlassMaterial::popover, nullptr,
        cornerPoints, accessorySize });
    window->setContentView(stage);
    return window;
}

BarWelcomeCard::BarWelcomeCard(QWidget *parent)
    : QWidget(parent)
{
    // The card takes no input, so mouse events pass through it to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor BarWelcomeCard::rim(const BarAppearanceState &appearance)
{
    return appearance.isDark ? QColor::fromRgbF(1, 1, 1, 0.12f) : QColor::fromRgbF(0, 0, 0, 0.1f);
}

void BarWelcomeCard::paintEvent(QPaintEvent *)
{
    const auto appearance = BarPainting::appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The paper goes down first so that the thin rim stays visible on top of its edge.
    BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, cornerRadius),
        BarPalette::paper().color(appearance));
    BarPainting::strokeInside(painter, bounds, cornerRadius, rim(appearance), rimWidth);
}

// One step view's way in or out: its opacity and sideways offset follow the kit's transition,
// stepped on the main queue.
class BarWelcomeRoot::Motion
{
public:
    Motion(BarWelcomeStepView *view, WelcomeAnimation animation, double offset, bool incoming,
        std::function<void(double offset)> place, std::function<void()> finished)
        : m_opacity(new QGraphicsOpacityEffect(view))
        , m_offset(offset)
        , m_incoming(incoming)
        , m_place(std::move(place))
        , m_finished(std::move(finished))
        , m_progress(0, [this] { step(); })
    {
        // The view takes ownership of the effect and deletes the one it had before, which is why
        // m_opacity is a plain pointer. present() erases an earlier Motion of the outgoing view
        // before a new one replaces its effect.
        view->setGraphicsEffect(m_opacity);
        // Sets the starting state at once, so an incoming view is transparent and fully offset
        // before its first animation step.
        apply(0);
        const double delay = animation.delay;
        const double duration = animation.duration;
        m_progress.animateTo(1,
            { [curve = animation.curve, delay, duration](double elapsed) {
                 if (elapsed <= delay)
                     return 0.0;
                 // The wait is part of the animated time. With delay 0.1 and duration 0.2, an
                 // elapsed 0.1 still gives 0, 0.2 asks the curve for its halfway value and 0.3 for
                 // its end. A zero duration jumps to 1 after the delay and avoids dividing by
                 // zero.
                 return duration <= 0 ? 1.0 : curve.valueForProgress(std::min(1.0, (elapsed - delay) / duration));
             },
                delay + duration });
    }

private:
    void apply(double progress)
    {
        m_opacity->setOpacity(m_incoming ? progress : 1 - progress);
        // Just the incoming view slides: with an offset of 40 and progress 0.25 it sits 30 from
        // its resting place at a quarter opacity. An outgoing view fades where it stands.
        if (m_incoming)
            m_place(m_offset * (1 - progress));
    }

    void step()
    {
        apply(m_progress.value());
        if (!m_progress.isRunning())
            m_finished();
    }

    QGraphicsOpacityEffect *m_opacity;
    double m_offset;
    bool m_incoming;
    std::function<void(double)> m_place;
    std::function<void()> m_finished;
    // Declared last, so it is built after the members its step callback uses and destroyed before
    // them.
    BarPanelAnimation m_progress;
};

BarWelcomeRoot::BarWelcomeRoot(BarWelcome &welcome, std::function<bool()> reduceMotion, QWidget *parent)
    : BarWelcomeRoot(welcome, std::move(reduceMotion),
          [](BarWelcomeStep step) { return new BarWelcomeStepView(step, true, std::nullopt); }, parent)
{
}

BarWelcomeRoot::BarWelcomeRoot(BarWelcome &welcome, std::function<bool()> reduceMotion,
    StepViewMaker makeStepView, QWidget *parent)
    : QWidget(parent)
    , m_welcome(welcome)
    , m_reduceMotion(std::move(reduceMotion))
    , m_makeStepView(std::move(makeStepView))
{
    applyInk();
    m_subscriptions.insert(DesktopAppearance::shared().subscribe([this](const BarAppearanceState &) { applyInk(); }));
    m_subscriptions.insert(welcome.flow().subscribe([this](const BarWelcomeFlow &flow) { follow(flow); }));
    // There is no outgoing view yet, so the first step appears without a transition and needs no
    // direction.
    present(welcome.flow().value().step, std::nullopt);
}

// Defined here because the unique_ptr values in m_motions need the complete Motion type to delete
// it.
BarWelcomeRoot::~BarWelcomeRoot() = default;

std::vector<BarWelcomeStepView *> BarWelcomeRoot::stepViews() const
{
    std::vector<BarWelcomeStepView *> views;
    for (const auto &entry : m_motions) {
        // Leaving views come first and the current one last, added separately because it may or
        // may not have a Motion.
        if (entry.first != m_current)
            views.push_back(entry.first);
    }
    if (m_current)
        views.push_back(m_current);
    return views;
}

void BarWelcomeRoot::applyInk()
{
    const auto appearance = BarPainting::appearance();
    QPalette ink = palette();
    const QColor text = BarPalette::primaryText().color(appearance);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        ink.setColor(role, text);
    ink.setColor(QPalette::Highlight, BarPalette::accent().color(appearance));
    // Child widgets inherit these roles from the root's palette unless they set their own.
    setPalette(ink);
}

void BarWelcomeRoot::follow(const BarWelcomeFlow &flow)
{
    // A flow change that keeps the same step must not restart the transition.
    if (!m_current || m_current->step() != flow.step)
        present(flow.step, flow.forward);
}

void BarWelcomeRoot::present(BarWelcomeStep step, std::optional<bool> forward)
{
    BarWelcomeStepView *outgoing = m_current;
    BarWelcomeStepView *incoming = m_makeStepView(step);
    incoming->setParent(this);
    m_current = incoming;
    place(incoming, 0);
    // Qt hides a widget when its parent is set, so the view has to be shown explicitly, after it
    // has been placed.
    incoming->show();
    if (!outgoing)
        return;

    m_motions.erase(outgoing);
    // Asked again for each transition, so a changed motion setting counts from the next step on;
    // an empty function means motion is not reduced.
    const auto transition = HouseWelcomeMotion::stepTransition(forward, m_reduceMotion && m_reduceMotion());
    retire(outgoing, transition.removal.animation);
    QPointer<BarWelcomeStepView> guarded = incoming;
    m_motions[incoming] = std::make_unique<Motion>(
        incoming, transition.insertion.animation, transition.insertion.offsetX, true,
        [this, guarded](double offset) {
            if (guarded)
                place(guarded, offset);
        },
        [this, incoming] {
            // The effect goes once the view is in place, so it draws straight to the window again.
            Queue::main().async([root = QPointer<BarWelcomeRoot>(this), incoming] {
                if (root && root->m_motions.erase(incoming) > 0 && root->m_current == incoming)
                    incoming->setGraphicsEffect(nullptr);
            });
        });
    incoming->raise();
}

void BarWelcomeRoot::retire(BarWelcomeStepView *view, const WelcomeAnimation &animation)
{
    m_motions[view] = std::make_unique<Motion>(
        view, animation, 0, false, [](double) { }, [this, view] {
            // This callback runs inside the Motion's own step(), so erasing the entry here would
            // destroy the object still executing. The queued block does it later, and the QPointer
            // covers a root deleted in the meantime.
            Queue::main().async([root = QPointer<BarWelcomeRoot>(this), view] {
                if (root && root->m_motions.erase(view) > 0)
                    view->deleteLater();
            });
        });
    // A fading view must not take clicks meant for the step that replaces it.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarWelcomeRoot::place(BarWelcomeStepView *view, double offset) const
{
    // Centres the view by its current width: 500 wide in a 600 wide root with an offset of 40
    // gives x = 90.
    const double x = (width() - view->width()) / 2.0 + offset;
    view->move(static_cast<int>(std::lround(x)), 0);
}

void BarWelcomeRoot::resizeEvent(QResizeEvent *)
{
    for (auto *view : stepViews())
        place(view, 0);
}

} // namespace tarnwick
