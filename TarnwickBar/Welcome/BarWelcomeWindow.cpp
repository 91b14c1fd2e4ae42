#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/WelcomeStage.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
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

void BarWelcomeWindow::setMenu(QMenuBar *menu)
{
    m_menu = menu;
    menu->setParent(this);
    // The band's own paper shows through, as behind the window buttons.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setStyleSheet(QStringLiteral("QMenuBar { background: transparent; }"));
    const QSize size = menu->sizeHint();
    menu->setGeometry(int(accessorySize.width()), int((accessorySize.height() - size.height()) / 2), size.width(),
        size.height());
    menu->raise();
    menu->show();
    for (QWidget *child : findChildren<QWidget *>())
        if (auto *step = dynamic_cast<BarWelcomeStepView *>(child))
            step->placeDots();
}

BarWelcomeCard::BarWelcomeCard(QWidget *parent)
    : QWidget(parent)
{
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
    BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, cornerRadius),
        BarPalette::paper().color(appearance));
    BarPainting::strokeInside(painter, bounds, cornerRadius, rim(appearance), rimWidth);
}

// One layer's way in or out: its progress from 0 to 1 on the kit's curve, after the curve's delay,
// stepped on the main queue.
class BarWelcomeRoot::Motion
{
public:
    Motion(const WelcomeAnimation &animation, std::function<void(double progress)> apply,
        std::function<void()> finished)
        : m_apply(std::move(apply))
        , m_finished(std::move(finished))
        , m_progress(0, [this] { step(); })
    {
        m_apply(0);
        m_progress.animateTo(1,
            { [curve = animation.curve, delay = animation.delay, duration = animation.duration](double elapsed) {
                 if (elapsed <= delay)
                     return 0.0;
                 return duration <= 0 ? 1.0 : curve.valueForProgress(std::min(1.0, (elapsed - delay) / duration));
             },
                animation.delay + animation.duration });
    }

    double progress() const { return m_progress.value(); }

private:
    void step()
    {
        m_apply(m_progress.value());
        if (!m_progress.isRunning())
            m_finished();
    }

    std::function<void(double)> m_apply;
    std::function<void()> m_finished;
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
    present(welcome.flow().value().step, std::nullopt);
}

BarWelcomeRoot::~BarWelcomeRoot() = default;

std::vector<BarLeavingPicture *> BarWelcomeRoot::leavingSteps() const
{
    std::vector<BarLeavingPicture *> pictures;
    for (const auto &picture : m_leaving)
        if (picture)
            pictures.push_back(picture);
    return pictures;
}

double BarWelcomeRoot::currentAppearance() const
{
    const auto motion = m_motions.find(m_current.data());
    return motion == m_motions.end() ? 1 : motion->second->progress();
}

void BarWelcomeRoot::applyInk()
{
    const auto appearance = BarPainting::appearance();
    QPalette ink = palette();
    const QColor text = BarPalette::primaryText().color(appearance);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        ink.setColor(role, text);
    ink.setColor(QPalette::Highlight, BarPalette::accent().color(appearance));
    setPalette(ink);
}

void BarWelcomeRoot::follow(const BarWelcomeFlow &flow)
{
    if (!m_current || m_current->step() != flow.step)
        present(flow.step, flow.forward);
}

namespace {

// Where the keyboard goes on in a step that came in: its default button, so that Return goes
// on through the flow as it did, else the first view Tab would reach.
QWidget *keyboardStop(QWidget *view)
{
    for (auto *button : view->findChildren<QAbstractButton *>()) {
        const auto *welcomeButton = dynamic_cast<const BarWelcomeButton *>(button);
        if (welcomeButton && welcomeButton->kind() == BarWelcomeButton::Kind::primary && button->isEnabled())
            return button;
    }
    QWidget *next = view->nextInFocusChain();
    for (int visited = 0; next && next != view && visited < 10'000; ++visited, next = next->nextInFocusChain()) {
        if (view->isAncestorOf(next) && next->isVisibleTo(view) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus))
            return next;
    }
    return nullptr;
}

// The step's first heading: its title.
QString titleOf(const QWidget &step)
{
    for (QWidget *view : step.findChildren<QWidget *>()) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(view);
        if (node && node->role() == QAccessible::Heading && !KitAccessibility::isHidden(view))
            return node->text(QAccessible::Name);
    }
    return {};
}

} // namespace

void BarWelcomeRoot::present(BarWelcomeStep step, std::optional<bool> forward)
{
    BarWelcomeStepView *outgoing = m_current;
    // The keyboard goes on in the new step where it was in the old one, not back at the window.
    const bool keyboardInStep = outgoing && outgoing->isAncestorOf(QApplication::focusWidget());
    BarWelcomeStepView *incoming = m_makeStepView(step);
    incoming->setParent(this);
    m_current = incoming;
    place(incoming, 0);
    incoming->show();
    // The step is a group named by its title, which Orca says as the keyboard enters it, before
    // the control it lands on; a new step also names the window, as the desktop's wizards do (a
    // screen reader may pass over that change among the many a new step brings). The first step
    // is named by the window's title.
    if (const QString title = titleOf(*incoming); !title.isEmpty()) {
        KitAccessibility::setTrait(incoming, AccessibleTrait::group);
        KitAccessibility::setLabel(incoming, title);
        if (outgoing && !isWindow())
            KitAccessibility::setShownText(window(), title);
    }
    if (QWidget *first = keyboardInStep ? keyboardStop(incoming) : nullptr)
        first->setFocus(Qt::OtherFocusReason);
    if (!outgoing)
        return;

    const auto transition = HouseWelcomeMotion::stepTransition(forward, m_reduceMotion && m_reduceMotion());
    bringIn(incoming, transition.insertion);
    retire(outgoing, transition.removal.animation);
}

void BarWelcomeRoot::bringIn(BarWelcomeStepView *view, const WelcomeStepTransition::Insertion &insertion)
{
    const QPointer<BarWelcomeStepView> guarded = view;
    const QPointer<BarArrivingCover> guardedCover = new BarArrivingCover(*view, BarPalette::paper());
    KitAccessibility::hide(guardedCover);
    m_motions[view] = std::make_unique<Motion>(
        insertion.animation,
        [this, guarded, guardedCover, offset = insertion.offsetX](double progress) {
            if (guardedCover)
                guardedCover->setCoverage(1 - progress);
            if (guarded)
                place(guarded, offset * (1 - progress));
        },
        [this, view, guardedCover] {
            settled(view, [guardedCover] { delete guardedCover.data(); });
        });
}

void BarWelcomeRoot::retire(BarWelcomeStepView *view, const WelcomeAnimation &animation)
{
    m_motions.erase(view);
    // The picture stands in for the view from here; the view may be the sender of the click that
    // changed the step, so it goes once control is back in the loop.
    auto *picture = new BarLeavingPicture(*view);
    // Only a picture of the step that went: a screen reader reads the step that came.
    KitAccessibility::hide(picture);
    view->hide();
    view->deleteLater();
    m_leaving.emplace_back(picture);
    m_motions[picture] = std::make_unique<Motion>(
        animation, [picture](double progress) { picture->setOpacity(1 - progress); },
        [this, picture] {
            settled(picture, [this, picture] {
                std::erase(m_leaving, QPointer<BarLeavingPicture>(picture));
                picture->deleteLater();
            });
        });
}

void BarWelcomeRoot::settled(QWidget *layer, std::function<void()> cleanUp)
{
    // The motion is still stepping when it reports that it has settled.
    Queue::main().async([root = QPointer<BarWelcomeRoot>(this), layer, cleanUp = std::move(cleanUp)] {
        if (root && root->m_motions.erase(layer) > 0)
            cleanUp();
    });
}

void BarWelcomeRoot::place(QWidget *layer, double offset) const
{
    const double x = (width() - layer->width()) / 2.0 + offset;
    layer->move(static_cast<int>(std::lround(x)), 0);
}

void BarWelcomeRoot::resizeEvent(QResizeEvent *)
{
    if (m_current)
        place(m_current, 0);
    for (auto *picture : leavingSteps())
        place(picture, 0);
}

} // namespace tarnwick
