/*
 * Builds the welcome's page that explains and offers calendar and reminders access, as a title, an
 * explanation, a card with two rows, and the buttons. The step compares a snapshot of the picked
 * permissions and both access states with the one last drawn, and replaces the whole page when
 * they differ. The welcome's flow, the agenda and the reminders access trigger that comparison
 * through subscriptions. A click on a row's button goes back through the step to the matching
 * service, and the answer returns as a published access state, so rows are never updated in place.
 */
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Panels/BarCalendarIcon.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

bool lists(const std::vector<BarPermission> &permissions, BarPermission permission)
{
    return std::ranges::find(permissions, permission) != permissions.end();
}

// Shared by the button's sizeHint() and paintEvent(), so the width is measured with the font that
// is drawn.
QFont allowFont()
{
    return BarPainting::systemFont(BarAllowButton::titlePoints, QFont::DemiBold);
}

// The words a row puts into its control's accessible name. They repeat what trailingControl()
// shows, so a change to one belongs in the other too.
QString controlText(BarPermissionControl control)
{
    switch (control) {
    case BarPermissionControl::notNeeded:
        return QStringLiteral("Not needed");
    case BarPermissionControl::allow:
        return QStringLiteral("Allow\u2026");
    case BarPermissionControl::noService:
        return QStringLiteral("No calendar service");
    case BarPermissionControl::allowed:
        return QStringLiteral("Allowed");
    }
    return {};
}

// Returns the control without a parent; the row's layout takes it over. The request is kept for
// the Allow button and dropped in the other cases, which have nothing to click.
QWidget *trailingControl(BarPermissionControl control, std::function<void()> request)
{
    switch (control) {
    case BarPermissionControl::notNeeded:
        return new BarTextLabel(QStringLiteral("Not needed"), BarPainting::systemFont(12), BarPalette::secondaryText());
    case BarPermissionControl::allow:
        return new BarAllowButton(std::move(request));
    case BarPermissionControl::noService:
        return new BarTextLabel(QStringLiteral("No calendar service"), BarPainting::systemFont(12),
            BarPalette::secondaryText());
    case BarPermissionControl::allowed: {
        auto *allowed = new BarAllowedLabel(QStringLiteral("Allowed"));
        KitAccessibility::setTrait(allowed, AccessibleTrait::text);
        return allowed;
    }
    }
    // Reached by a value outside the cases above. The row uses the result without a null check, so
    // a new control value needs its own case here and in controlText().
    return nullptr;
}

// The 0.5 line over the top edge of the second row, laid over the row's dimming.
class BarPermissionRule : public QWidget
{
public:
    explicit BarPermissionRule(QWidget *parent)
        : QWidget(parent)
    {
        // The rule lies over the second row, so clicks along its edge have to pass through to what
        // is beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), BarPalette::line().color(BarPainting::appearance()));
    }
};

// The rounded card behind the two rows. Its shadow falls outside the card, so the widget keeps
// the shadow's room around the card (`shadowRoom`): cut at the widget's edge, it would end in a
// hard line.
class BarPermissionCard : public QWidget
{
public:
    static constexpr double cornerRadius = 14;
    static inline const BarShadow shadow { QColor::fromRgbF(30 / 255.0f, 30 / 255.0f, 70 / 255.0f, 0.08f), 12, 0, 8 };

    // The room needed on each side is the blur radius plus the offset towards that side, rounded
    // up and never below zero. A radius of 12 moved 8 down, for example, needs 12 left and right,
    // 12 - 8 = 4 above and 12 + 8 = 20 below.
    static QMargins shadowRoom()
    {
        const auto reach = [](double offset) { return static_cast<int>(std::ceil(std::max(0.0, shadow.radius + offset))); };
        return { reach(-shadow.dx), reach(-shadow.dy), reach(shadow.dx), reach(shadow.dy) };
    }

    // The rule is a child of the card rather than of the second row, and stays out of the layout:
    // placeRule() positions it by hand. The layout makes both rows children of the card.
    BarPermissionCard(BarPermissionRow *calendar, BarPermissionRow *reminders)
        : m_rule(new BarPermissionRule(this))
        , m_reminders(reminders)
    {
        const QMargins room = shadowRoom();
        // The shadow's room is added on both sides so that the visible card keeps exactly
        // cardWidth; the same room returns as the layout's margins, which holds the rows inside
        // the card.
        setFixedWidth(static_cast<int>(BarPermissionsStep::cardWidth) + room.left() + room.right());
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(room);
        stack->setSpacing(0);
        stack->addWidget(calendar);
        stack->addWidget(reminders);
    }

    QRect card() const { return rect().marginsRemoved(shadowRoom()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto appearance = BarPainting::appearance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Shape and outline use the inner card rectangle, not the widget's, which leaves the
        // margin free for the shadow.
        const QRectF bounds(card());
        BarPainting::fillShape(painter, BarPainting::roundedRect(bounds, cornerRadius),
            BarPalette::card().color(appearance), shadow);
        BarPainting::strokeInside(painter, bounds, cornerRadius, BarPalette::line().color(appearance), 0.5);
    }

    void resizeEvent(QResizeEvent *) override
    {
        // The rows joined the card after the rule was made and so stack above it; without raising,
        // the second row would cover the line.
        placeRule();
        m_rule->raise();
    }

    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        // The rows can change height while the card keeps its size, for instance when a subtitle
        // wraps differently, and then no resize event comes. The rule follows the second row's new
        // top here.
        if (event->type() == QEvent::LayoutRequest)
            placeRule();
        return handled;
    }

private:
    // The widget is one unit high although the line painted in it is 0.5, since widget geometry
    // takes whole numbers.
    void placeRule() { m_rule->setGeometry(card().left(), m_reminders->y(), card().width(), 1); }

    BarPermissionRule *m_rule;
    BarPermissionRow *m_reminders;
};

} // namespace

// The button keeps the action for its lifetime and calls it without a check, so an empty function
// must not be passed: calling one throws. The fixed size policy holds the button to its sizeHint()
// in the row.
BarAllowButton::BarAllowButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(QStringLiteral("Allow\u2026"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize BarAllowButton::sizeHint() const
{
    // Rounded up, so a fractional text width does not cost the label part of its padding. The
    // height below is the class's own constant, which hides QWidget's method of that name.
    const double width = QFontMetricsF(allowFont()).horizontalAdvance(text()) + 2 * horizontalPadding;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(height) };
}

void BarAllowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the press fade covers the fill and the label alike. A
    // corner radius of half the height gives the button round ends.
    painter.setOpacity(BarPressFade::opacity(isDown()));
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(BarPalette::accent().color(BarPainting::appearance()));
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setFont(allowFont());
    painter.setPen(Qt::white);
    PaintedTexts::draw(painter, bounds, Qt::AlignCenter, text());
}

// The control is chosen once, from the access passed in. A later change of access does not reach
// an existing row; the step builds new ones.
BarPermissionRow::BarPermissionRow(BarModuleID module, bool picked, BarPermission permission,
    AgendaAccess access, std::function<void()> request, QWidget *parent)
    : QWidget(parent)
    , m_permission(permission)
    , m_picked(picked)
    , m_control(BarPermissionsStep::control(picked, access))
{
    setMinimumHeight(static_cast<int>(minimumHeight));
    constexpr int inset = 14;
    constexpr int spacing = 12;
    constexpr double symbolSize = 30;
    // The circle's widget holds its glow whole: it reaches that far into the inset and the
    // spacing, so the circle itself stands where it would without a glow.
    const int glow = BarToggleCircle::glowReach(symbolSize);
    auto *outer = new QHBoxLayout(this);
    // With a glow of 4, for example, the widget starts at 10 and its circle at 14, and the spacing
    // of 8 plus the widget's own 4 leaves 12 before the texts. The glow must not exceed 12, or the
    // spacing turns negative and no longer counts as a set value.
    outer->setContentsMargins(inset - glow, 8, inset, 8);
    outer->setSpacing(spacing - glow);
    auto *symbol = new BarToggleCircle(info(module).symbol, picked, symbolSize, BarPalette::accent());
    symbol->setFixedSize(QSize(1, 1) * (static_cast<int>(symbolSize) + 2 * glow));
    // The title says which permission this is; the symbol only pictures it.
    KitAccessibility::hide(symbol);
    outer->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *row = new QHBoxLayout;
    row->setSpacing(spacing);
    outer->addLayout(row, 1);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = permission == BarPermission::calendar ? QStringLiteral("Calendar access")
                                                                : QStringLiteral("Reminders access");
    texts->addWidget(new BarTextLabel(title, BarPainting::systemFont(13), BarPalette::primaryText()));
    texts->addWidget(new BarTextLabel(fromUTF8(BarPermissionsStep::subtitle(permission, picked)),
        BarPainting::systemFont(11.5), BarPalette::secondaryText(), BarTextLabel::Lines::wrapping));
    // The stretch gives the texts all spare width, which keeps the control at the trailing edge
    // and gives the subtitle room before it wraps.
    row->addLayout(texts, 1);
    QWidget *control = trailingControl(m_control, std::move(request));
    // Both rows offer the same words: each control's name says whose it is.
    KitAccessibility::setLabel(control, title + QStringLiteral(", ") + controlText(m_control));
    row->addWidget(control, 0, Qt::AlignVCenter);

    // The effect fades the row with its texts, circle and control together. Qt gives the row
    // ownership of the effect.
    if (!picked) {
        auto *dimming = new QGraphicsOpacityEffect(this);
        dimming->setOpacity(dimmedOpacity);
        setGraphicsEffect(dimming);
    }
}

// Asks the desktop anew on each call; nothing is cached here.
BarPermissionsStep::Services BarPermissionsStep::Services::system()
{
    return { [] { return currentAgendaAccess(); } };
}

BarPermissionsStep::BarPermissionsStep(BarWelcome &welcome, CalendarAgenda &agenda,
    BarRemindersAccess &reminders, Services services, QWidget *parent)
    : QWidget(parent)
    , m_welcome(welcome)
    , m_agenda(agenda)
    , m_reminders(reminders)
    , m_services(std::move(services))
{
    // The layout has to exist before the first rebuild(), which adds the page to it.
    auto *holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    m_subscriptions.insert(welcome.flow().subscribe([this](const BarWelcomeFlow &) { redrawIfChanged(); }));
    m_subscriptions.insert(agenda.subscribeToAccess([this](AgendaAccess) { redrawIfChanged(); }));
    m_subscriptions.insert(reminders.subscribeToAccess([this](AgendaAccess) { redrawIfChanged(); }));
    // Called directly instead of through redrawIfChanged(): nothing has been drawn yet, and a
    // first snapshot that happened to equal the initial m_shown would leave the step without a
    // page.
    rebuild();
}

// The last line tells Calendar from everything else, so an empty list gets the Reminders wording,
// as it does in explanation().
std::string BarPermissionsStep::headline(const std::vector<BarPermission> &permissions)
{
    const bool calendar = lists(permissions, BarPermission::calendar);
    const bool reminders = lists(permissions, BarPermission::reminders);
    if (calendar && reminders)
        return "Two permissions";
    return calendar ? "One permission, for Calendar" : "One permission, for Reminders";
}

// Joins a sentence about the picks to one about the service, with singular or plural to match.
// Calendar alone with no service gives "You picked Calendar. No calendar service runs on this
// desktop, so it shows that it has no access."
std::string BarPermissionsStep::explanation(
    const std::vector<BarPermission> &permissions, bool calendarServiceRuns)
{
    const bool calendar = lists(permissions, BarPermission::calendar);
    const bool reminders = lists(permissions, BarPermission::reminders);
    const std::string picked = calendar && reminders ? "You picked Calendar and Reminders. "
        : calendar                                  ? "You picked Calendar. "
                                                    : "You picked Reminders. ";
    const bool both = calendar && reminders;
    if (calendarServiceRuns)
        return picked + "Nothing asks: this desktop keeps calendars and task lists in its calendar "
            + "service, open to your programs, so " + (both ? "both show" : "it shows") + " as allowed.";
    return picked + "No calendar service runs on this desktop, so " + (both ? "both show" : "it shows")
        + " that " + (both ? "they have" : "it has") + " no access.";
}

std::string BarPermissionsStep::subtitle(BarPermission permission, bool picked)
{
    if (!picked)
        return "Not picked, so nothing to ask.";
    return permission == BarPermission::calendar ? "For today\u2019s events and tomorrow\u2019s first three."
                                                 : "For what\u2019s due today.";
}

// The pick is decided first: a module that is not picked shows "Not needed" even when access is
// already granted. An unknown state is offered like one not yet asked, while a denied one is shown
// as a missing service, with no button.
BarPermissionControl BarPermissionsStep::control(bool picked, AgendaAccess access)
{
    if (!picked)
        return BarPermissionControl::notNeeded;
    switch (access) {
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        return BarPermissionControl::allow;
    case AgendaAccess::denied:
        return BarPermissionControl::noService;
    case AgendaAccess::granted:
        return BarPermissionControl::allowed;
    }
    return BarPermissionControl::allow;
}

// True as soon as one listed permission is not granted, so unknown and denied count as well.
// Calendar granted with Reminders not asked gives true; an empty list gives false.
bool BarPermissionsStep::offersLater(const std::vector<BarPermission> &permissions,
    const std::function<AgendaAccess(BarPermission)> &access)
{
    return std::ranges::any_of(permissions,
        [&](BarPermission permission) { return access(permission) != AgendaAccess::granted; });
}

// The agenda's published state wins. While that is unknown, the service is queried directly, so
// the page can show a real answer before the agenda has one. Reminders have no such fallback.
AgendaAccess BarPermissionsStep::calendarAccess() const
{
    const AgendaAccess published = m_agenda.access();
    return published == AgendaAccess::unknown ? m_services.currentCalendarAccess() : published;
}

AgendaAccess BarPermissionsStep::access(BarPermission permission) const
{
    return permission == BarPermission::calendar ? calendarAccess() : m_reminders.access();
}

// Returns nothing about the outcome: a new state reaches the page through the access subscriptions
// made in the constructor.
void BarPermissionsStep::request(BarPermission permission)
{
    if (permission == BarPermission::calendar)
        m_agenda.requestAccess();
    else
        m_reminders.request();
}

void BarPermissionsStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show, including when the window system brings the window back, so access that
    // changed meanwhile can be picked up. What the refresh publishes arrives at redrawIfChanged().
    m_reminders.refresh();
}

// The snapshot that decides whether to redraw. A further state shown on the page has to be added
// here, or its changes would not trigger a rebuild.
BarPermissionsStep::Shown BarPermissionsStep::current() const
{
    return { m_welcome.flow().value().permissions(), calendarAccess(), m_reminders.access() };
}

// The flow can publish changes that leave these permissions as they were; comparing first keeps
// the present widgets, and with them the keyboard focus.
void BarPermissionsStep::redrawIfChanged()
{
    if (current() != m_shown)
        rebuild();
}

// Both rows are built whatever was picked; the one missing from the list comes out dimmed. m_rows
// is replaced along with the card, so it points at the newest rows, which the card owns.
QWidget *BarPermissionsStep::card(const std::vector<BarPermission> &permissions)
{
    const auto row = [&](BarModuleID module, BarPermission permission) {
        return new BarPermissionRow(module, lists(permissions, permission), permission, access(permission),
            [this, permission] { request(permission); });
    };
    m_rows = { row(BarModuleID::calendar, BarPermission::calendar),
        row(BarModuleID::reminders, BarPermission::reminders) };
    return new BarPermissionCard(m_rows[0], m_rows[1]);
}

void BarPermissionsStep::rebuild()
{
    // Stored before building, and the reference below points into it, so m_shown must not be
    // reassigned until the page is complete.
    m_shown = current();
    const auto &permissions = m_shown.permissions;

    QWidget *icon = nullptr;
    // Calendar takes precedence: its page is the icon even when Reminders is picked too.
    if (lists(permissions, BarPermission::calendar)) {
        icon = new BarCalendarIcon(Clock::system().now());
    } else {
        const auto &reminders = info(BarModuleID::reminders);
        icon = new BarSquare(reminders.symbol, BarPalette::dynamicColor(reminders.color, reminders.color), 68);
        // Decoration like the calendar page it stands in for.
        KitAccessibility::hide(icon);
    }
    // The icon's shadow falls below its row, over the title's: cast by the row, it is drawn there
    // rather than cut off at the icon's own edge.
    QWidget *iconRow = welcomeCentredRow(icon, 0);
    // Qt moves an effect that is already installed elsewhere, so the icon loses its own and the
    // shadow is cast once. An icon without an effect passes null, which leaves the row without
    // one.
    iconRow->setGraphicsEffect(icon->graphicsEffect());
    // Listed from top to bottom. The explanation treats every calendar state except denied as a
    // running service. With 4 of shadow room above the card, its padding becomes 22 - 4 = 18, and
    // the visible gap stays 22.
    std::vector<QWidget *> content {
        iconRow,
        new BarWelcomeTitle(fromUTF8(headline(permissions)), 18),
        new BarWelcomeText(fromUTF8(explanation(permissions, calendarAccess() != AgendaAccess::denied)), textWidth),
        // The card's shadow room above it is part of its padding.
        welcomeCentredRow(card(permissions), 22 - BarPermissionCard::shadowRoom().top()),
    };

    std::vector<BarWelcomeRowItem> buttons { new BarBackButton, BarWelcomeSpacer {} };
    // Later moves the welcome on without requesting anything, and is left out once all picked
    // permissions are granted.
    if (offersLater(permissions, [this](BarPermission permission) { return access(permission); })) {
        BarWelcome &welcome = m_welcome;
        buttons.push_back(new BarWelcomeButton(QStringLiteral("Later"), BarWelcomeButton::Kind::plain, true,
            [&welcome] { welcome.next(); }));
    }
    buttons.push_back(new BarContinueButton(QStringLiteral("Continue"), true));

    // A click on Allow can lead here through request() and an access subscription while the old
    // page's button is still handling that click, so the old page must not be deleted on the spot.
    retireWelcomePage(m_page);
    m_page = new BarWelcomePage(top, std::move(content), std::move(buttons), this);
    layout()->addWidget(m_page);
    // A child added to a parent that is already visible stays hidden until shown. The new page may
    // also want another size, which updateGeometry() reports to the surrounding layout.
    m_page->show();
    updateGeometry();
}

} // namespace tarnwick
