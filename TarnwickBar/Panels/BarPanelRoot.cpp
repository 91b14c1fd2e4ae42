#include <TarnwickBar/Panels/BarPanelRoot.h>

#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Everyday/BarTimersPanel.h>
#include <TarnwickBar/Panels/BarAIUsagePanel.h>
#include <TarnwickBar/Panels/BarCalendarPanel.h>
#include <TarnwickBar/Panels/BarContainersPanel.h>
#include <TarnwickBar/Panels/BarDevServersPanel.h>
#include <TarnwickBar/Panels/BarGitPanel.h>
#include <TarnwickBar/Panels/BarNowPlayingPanel.h>
#include <TarnwickBar/Panels/BarWorldClocksPanel.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/WindowCompositing.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// The modules whose own panels the chooser tests by id, before the everyday group.
constexpr std::array<BarModuleID, 8> modulesWithOwnPanels { BarModuleID::calendar,
    BarModuleID::clocks, BarModuleID::timers, BarModuleID::nowPlaying, BarModuleID::aiUsage,
    BarModuleID::git, BarModuleID::devServers, BarModuleID::docker };

// The standard frame holding only the module's title: the panel of every module without one
// of its own.
class BarTitlePanel final : public BarModulePanelView
{
public:
    explicit BarTitlePanel(BarModuleID id)
    {
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(new BarPanel({ new BarPanelTitle(QString::fromStdString(info(id).title)) }));
    }
};

int ceilToInt(double value)
{
    return static_cast<int>(std::ceil(value));
}

} // namespace

bool BarPanelRegistration::matches(BarModuleID id) const
{
    if (const auto *module = std::get_if<BarModuleID>(&modules))
        return *module == id;
    return isInGroup(id, std::get<BarModuleGroup>(modules));
}

bool BarPanelRegistration::isInGroup(BarModuleID id, BarModuleGroup group)
{
    // The everyday panel serves the hub's own set, which is wider than the catalogue's group.
    if (group == BarModuleGroup::everyday)
        return BarEveryday::isEveryday(id);
    return info(id).group == group;
}

const std::vector<BarPanelRegistration> &BarPanelRoot::panelMap()
{
    static const std::vector<BarPanelRegistration> map {
        { BarModuleID::calendar, BarCalendarPanel::make },
        { BarModuleID::clocks, BarClocksPanel::make },
        { BarModuleID::timers, BarTimersPanel::make },
        { BarModuleID::nowPlaying, BarNowPlayingPanel::make },
        { BarModuleID::aiUsage, BarAIUsagePanel::make },
        { BarModuleID::git, BarGitPanel::make },
        { BarModuleID::devServers, BarDevServersPanel::make },
        { BarModuleID::docker, BarContainersPanel::make },
        { BarModuleGroup::everyday, BarEverydayPanel::make },
    };
    return map;
}

BarPanelFactory BarPanelRoot::panelFactory(BarModuleID id)
{
    for (const BarPanelRegistration &registration : panelMap()) {
        if (registration.matches(id))
            return registration.make;
    }
    return {};
}

QSizeF BarPanelRoot::reportedSize(const QSizeF &panel)
{
    const QMarginsF room = BarStatusItem::panelRoom();
    return { panel.width() + room.left() + room.right(), panel.height() + room.top() + room.bottom() };
}

// MARK: - Chooser

bool BarModulePanel::hasOwnPanel(BarModuleID id)
{
    return std::find(modulesWithOwnPanels.begin(), modulesWithOwnPanels.end(), id)
        != modulesWithOwnPanels.end()
        || BarEveryday::isEveryday(id);
}

BarModulePanel::Choice BarModulePanel::choice(BarModuleID id)
{
    if (BarPanelRoot::panelFactory(id))
        return Choice::ownPanel;
    return hasOwnPanel(id) ? Choice::none : Choice::titleOnly;
}

BarModulePanelView *BarModulePanel::make(const BarPanelContext &context)
{
    switch (choice(context.id)) {
    case Choice::ownPanel:
        return BarPanelRoot::panelFactory(context.id)(context);
    case Choice::titleOnly:
        return new BarTitlePanel(context.id);
    case Choice::none:
        return nullptr;
    }
    return nullptr;
}

// MARK: - Grow effect

BarPanelGrowEffect::BarPanelGrowEffect(QObject *parent)
    : QGraphicsEffect(parent)
{
}

void BarPanelGrowEffect::setScale(double scale)
{
    // At full size the panel paints itself, with nothing in the way of its rows' own effects.
    setEnabled(scale != 1);
    if (scale == 1)
        m_picture = QPixmap();
    if (scale == m_scale)
        return;
    m_scale = scale;
    update();
}

void BarPanelGrowEffect::pictureAgain()
{
    m_picture = QPixmap();
    update();
}

// Drawn from a picture of the panel: drawSource() would paint the panel's rows with this painter,
// and a row with an effect of its own (a pressed row's dimming) cannot open a second painter on
// the same device, so it would vanish from the frame.
void BarPanelGrowEffect::draw(QPainter *painter)
{
    if (m_picture.isNull())
        m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_pictureOffset, NoPad);
    const QRectF bounds(m_pictureOffset, m_picture.deviceIndependentSize());
    const QPointF pin(bounds.center().x(), bounds.top());
    painter->save();
    painter->translate(pin);
    painter->scale(m_scale, m_scale);
    painter->translate(-pin);
    painter->drawPixmap(m_pictureOffset, m_picture);
    painter->restore();
}

// A panel that changes its size while it grows in (its content arriving) is pictured again.
void BarPanelGrowEffect::sourceChanged(ChangeFlags flags)
{
    if (flags & SourceBoundingRectChanged)
        m_picture = QPixmap();
    QGraphicsEffect::sourceChanged(flags);
}

// MARK: - Root

BarPanelRoot *BarPanelRoot::make(Setup setup)
{
    if (BarModulePanel::choice(setup.id) == BarModulePanel::Choice::none)
        return nullptr;
    return new BarPanelRoot(std::move(setup));
}

BarPanelRoot::BarPanelRoot(Setup setup)
    : m_id(setup.id)
    , m_sizeChanged(std::move(setup.sizeChanged))
    , m_owners(std::move(setup.owners))
    , m_actions(std::move(setup.actions))
    , m_feeds(std::move(setup.feeds))
    , m_reduceMotion(setup.reduceMotion)
    , m_growth(setup.reduceMotion ? 1 : startScale, [this] {
        if (m_grow)
            m_grow->setScale(m_growth.value());
    })
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *box = new QVBoxLayout(this);
    box->setSizeConstraint(QLayout::SetFixedSize);
    layOutMargins();
    m_panel = BarModulePanel::make({ m_id, m_owners, m_actions, m_feeds });
    if (m_panel) {
        m_grow = new BarPanelGrowEffect(m_panel);
        m_grow->setScale(m_growth.value());
        m_panel->setGraphicsEffect(m_grow);
        box->addWidget(m_panel);
    }
    const auto queueReevaluation = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired() || m_reevaluationQueued)
            return;
        m_reevaluationQueued = true;
        // The root tells before it changes: the panel reads what it became.
        Queue::main().async([this, alive] {
            if (alive.expired())
                return;
            m_reevaluationQueued = false;
            reevaluate();
        });
    };
    if (m_owners.subscribeToChanges)
        m_subscriptions.insert(m_owners.subscribeToChanges(queueReevaluation));
    m_subscriptions.insert(
        m_owners.registry->subscribeToSettings([queueReevaluation](const BarSettings &) {
            queueReevaluation();
        }));
    m_subscriptions.insert(DesktopAppearance::shared().subscribe(
        [this](const BarAppearanceState &) { update(); }));
    m_subscriptions.insert(WindowCompositing::observe([this] {
        layOutMargins();
        update();
    }));
}

void BarPanelRoot::layOutMargins()
{
    const QMarginsF room = BarStatusItem::panelRoom();
    layout()->setContentsMargins(
        ceilToInt(room.left()), ceilToInt(room.top()), ceilToInt(room.right()), ceilToInt(room.bottom()));
}

BarPanelRoot::~BarPanelRoot() = default;

double BarPanelRoot::scale() const
{
    return m_growth.value();
}

void BarPanelRoot::reevaluate()
{
    if (m_panel)
        m_panel->reevaluate();
    reportSize();
}

QSize BarPanelRoot::sizeHint() const
{
    if (!m_panel)
        return QWidget::sizeHint();
    const QSize panel = m_panel->hasHeightForWidth()
        ? QSize(m_panel->sizeHint().width(), m_panel->heightForWidth(m_panel->sizeHint().width()))
        : m_panel->sizeHint();
    return reportedSize(QSizeF(panel)).toSize();
}

bool BarPanelRoot::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        reportSize();
    return handled;
}

void BarPanelRoot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportSize();
    if (m_appeared)
        return;
    m_appeared = true;
    m_growth.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
}

void BarPanelRoot::paintEvent(QPaintEvent *event)
{
    if (!WindowCompositing::windowsAreComposited()) {
        // The window is shaped to the panel: every pixel of it is the panel's, and opaque.
        const bool dark = BarPanelStyle::appearance().isDark;
        QPainter(this).fillRect(rect(),
            WindowCompositing::opaqueGround(dark ? KitAppearance::dark() : KitAppearance::light()));
        return;
    }
    // Without room around the card its shadow would show only in the rounded corners.
    if (BarStatusItem::panelRoom().isNull())
        return;
    if (const BarPanel *frame = m_panel ? BarPanel::find(*m_panel) : nullptr)
        frame->paintShadowOn(*this, event->region());
}

void BarPanelRoot::reportSize()
{
    if (!m_panel)
        return;
    const QSizeF size = sizeHint();
    if (m_reported == size)
        return;
    m_reported = size;
    if (m_sizeChanged)
        m_sizeChanged(size);
}

} // namespace tarnwick
