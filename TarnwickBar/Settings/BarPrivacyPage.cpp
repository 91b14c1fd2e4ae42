/*
 * Builds a read-only settings page of live state and keeps it current. State comes in through the
 * functions of a Sources value, which system() wires to the running program and which a caller may
 * replace or leave empty. The constructor makes the banner, groups and footnote, then subscribes
 * through observe, then calls refresh(), which writes into the rows made before it. After that a
 * reported change leads to a full re-read: the static functions turn states into words, and the
 * words go into a ValueLabel or a BarPill. The rows for updates, the Wi-Fi name and shared files
 * hold fixed text that refresh() leaves alone.
 */
#include <TarnwickBar/Settings/BarPrivacyPage.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarLocationRequest.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarCalendarServiceWords.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Settings/BarOnlineWords.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Program/RunningProgram.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

// AgendaAccess is compared with this as a plain number: smaller values read as not yet answered,
// larger ones as granted. Reordering that enum would change what the rows say.
constexpr int deniedAccess = 2;
constexpr std::uint32_t bannerColor = 0x5E5CE6;
constexpr std::uint32_t bannerWashEnd = 0x0A6CF0;
constexpr std::uint32_t locationColor = 0x0588F0;
constexpr double bannerSquareSize = 40;
constexpr double bannerSpacing = 14;
constexpr double bannerTextSpacing = 2;
constexpr double bannerSideInset = 16;
constexpr double bannerVerticalInset = 14;
constexpr double bannerRadius = 12;
constexpr double bannerTitlePoints = 14;
constexpr double bannerTextPoints = 12;
constexpr double bannerLineSpacing = 1.5;

// These words are shared on purpose: `off` stands for a refused permission as well as for a module
// that is not shown, and `allowed` is both the green label's text and what a screen reader hears.
const QString notAsked = QStringLiteral("Not asked");
const QString off = QStringLiteral("Off");
const QString allowed = QStringLiteral("Allowed");

// Takes 0xRRGGBB and shifts each channel into the low byte before scaling it to 0..1. For 0x5E5CE6
// red is 94 / 255, about 0.37, green 92 / 255, about 0.36, and blue 230 / 255, about 0.90. Bits
// above the lowest 24 are ignored; transparency comes from opacity alone.
QColor rgb(std::uint32_t hex, double opacity = 1)
{
    return QColor::fromRgbF(((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f,
        static_cast<float>(opacity));
}

// Passes one hex for both halves of a dynamic colour, so a square keeps its colour whichever half
// the appearance picks.
BarColor fixedColor(std::uint32_t hex)
{
    return BarPalette::dynamicColor(hex, hex);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("On") : off;
}

// A row's trailing value: the muted text or the green label, whichever the value is. A screen
// reader hears it as the row's title with the value after it.
class ValueLabel : public QWidget
{
public:
    ValueLabel(const QString &rowTitle, BarPrivacyPage::Value value, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_text(new BarTextLabel(QString(), BarPalette::bodyFont().font(), BarPalette::mutedInk()))
        , m_allowed(new BarAllowedLabel(allowed))
    {
        KitAccessibility::setTrait(this, AccessibleTrait::text);
        KitAccessibility::combine(this);
        KitAccessibility::setLabel(this, rowTitle);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_text);
        row->addWidget(m_allowed);
        // Comes after the layout has adopted both labels: setVisible(true) on a widget without a
        // parent would open it as a window of its own.
        setValue(std::move(value));
    }

    // Both labels stay in the layout with one of them visible, so a row can change from muted text
    // to the green label without being rebuilt. The value is stored too, because shownValue()
    // reads it back.
    void setValue(BarPrivacyPage::Value value)
    {
        m_value = std::move(value);
        m_text->setText(m_value.text);
        m_text->setVisible(!m_value.allowed);
        m_allowed->setVisible(m_value.allowed);
        KitAccessibility::setValue(this, m_value.allowed ? allowed : m_value.text);
    }

    const BarPrivacyPage::Value &value() const { return m_value; }

private:
    BarTextLabel *m_text;
    BarAllowedLabel *m_allowed;
    BarPrivacyPage::Value m_value;
};

// The banner's tinted card.
class Banner : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect());
        // The wash runs from corner to corner and is nearly transparent, fading from 0.12 to 0.08
        // opacity, so the window's background shows through the card.
        QLinearGradient wash(card.topLeft(), card.bottomRight());
        wash.setColorAt(0, rgb(bannerColor, 0.12));
        wash.setColorAt(1, rgb(bannerWashEnd, 0.08));
        painter.fillPath(BarPainting::roundedRect(card, bannerRadius), wash);
        BarPainting::strokeInside(painter, card, bannerRadius, rgb(bannerColor, 0.2), 0.5);
    }
};

// The values are given by position, so their order has to follow that of BarRow::Fields.
BarRow::Fields systemRowFields(QString title, QString detail, std::string symbol, BarColor color)
{
    return { std::move(title), std::move(detail), std::move(symbol), std::move(color), BarRow::standardMinHeight };
}

// Symbol and colour come from the module's own record, so a change there reaches this page without
// an edit here.
BarRow::Fields catalogueRowFields(QString title, QString detail, BarModuleID id)
{
    const auto &record = info(id);
    return systemRowFields(std::move(title), std::move(detail), record.symbol, fixedColor(record.color));
}

// An empty service function counts as an absent service, so a page built without that source still
// gets a detail text.
QString serviceDetail(BarCalendarServiceWords::Reader reader, const std::function<CalendarServiceState()> &service,
    bool moduleShown)
{
    return fromUTF8(BarCalendarServiceWords::privacyDetail(
        reader, service ? service() : CalendarServiceState::absent, moduleShown));
}

// The cast is unchecked: it holds for the rows made in makeSystemGroup(), whose trailing widget is
// a ValueLabel. A row ending in a BarPill must not be passed here.
void setRowValue(BarRow *row, BarPrivacyPage::Value value)
{
    static_cast<ValueLabel *>(row->trailing())->setValue(std::move(value));
}

} // namespace

BarPill::BarPill(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    // What it shows is a value: the row it stands in gives its name.
    KitAccessibility::setTrait(this, AccessibleTrait::text);
    KitAccessibility::setValue(this, m_text);
    // With a fixed policy the layout gives the pill exactly its sizeHint(), so a change of text
    // has to announce a new size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BarPill::setText(QString text)
{
    // A refresh sets the text of each pill whatever changed, so equal text stops here and costs no
    // new layout or repaint.
    if (text == m_text)
        return;
    m_text = std::move(text);
    KitAccessibility::setValue(this, m_text);
    updateGeometry();
    update();
}

// Measures with the same font that paintEvent() draws with; the two must change together or the
// text will not fit. Sizes are rounded up so that a fraction is not cut off: text 20.3 wide plus 2
// * 9 of inset makes 38.3, which becomes 39.
QSize BarPill::sizeHint() const
{
    const QFontMetricsF metrics(BarPainting::systemFont(textPoints, QFont::DemiBold));
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + 2 * horizontalInset)),
        static_cast<int>(std::ceil(metrics.height() + 2 * verticalInset)) };
}

void BarPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto appearance = BarPainting::appearance();
    painter.fillPath(BarPainting::roundedRect(QRectF(rect()), cornerRadius), BarPalette::pillFill().color(appearance));
    painter.setFont(BarPainting::systemFont(textPoints, QFont::DemiBold));
    painter.setPen(BarPalette::secondaryInk().color(appearance));
    PaintedTexts::draw(painter, QRectF(rect()), Qt::AlignCenter, m_text);
}

// The functions hold a plain pointer to the registry, so the controller has to outlive a page
// built from them. They look up their state when called, and nothing is cached here.
BarPrivacyPage::Sources BarPrivacyPage::Sources::system(BarController &controller)
{
    const auto everyday = BarEveryday::of(controller.feeds().everyday);
    BarModuleRegistry *registry = &controller.registry();
    Sources sources;
    sources.registry = registry;
    sources.calendarAccess = [] { return CalendarAgenda::shared().access(); };
    sources.currentCalendarAccess = [] { return currentAgendaAccess(); };
    // Reminders come from the same event store: its present answer while the module has not asked.
    sources.remindersAccess = [everyday] {
        const AgendaAccess access = everyday ? everyday->state().remindersAccess : AgendaAccess::unknown;
        return access == AgendaAccess::unknown ? currentAgendaAccess() : access;
    };
    sources.calendarService = [] { return EventStore::system()->serviceState(); };
    sources.remindersService = [] { return BarRemindersAccess::shared().store()->serviceState(); };
    sources.locationStatus = [] { return BarLocationRequest::shared().status(); };
    // Without the everyday feed this reports no denial, and the appearance row then depends on
    // whether the module is shown.
    sources.appearanceDenied = [everyday] { return everyday && everyday->state().appearanceDenied; };
    // The handlers drop the value they are given and just call `changed`, since the page reads its
    // sources again anyway. The subscriptions go back to the caller, which has to hold on to them.
    sources.observe = [registry, everyday](std::function<void()> changed) {
        std::vector<Subscription> made;
        made.push_back(registry->subscribeToSettings([changed](const BarSettings &) { changed(); }));
        made.push_back(registry->subscribeToAvailability([changed](const BarModuleAvailability &) { changed(); }));
        made.push_back(CalendarAgenda::shared().subscribeToAccess([changed](AgendaAccess) { changed(); }));
        made.push_back(BarLocationRequest::shared().subscribe([changed](LocationAuthorization) { changed(); }));
        if (everyday)
            made.push_back(everyday->subscribeToState([changed](const BarEverydayState &) { changed(); }));
        return made;
    };
    return sources;
}

BarPrivacyPage::BarPrivacyPage(const BarSettingsPageActions &actions, QWidget *parent)
    : BarPrivacyPage(Sources::system(BarController::shared()), actions, parent)
{
}

// The page has nothing that leads out of it; it takes the actions as every page does.
BarPrivacyPage::BarPrivacyPage(Sources sources, const BarSettingsPageActions &, QWidget *parent)
    : QWidget(parent), m_sources(std::move(sources))
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makeBanner());
    page->addWidget(new BarHeading(QStringLiteral("What goes online"), std::nullopt, false));
    page->addWidget(makeOnlineGroup());
    page->addWidget(new BarHeading(fromUTF8(platformText<"What ", PlatformWords::theSystem, " is asked for">), std::nullopt, false));
    page->addWidget(makeSystemGroup());
    page->addWidget(new BarHeading(QStringLiteral("Shared with your other Tarnwick apps"), std::nullopt, false));
    page->addWidget(makeSharedGroup());
    page->addWidget(new BarFootnote(onlineFootnote()));
    page->addStretch(1);
    // Subscribes after the groups exist: refresh() uses the system rows without a null check, so a
    // handler that ran earlier would crash. The subscriptions move into a member, which ties them
    // to the life of the page that the handler captures.
    if (m_sources.observe) {
        for (auto &subscription : m_sources.observe([this] { refresh(); }))
            m_subscriptions.insert(std::move(subscription));
    }
    // The rows were made with empty values and with their modules taken as not shown; this first
    // pass puts in the real state, even when there is no observe function.
    refresh();
}

BarPrivacyPage::~BarPrivacyPage() = default;

BarPrivacyPage::Value BarPrivacyPage::accessValue(int access)
{
    if (access < deniedAccess)
        return { notAsked, false };
    if (access == deniedAccess)
        return { off, false };
    // Whatever lies above 2 counts as allowed: 1 gives "Not asked", 2 gives "Off" and 3 gives
    // "Allowed" with the green label.
    return { allowed, true };
}

// A denial wins over the module being shown: (true, true) gives "Off", (false, true) "Needs no
// permission" and (false, false) "Not asked". None of these uses the green label.
BarPrivacyPage::Value BarPrivacyPage::appearanceValue(bool denied, bool appearanceShown)
{
    if (denied)
        return { off, false };
    return { appearanceShown ? QStringLiteral("Needs no permission") : notAsked, false };
}

BarPrivacyPage::Value BarPrivacyPage::locationValue(LocationAuthorization status)
{
    switch (status) {
    case LocationAuthorization::restricted:
    case LocationAuthorization::denied:
        return { off, false };
    case LocationAuthorization::authorizedAlways:
    case LocationAuthorization::authorizedWhenInUse:
        return { allowed, true };
    // Leaves the switch for the final return, which also serves a status that has no case here.
    case LocationAuthorization::notDetermined:
        break;
    }
    return { notAsked, false };
}

AgendaAccess BarPrivacyPage::calendarAccess(AgendaAccess agenda, const std::function<AgendaAccess()> &current)
{
    // The store is asked just while the agenda's own answer is unknown; a known answer, even a
    // refusal, stands. With no `current` function the unknown passes through and ends up as "Not
    // asked".
    return agenda == AgendaAccess::unknown && current ? current() : agenda;
}

QString BarPrivacyPage::onlineFootnote()
{
    return QStringLiteral("Tarnwick Pennant collects nothing about you. The privacy policy is at ")
        + QString::fromLatin1(privacyHost) + QStringLiteral("/privacy.");
}

QWidget *BarPrivacyPage::makeBanner()
{
    auto *banner = new Banner;
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(static_cast<int>(bannerSideInset), static_cast<int>(bannerVerticalInset),
        static_cast<int>(bannerSideInset), static_cast<int>(bannerVerticalInset));
    row->setSpacing(static_cast<int>(bannerSpacing));
    row->addWidget(new BarSquare("hand.raised.fill", fixedColor(bannerColor), bannerSquareSize), 0, Qt::AlignVCenter);
    // This layout has no parent yet, so the labels added to it get theirs when addLayout() below
    // joins it to the banner's row. The stretch of 1 there gives the texts the width the square
    // leaves.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(static_cast<int>(bannerTextSpacing));
    texts->addWidget(new BarTextLabel(fromUTF8(platformText<"Your figures stay on ", PlatformWords::thisComputer>),
        BarPainting::systemFont(bannerTitlePoints, QFont::DemiBold), BarPalette::ink()));
    auto *text = new BarTextLabel(QStringLiteral("Figures are kept in memory only and forgotten when a module goes "
                                                 "off; none is logged. What goes online and the files the family "
                                                 "shares are listed below."),
        BarPainting::systemFont(bannerTextPoints), BarPalette::secondaryInk(), BarTextLabel::Lines::wrapping);
    text->setLineSpacing(bannerLineSpacing);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    return banner;
}

QWidget *BarPrivacyPage::makeOnlineGroup()
{
    auto *group = new BarGroup;
    const QString updates = QStringLiteral("Updates");
    group->addRow(new BarRow(BarRow::Fields::titled(updates,
                                 QStringLiteral("Never looked for. ")
                                     + QString::fromStdString(
                                         BarUpdater::updatesSource(RunningProgram::installation().origin))),
        new ValueLabel(updates, { QStringLiteral("Never"), false })));
    // Counts the fixed updates row, which has no pill; two modules in the loop would bring the
    // count to 3.
    m_onlineRowCount = 1;
    // Without a registry a default availability decides which modules are listed. The set of rows
    // is settled here, once; refresh() changes the pills' words and adds or removes no rows.
    const BarModuleAvailability availability
        = m_sources.registry ? m_sources.registry->availability() : BarModuleAvailability {};
    for (const BarOnlineWords::Module &module : BarOnlineWords::modules(availability)) {
        // Starts as "Off" until the constructor's refresh() sets the real word. The map keeps a
        // plain pointer, while the pill itself belongs to the widgets of the page.
        auto *pill = new BarPill(off);
        KitAccessibility::setLabel(pill, fromUTF8(module.title));
        group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(module.title), fromUTF8(module.detail)), pill));
        m_onlinePills.emplace(module.id, pill);
        ++m_onlineRowCount;
    }
    return group;
}

QWidget *BarPrivacyPage::makeSystemGroup()
{
    const auto valueRow = [](BarRow::Fields fields) {
        // The label has to be made first: it copies the title out of `fields`, which the next line
        // moves away.
        auto *value = new ValueLabel(fields.title, {});
        return new BarRow(std::move(fields), value);
    };
    using BarCalendarServiceWords::Reader;
    m_systemRows.calendar = valueRow(catalogueRowFields(QStringLiteral("Calendar"),
        serviceDetail(Reader::calendar, m_sources.calendarService, false), BarModuleID::calendar));
    m_systemRows.reminders = valueRow(catalogueRowFields(QStringLiteral("Reminders"),
        serviceDetail(Reader::reminders, m_sources.remindersService, false), BarModuleID::reminders));
    m_systemRows.appearance = valueRow(catalogueRowFields(QStringLiteral("Switching light and dark"),
        QStringLiteral("Only if you turn Appearance on."), BarModuleID::appearance));
    m_systemRows.location = valueRow(systemRowFields(QStringLiteral("Your location"),
        QStringLiteral("Only if you choose Current location for Weather or Sun and Moon; a rough position, never kept."),
        "location.fill", fixedColor(locationColor)));
    const QString wifi = QStringLiteral("Your Wi-Fi network’s name");
    m_systemRows.wifi = new BarRow(catalogueRowFields(wifi,
                                       QStringLiteral("Wi-Fi shows the signal only; the network’s name is never read."),
                                       BarModuleID::wifi),
        new ValueLabel(wifi, { QStringLiteral("Never read"), false }));
    auto *group = new BarGroup;
    // The order of this list is the order on the page.
    for (BarRow *row : { m_systemRows.calendar, m_systemRows.reminders, m_systemRows.appearance,
             m_systemRows.location, m_systemRows.wifi })
        group->addRow(row);
    return group;
}

QWidget *BarPrivacyPage::makeSharedGroup()
{
    auto *group = new BarGroup;
    group->addRow(new BarRow(
        BarRow::Fields::titled(
            QStringLiteral("Timers, Keep Awake, notes, to-dos, countdowns, the stopwatch, the Shelf and colours"),
            QStringLiteral("Small files the family reads, so a timer started here counts down in Orrery and Jetty "
                           "too. Written only while those modules are on.")),
        nullptr));
    return group;
}

// Gives null for a module that got no row, so callers have to check before using the pill.
BarPill *BarPrivacyPage::onlinePill(BarModuleID id) const
{
    const auto found = m_onlinePills.find(id);
    return found == m_onlinePills.end() ? nullptr : found->second;
}

// Has the same condition as setRowValue(): the row must end in a ValueLabel.
BarPrivacyPage::Value BarPrivacyPage::shownValue(const BarRow *row)
{
    return static_cast<const ValueLabel *>(row->trailing())->value();
}

void BarPrivacyPage::refresh()
{
    // With no registry each module counts as not shown, so the pills read "Off".
    const auto isShown = [this](BarModuleID id) { return m_sources.registry && m_sources.registry->isShown(id); };
    for (const auto &[id, pill] : m_onlinePills)
        pill->setText(onOff(isShown(id)));
    // A missing source reads as unknown, which accessValue() turns into "Not asked".
    const auto read = [](const std::function<AgendaAccess()> &source) {
        return source ? source() : AgendaAccess::unknown;
    };
    using BarCalendarServiceWords::Reader;
    m_systemRows.calendar->setDetail(
        serviceDetail(Reader::calendar, m_sources.calendarService, isShown(BarModuleID::calendar)));
    // Takes the agenda's access, falls back to the store's while that is unknown, then turns the
    // number into words. An agenda at unknown and a store at denied, for instance, show "Off".
    setRowValue(m_systemRows.calendar,
        accessValue(static_cast<int>(calendarAccess(read(m_sources.calendarAccess), m_sources.currentCalendarAccess))));
    m_systemRows.reminders->setDetail(
        serviceDetail(Reader::reminders, m_sources.remindersService, isShown(BarModuleID::reminders)));
    // Has no fallback step here, because the function made by system() already asks the store when
    // the module's answer is unknown.
    setRowValue(m_systemRows.reminders, accessValue(static_cast<int>(read(m_sources.remindersAccess))));
    setRowValue(m_systemRows.appearance,
        appearanceValue(m_sources.appearanceDenied && m_sources.appearanceDenied(), isShown(BarModuleID::appearance)));
    setRowValue(m_systemRows.location,
        locationValue(m_sources.locationStatus ? m_sources.locationStatus() : LocationAuthorization::notDetermined));
}

} // namespace tarnwick
