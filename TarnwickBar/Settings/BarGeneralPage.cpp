/*
 * Builds the general settings page and keeps its controls and preview in step with the registry,
 * the sampler and the login entry. The controls read and write their values through closures, so
 * the settings stay in the registry, while the page itself holds the last login status and the
 * fade of the approval button. The constructor makes the widgets before it subscribes; after that,
 * signals lead to refresh, refreshPreview or refreshLoginStatus. Buttons that lead away from the
 * page run the actions given at construction.
 */
#include <TarnwickBar/Settings/BarGeneralPage.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/App/BarLoginItem.h>
#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Welcome/BarAppearanceChoice.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace tarnwick {

namespace {

const QString previewLabel = QStringLiteral("Your Tarnwick Pennant items in a light and a dark menu bar");
const QString emptyStripText = QStringLiteral("Nothing in the menu bar yet");
const QString loginTitle = QStringLiteral("Open at login");
// The place of the labelled look in lookOptions. The glyph is positioned and coloured by this
// index, so it must change if the order there does.
constexpr std::size_t labelledSegment = 1;

QFont letterFont()
{
    // Measuring and painting both take the font from here, so the glyph's size matches the letters
    // it draws.
    return BarPainting::systemFont(BarLabelGlyph::letterPoints, QFont::Black);
}

// The card behind the two preview strips.
class PreviewCard : public QWidget
{
public:
    explicit PreviewCard(QWidget *parent = nullptr) : QWidget(parent)
    {
        KitAccessibility::combine(this);
        KitAccessibility::setLabel(this, previewLabel);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto appearance = BarPainting::appearance();
        const QRectF card = QRectF(rect());
        // The fill and its shadow come first. The border runs inside the card's edge, so a later
        // fill would cover it.
        BarPainting::fillShape(painter, BarPainting::roundedRect(card, BarGeneralPage::previewRadius),
            BarPalette::groupFill().color(appearance),
            BarShadow { QColor::fromRgbF(0, 0, 0, BarGroup::shadowOpacity), 1, 0, 1 });
        BarPainting::strokeInside(painter, card, BarGeneralPage::previewRadius,
            BarPalette::hairline().color(appearance), BarGroup::borderWidth);
    }
};

QWidget *trailingRow(std::initializer_list<QWidget *> widgets, double spacing)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(spacing));
    // Adding a widget to the layout makes it a child of the holder, so it is deleted with the
    // holder.
    for (QWidget *widget : widgets)
        row->addWidget(widget);
    return holder;
}

} // namespace

BarLabelGlyph::BarLabelGlyph(std::function<QColor()> color, QWidget *parent)
    : QWidget(parent), m_color(std::move(color))
{
    // The glyph lies on top of a segment, and clicks must reach the segment below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration only: the segment's title says what it is.
    KitAccessibility::hide(this);
}

namespace {

// The stack's lines, each a line high less the overlap, on whole pixels: the letters' gap is about
// a pixel, and a baseline between pixels blurs it shut.
double glyphStep(const QFontMetricsF &metrics)
{
    // letterSpacing is added, so an overlap is a negative value: a height of 9.6 and a spacing of
    // -2.5 give a step of 8, rounded up from 7.1.
    return std::ceil(metrics.height() + BarLabelGlyph::letterSpacing);
}

double glyphBlockHeight(const QFontMetricsF &metrics)
{
    // Three lines are two steps apart from first baseline to last, plus one capital's height above
    // the first. With capitals 6 high and a step of 8 that is 22. Descenders are left out, as C, P
    // and U have none.
    return metrics.capHeight() + 2 * glyphStep(metrics);
}

} // namespace

QSize BarLabelGlyph::sizeHint() const
{
    const QFontMetricsF metrics(letterFont());
    // Each letter is centred on its own in paintEvent, so the widest of the three sets the width.
    const double width = std::max({ metrics.horizontalAdvance('C'), metrics.horizontalAdvance('P'),
        metrics.horizontalAdvance('U') });
    // A pixel more for the round letters' overshoot below the baseline.
    const double height = glyphBlockHeight(metrics) + 1;
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) };
}

void BarLabelGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(letterFont());
    // The colour is asked for anew at each paint, so it can follow the segment's title. Without a
    // function the ink colour is used.
    painter.setPen(m_color ? m_color() : BarPalette::ink().color(BarPainting::appearance()));
    const QFontMetricsF metrics(letterFont());
    // Half the free height, then one capital's height down to the first baseline: a widget 23 high
    // with a block of 22 and capitals of 6 gives 6.5, rounded to 7. The start and the steps are
    // whole numbers, so all three baselines are too.
    double baseline = std::round((height() - glyphBlockHeight(metrics)) / 2 + metrics.capHeight());
    for (const QString &letter : { QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("U") }) {
        PaintedTexts::draw(
            painter, QPointF((width() - metrics.horizontalAdvance(letter)) / 2, baseline), letter);
        baseline += glyphStep(metrics);
    }
}

// Uses the real login entry as the source of the status. The other constructor takes any reader,
// and with it any status.
BarGeneralPage::BarGeneralPage(BarController &controller, const BarSettingsPageActions &actions, QWidget *parent)
    : BarGeneralPage(controller, systemLoginStatus, actions, parent)
{
}

// The reader is called during initialisation, so it must not be empty. Members are initialised in
// the order of their declaration, so the class must declare the reader before the status and the
// status before the fade. The fade starts at its final value, and the approval button is there or
// not from the start, without an animation.
BarGeneralPage::BarGeneralPage(BarController &controller, LoginStatusReader readLoginStatus,
    const BarSettingsPageActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_readLoginStatus(std::move(readLoginStatus))
    , m_actions(actions)
    , m_loginStatus(m_readLoginStatus())
    , m_approvalShown(asksForApproval(m_loginStatus) ? 1 : 0, [this] { approvalShownChanged(); })
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(makePreview());
    page->addSpacing(static_cast<int>(loginGroupTop));
    page->addWidget(makeLoginGroup());
    page->addWidget(new BarHeading(QStringLiteral("Appearance"), std::nullopt, false));
    page->addWidget(makeAppearanceGroup());
    page->addWidget(new BarFootnote(
        QStringLiteral("The small panels and Settings. The menu bar's items always follow the menu bar.")));
    page->addWidget(new BarHeading(QStringLiteral("Figures"), std::nullopt, false));
    page->addWidget(makeFigureGroup());
    page->addWidget(new BarFootnote(fromUTF8(platformText<"Only what's showing is read: a symbol on its own costs "
                                                           "nothing. Nothing is read while ",
        PlatformWords::yourComputer, " sleeps or the screen is locked.">)));
    page->addWidget(new BarHeading(QStringLiteral("Menu bar"), std::nullopt, false));
    page->addWidget(makeMenuBarGroup());
    page->addStretch(1);
    // The refresh methods use the widget pointers without checking them, so subscribing and the
    // first refresh must come after all the make methods.
    subscribe();
    refresh();
}

BarGeneralPage::~BarGeneralPage() = default;

BarGeneralPage::LoginStatus BarGeneralPage::systemLoginStatus()
{
    // A stale entry becomes notFound, for which loginDetail has its own text. This reader does not
    // give requiresApproval; that status can only come from a reader passed to the constructor.
    switch (BarLoginItem::entryState()) {
    case BarLoginItem::EntryState::absent: return LoginStatus::notRegistered;
    case BarLoginItem::EntryState::current: return LoginStatus::enabled;
    case BarLoginItem::EntryState::stale: return LoginStatus::notFound;
    }
    return LoginStatus::notRegistered;
}

bool BarGeneralPage::opensAtLogin(LoginStatus status)
{
    // An entry waiting for approval counts as on, so the switch does not fall back to off while
    // the approval is pending.
    return status == LoginStatus::enabled || status == LoginStatus::requiresApproval;
}

QString BarGeneralPage::loginDetail(LoginStatus status)
{
    // Approval and a missing program have their own texts. The last text serves both the enabled
    // and the unregistered status, so it has to read well with the switch on or off.
    if (asksForApproval(status))
        return fromUTF8(platformText<"Waiting for your approval in ", PlatformWords::startupPrograms, ".">);
    if (status == LoginStatus::notFound)
        return QStringLiteral("The startup entry names a program that is no longer there. Turn this on to start "
                              "this copy at login.");
    return QStringLiteral("Your modules come back to the menu bar when you log in.");
}

bool BarGeneralPage::asksForApproval(LoginStatus status)
{
    // The detail text, the fade's starting value and its target all use this test, so the words
    // and the button agree.
    return status == LoginStatus::requiresApproval;
}

std::vector<std::pair<BarSamplingRate, std::string>> BarGeneralPage::samplingOptions()
{
    return { { BarSamplingRate::fast, "Second" }, { BarSamplingRate::normal, "2 seconds" },
        { BarSamplingRate::relaxed, "5 seconds" } };
}

std::vector<std::pair<BarTemperatureUnit, std::string>> BarGeneralPage::temperatureOptions()
{
    return { { BarTemperatureUnit::celsius, "°C" }, { BarTemperatureUnit::fahrenheit, "°F" } };
}

std::vector<std::pair<bool, std::string>> BarGeneralPage::networkOptions()
{
    // The flag has the sense of the networkBits option: true is bits.
    return { { false, "Bytes" }, { true, "Bits" } };
}

std::vector<std::pair<BarWelcomeLook, std::string>> BarGeneralPage::lookOptions()
{
    return { { BarWelcomeLook::symbols, "Symbols" }, { BarWelcomeLook::labelled, "Labelled" } };
}

BarTemperatureUnit BarGeneralPage::shownTemperatureUnit(BarTemperatureUnit stored, std::string_view locale)
{
    // The segments offer only Celsius and Fahrenheit, so the stored value is resolved with the
    // locale before it is shown. The stored value itself does not change until the user picks a
    // segment.
    return BarFormat::resolvedTemperatureUnit(stored, locale);
}

QWidget *BarGeneralPage::makePreview()
{
    m_preview = new PreviewCard;
    auto *stack = new QVBoxLayout(m_preview);
    const int inset = static_cast<int>(previewInset);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(static_cast<int>(previewSpacing));
    // The strips differ only in the dark flag. Their items and clock come from refreshPreview,
    // which first runs at the end of the constructor.
    const auto strip = [](bool dark) {
        return new BarMenuBarStrip(
            { {}, dark, previewStripHeight, previewBarHeight, std::nullopt, emptyStripText });
    };
    m_lightStrip = strip(false);
    m_darkStrip = strip(true);
    stack->addWidget(m_lightStrip);
    stack->addWidget(m_darkStrip);
    return m_preview;
}

QWidget *BarGeneralPage::makeLoginGroup()
{
    m_loginSwitch = new BarSwitch(loginTitle,
        { [this] { return opensAtLogin(m_loginStatus); },
            [this](bool on) {
                // The switch shows m_loginStatus, not a state of its own. Reading the status again
                // after the change makes the switch show what really came of it, even if the entry
                // could not be changed.
                m_controller.setOpensAtLogin(on);
                refreshLoginStatus();
            } });
    m_approvalButton = new BarButton(QStringLiteral("Show Startup Entry…"), {}, [this] { openLoginItems(); });
    // The effect has to be in place before approvalShownChanged, which uses it without a check.
    // That call then sets the first opacity and hides the button if no approval is pending.
    m_approvalButton->setGraphicsEffect(new QGraphicsOpacityEffect);
    approvalShownChanged();
    m_loginRow = new BarRow(BarRow::Fields::titled(loginTitle, loginDetail(m_loginStatus)),
        trailingRow({ m_approvalButton, m_loginSwitch }, loginTrailingSpacing));
    auto *group = new BarGroup;
    group->addRow(m_loginRow);
    return group;
}

QWidget *BarGeneralPage::makeAppearanceGroup()
{
    // The closures below keep a reference to the registry, so it must outlive the page's controls.
    BarModuleRegistry &registry = m_controller.registry();
    m_appearanceChoice = new BarAppearanceChoice({ [&registry] { return registry.settings().appearance; },
        [&registry](BarAppearance appearance) {
            registry.update([appearance](BarSettings &settings) { settings.appearance = appearance; });
        } });
    auto *group = new BarGroup;
    group->addRow(m_appearanceChoice);
    return group;
}

QWidget *BarGeneralPage::makeFigureGroup()
{
    BarModuleRegistry &registry = m_controller.registry();
    m_samplingPopUp = BarPopUp::make<BarSamplingRate>({ [&registry] { return registry.settings().sampling; },
                                                          [&registry](BarSamplingRate rate) {
                                                              registry.update([rate](BarSettings &settings) {
                                                                  settings.sampling = rate;
                                                              });
                                                          } },
        samplingOptions(), QStringLiteral("Update figures every"));
    m_temperatureSegments = BarSegments::make<BarTemperatureUnit>(
        { [&registry] { return shownTemperatureUnit(registry.settings().temperatureUnit); },
            [&registry](BarTemperatureUnit unit) {
                registry.update([unit](BarSettings &settings) { settings.temperatureUnit = unit; });
            } },
        temperatureOptions(), QStringLiteral("Temperatures"));
    // This value is one of the registry's options, not of its settings, so it is changed through
    // updateOptions.
    m_networkSegments = BarSegments::make<bool>({ [&registry] { return registry.options().networkBits; },
                                                    [&registry](bool bits) {
                                                        registry.updateOptions(
                                                            [bits](BarOptions &options) { options.networkBits = bits; });
                                                    } },
        networkOptions(), QStringLiteral("Network speeds"));
    auto *group = new BarGroup;
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("Update figures every")), m_samplingPopUp));
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("Temperatures")), m_temperatureSegments));
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("Network speeds")), m_networkSegments));
    return group;
}

// The segments draw only symbols before a title, so the glyph is laid over the room they keep
// for the labelled segment's accessory.
QWidget *BarGeneralPage::makeLookSegments()
{
    BarModuleRegistry &registry = m_controller.registry();
    // The selected look is worked out from the settings and the modules' availability, not stored
    // as one value. This is why a change of availability also has to repaint the segments, which
    // refresh does.
    m_lookSegments = BarSegments::make<BarWelcomeLook>(
        { [&registry] { return welcomeLook(registry.settings(), registry.availability()); },
            [&registry](BarWelcomeLook look) {
                registry.update([look](BarSettings &settings) { applyWelcomeLook(settings, look); });
            } },
        lookOptions(), QStringLiteral("Item style"),
        [](std::size_t index) { return index == labelledSegment ? std::optional<std::string>("") : std::nullopt; });
    BarSegments *segments = m_lookSegments;
    // The glyph is a child of the segments widget and is deleted with it, so the pointer in its
    // closure stays valid for as long as the glyph can paint.
    auto *glyph = new BarLabelGlyph(
        [segments] {
            return segments->currentLayout().segments.at(labelledSegment).titleColor;
        },
        segments);
    const auto segment = segments->currentLayout().segments.at(labelledSegment);
    // The content is centred in the segment, so its left edge is half its width left of the
    // centre: a centre of 120 and a content width of 60 put the glyph at 90.
    const double left = segment.frame.center().x() - segments->contentWidth(labelledSegment) / 2;
    // The stack is a little taller than the segment's title; centred on it, it is not cut.
    const double glyphHeight = glyph->sizeHint().height();
    // toAlignedRect takes the smallest whole-pixel rectangle around this one, so rounding cannot
    // cut the glyph: a left edge of 90.4 and a width of 13 become 90 to 104.
    glyph->setGeometry(QRectF(left, std::round(segment.frame.center().y() - glyphHeight / 2),
        BarSegments::titlePoints, glyphHeight).toAlignedRect());
    return m_lookSegments;
}

QWidget *BarGeneralPage::makeMenuBarGroup()
{
    auto *group = new BarGroup;
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("Item style"),
                                 QStringLiteral("For every module. A module’s own page can change just its item.")),
        makeLookSegments()));
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("The welcome")),
        new BarButton(QStringLiteral("Show Again…"), {}, [this] { showWelcomeAgain(); })));
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("Quit Tarnwick Pennant"),
                                 QStringLiteral("Its items leave the menu bar until you open it again.")),
        new BarButton(QStringLiteral("Quit"), {}, [this] { quit(); })));
    return group;
}

void BarGeneralPage::subscribe()
{
    BarModuleRegistry &registry = m_controller.registry();
    // The callbacks hold this, so the page keeps the subscriptions itself and they must not
    // outlive it.
    m_subscriptions.insert(registry.subscribeToSettings([this](const BarSettings &) { refresh(); }));
    m_subscriptions.insert(registry.subscribeToAvailability([this](const BarModuleAvailability &) { refresh(); }));
    // A new snapshot changes the figures in the preview but no setting, so the controls are left
    // alone.
    m_subscriptions.insert(
        m_controller.sampler().snapshotPublisher().subscribe([this](const BarSnapshot &) { refreshPreview(); }));
    m_subscriptions.insert(m_controller.subscribeToChanges([this] { refreshLoginStatus(); }));
    // An approval given in the desktop's settings shows as soon as the user comes back.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // With the page as context object, Qt drops the connection when the page is destroyed.
        // Without a GUI application the cast gives null, and the page does without this signal.
        QObject::connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshLoginStatus();
            });
    }
}

void BarGeneralPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The entry may have changed while the page was hidden, so the status is read again whenever
    // the page is shown.
    refreshLoginStatus();
}

void BarGeneralPage::refreshLoginStatus()
{
    // Only this method reads the status again after construction. refreshLogin alone works from
    // the stored one, which is enough when just settings or availability have changed.
    m_loginStatus = m_readLoginStatus();
    refreshLogin();
}

void BarGeneralPage::refreshLogin()
{
    m_loginRow->setDetail(loginDetail(m_loginStatus));
    const double shown = asksForApproval(m_loginStatus) ? 1 : 0;
    // The button must be visible before the fade in starts, or nothing of it would be seen. Hiding
    // is left to approvalShownChanged, so that a fade out can run to its end.
    if (shown > 0)
        m_approvalButton->setVisible(true);
    m_approvalShown.animateTo(shown, BarPanelCurve::spring(TarnwickMotion::standard));
    // The switch takes its position from m_loginStatus through its closure, so a repaint is all it
    // needs.
    m_loginSwitch->update();
}

void BarGeneralPage::approvalShownChanged()
{
    const double shown = m_approvalShown.value();
    static_cast<QGraphicsOpacityEffect *>(m_approvalButton->graphicsEffect())->setOpacity(shown);
    // A value of 0 alone is not enough to hide the button: a fade in also begins at 0, and hiding
    // it then would undo the setVisible in refreshLogin. The animation must have ended as well.
    if (shown == 0 && !m_approvalShown.isRunning())
        m_approvalButton->setVisible(false);
}

void BarGeneralPage::refreshPreview()
{
    // One moment serves both the items and the clock, and both strips get the same values, so the
    // light and the dark preview cannot disagree.
    const Date now = Clock::system().now();
    const auto items = BarMenuBarStrip::items(m_controller.registry().shownModules(), m_controller.itemContext(now));
    const QString clock = BarMenuBarStrip::clockText(now);
    for (BarMenuBarStrip *strip : { m_lightStrip, m_darkStrip }) {
        strip->setItems(items);
        strip->setClock(clock);
    }
}

void BarGeneralPage::refresh()
{
    refreshPreview();
    refreshLogin();
    m_appearanceChoice->refresh();
    m_samplingPopUp->refresh();
    // The segments read their values through closures and only need a repaint.
    for (BarSegments *segments : { m_temperatureSegments, m_networkSegments, m_lookSegments })
        segments->update();
}

void BarGeneralPage::showWelcomeAgain()
{
    // The window closes before the welcome opens. The close action must leave this page alive
    // until the next line has read m_actions.
    BarSettingsPageActions::run(m_actions.closeSettingsWindow);
    BarSettingsPageActions::run(m_actions.showWelcome);
}

void BarGeneralPage::quit()
{
    BarSettingsPageActions::run(m_actions.quit);
}

void BarGeneralPage::openLoginItems()
{
    BarSettingsPageActions::run(m_actions.openLoginItems);
}

} // namespace tarnwick
