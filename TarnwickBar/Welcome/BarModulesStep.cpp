/*
 * Lets the user pick modules, with a live preview of the menu bar above the tiles. build() makes
 * the widgets once; refresh() then pushes the current state into those same widgets whenever the
 * flow, the tab, its direction, the last added module or the desktop picture changes. The click
 * handlers only call the welcome, and the page follows through its subscriptions. Anything new
 * that shows state therefore has to be set in both build() and refresh(). Both end by putting the
 * Tab order right.
 */
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Welcome/BarDesktopPicture.h>
#include <TarnwickBar/Settings/BarLookSwitch.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBar/Welcome/BarStarterChips.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuBar.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace tarnwick {

namespace {

// A short paragraph centred line by line, cross-fading to a new text.
class PrivacyLine : public QWidget
{
public:
    // The transition calls back while it runs, and each call repaints the line.
    explicit PrivacyLine(QWidget *parent) : QWidget(parent), m_transition([this] { update(); })
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    const QString &text() const { return m_text; }

    void setText(const QString &text)
    {
        // refresh() passes the text on every pick, mostly unchanged; without this return each pick
        // would start the fade again.
        if (text == m_text)
            return;
        const QString previous = m_text;
        m_text = text;
        KitAccessibility::setShownText(this, text);
        // The first text has nothing to fade from and simply appears.
        if (!previous.isEmpty())
            m_transition.begin(previous, BarTextTransition::Kind::crossFade);
        // The new text may wrap to another number of lines, so the layout has to ask for the
        // height again.
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }

    // Measures with the wrapping that paintEvent() uses, in a box tall enough for a short
    // paragraph. A fraction of a pixel is rounded up so the last line is not cut.
    int heightForWidth(int width) const override
    {
        const QRectF bounds = QFontMetricsF(font()).boundingRect(QRectF(0, 0, width, 1000),
            Qt::AlignHCenter | Qt::TextWordWrap, m_text);
        return static_cast<int>(std::ceil(bounds.height()));
    }

    // Before the first layout the widget may be very narrow, and wrapping there would ask for far
    // too much height; 200 is the least width assumed.
    QSize sizeHint() const override { return { 200, heightForWidth(std::max(width(), 200)) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(BarPalette::quietInk().color(BarPainting::appearance()));
        // The transition supplies the text to draw and its vertical offset, so the old and the new
        // text go through the same drawing code.
        m_transition.paint(painter, height(), m_text, [this](QPainter &target, const QString &text, double offsetY) {
            PaintedTexts::draw(target, QRectF(rect()).translated(0, offsetY), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                text);
        });
    }

private:
    QString m_text;
    BarTextTransition m_transition;
};

// "3 picked": the number semibold in the primary ink, the word regular in the quiet ink; a new
// number rolls into place.
class PickedCount : public QWidget
{
public:
    explicit PickedCount(QWidget *parent) : QWidget(parent), m_transition([this] { update(); })
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    std::size_t count() const { return m_count; }

    // m_shown tells the first call from later ones. A first count of 0 equals the initial m_count
    // but still has to be laid out, and no first count rolls in from a number that was never on
    // screen.
    void setCount(std::size_t count)
    {
        KitAccessibility::setTrait(this, AccessibleTrait::text);
        KitAccessibility::setLabel(this, BarModulesStep::countAccessibilityLabel(count));
        if (count == m_count && m_shown)
            return;
        // Has to run before m_count changes, as it needs the old number: from 3 to 4 it is given
        // "3".
        if (m_shown)
            m_transition.begin(number(m_count), BarTextTransition::Kind::roll);
        m_count = count;
        m_shown = true;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The two parts are measured in their own fonts, as they are painted. One more pixel is
        // added below as slack.
        const double width = QFontMetricsF(numberFont()).horizontalAdvance(number(m_count))
            + QFontMetricsF(wordFont()).horizontalAdvance(word());
        return { static_cast<int>(std::ceil(width)) + 1,
            static_cast<int>(std::ceil(QFontMetricsF(wordFont()).height())) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The number and its word are one English phrase, laid in its own reading order whatever
        // the layout's direction.
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setClipRect(rect());
        const auto appearance = BarPainting::appearance();
        // The word is placed after the new number from the start: on the way from 9 to 10 it
        // already leaves room for two digits.
        const double numberWidth = QFontMetricsF(numberFont()).horizontalAdvance(number(m_count));
        painter.setFont(numberFont());
        painter.setPen(BarPalette::ink().color(appearance));
        m_transition.paint(painter, height(), number(m_count), [this](QPainter &target, const QString &text, double y) {
            PaintedTexts::draw(target, QRectF(rect()).translated(0, y), Qt::AlignLeft | Qt::AlignVCenter, text);
        });
        painter.setFont(wordFont());
        painter.setPen(BarPalette::quietInk().color(appearance));
        PaintedTexts::draw(painter, QRectF(numberWidth, 0, width() - numberWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
            word());
    }

private:
    // The cast settles which overload of QString::number is used, whatever type std::size_t is on
    // the platform.
    static QString number(std::size_t count) { return QString::number(static_cast<qulonglong>(count)); }
    // The leading space belongs to the word, so the gap is measured and painted in the regular
    // font.
    static QString word() { return QStringLiteral(" picked"); }
    static QFont numberFont() { return BarPainting::systemFont(BarModulesStep::countPoints, QFont::DemiBold); }
    static QFont wordFont() { return BarPainting::systemFont(BarModulesStep::countPoints); }

    std::size_t m_count = 0;
    bool m_shown = false;
    BarTextTransition m_transition;
};

// Absolute spacing adds a fixed number of pixels to each letter, not a share of its width.
QFont titleFont()
{
    QFont font = BarPainting::systemFont(BarModulesStep::titlePoints, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, BarModulesStep::titleTracking);
    return font;
}

// A row of the page's column: the column's side padding (the grid reaches 6 beyond it) and
// the space above.
QWidget *padded(QWidget *content, double top, double sides)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    const int side = static_cast<int>(sides);
    // The bottom margin is 0 and the page's column has no spacing, so the gap between two rows is
    // exactly the lower row's top.
    layout->setContentsMargins(side, static_cast<int>(top), side, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

// A null pointer in the list stands for a stretch: { heading, nullptr, switch } pushes the switch
// to the far end.
QWidget *row(std::initializer_list<QWidget *> widgets, double spacing)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(spacing));
    for (QWidget *widget : widgets) {
        if (widget)
            layout->addWidget(widget, 0, Qt::AlignVCenter);
        else
            layout->addStretch(1);
    }
    return holder;
}

} // namespace

BarModulesStep::BarModulesStep(BarWelcome &welcome, std::function<QImage()> picture, const Clock &clock,
    QWidget *parent)
    : QWidget(parent), m_welcome(welcome), m_picture(std::move(picture)), m_clock(clock)
{
    // Has to come before the subscriptions, because refresh() uses the widgets made here without
    // checking for null.
    build();
    // All of these lead to the same refresh(). An action that changes several values may run it
    // several times, but each run reads the current values, so the last one leaves the page right.
    m_subscriptions.insert(welcome.flow().subscribe([this](const BarWelcomeFlow &) { refresh(); }));
    m_subscriptions.insert(welcome.tab().subscribe([this](const BarModuleGroup &) { refresh(); }));
    m_subscriptions.insert(welcome.tabForward().subscribe([this](const bool &) { refresh(); }));
    m_subscriptions.insert(welcome.lastAdded().subscribe([this](const std::optional<BarModuleID> &) { refresh(); }));
}

// Takes the backdrop from the desktop picture, or a null image while there is none. The getter
// holds the desktop by reference and is called on each refresh, so the desktop has to outlive the
// step.
BarModulesStep::BarModulesStep(BarWelcome &welcome, BarDesktopPicture &desktop, QWidget *parent)
    : BarModulesStep(welcome, [&desktop] { return desktop.picture().value().value_or(QImage()); }, Clock::system(),
          parent)
{
    // Added once the other constructor has built the page, so a picture that arrives later finds
    // its preview.
    m_subscriptions.insert(desktop.picture().subscribe([this](const std::optional<QImage> &) { refresh(); }));
}

BarModulesStep::~BarModulesStep() = default;

QString BarModulesStep::title()
{
    return QStringLiteral("Pick your modules");
}

QString BarModulesStep::leadText()
{
    return QStringLiteral("Start from a set, then click a tile to add it or take it away. You can change all of it "
                          "later in Settings.");
}

// Each group in display order gets an entry, also when its count is 0, so the tabs need no case
// for a missing one.
BarModulesStep::Counts BarModulesStep::counts(const BarWelcomeFlow &flow)
{
    Counts counts;
    for (const auto group : groupDisplayOrder)
        counts[group] = flow.pickedCount(group);
    return counts;
}

QString BarModulesStep::privacyText(BarModuleGroup group)
{
    // There is no default case, which lets the compiler warn when a group is added without a text.
    // Such a group would get the empty string below.
    switch (group) {
    case BarModuleGroup::system:
        return fromUTF8(platformText<PlatformWords::yourComputerAtStart, "’s figures are read from ",
            PlatformWords::theSystem, " only while their item shows, kept in memory and never written down.">);
    case BarModuleGroup::developer:
        return fromUTF8(platformText<"Read on ", PlatformWords::yourComputer,
            ": AI tools’ usage files, your repositories, what’s running. Nothing goes online.">);
    case BarModuleGroup::family:
        return fromUTF8(platformText<"Timers and Keep Awake are shared with Orrery and Jetty. Weather sends only ",
            PlatformWords::placeSent, " to ", PlatformWords::weatherService, ".">);
    case BarModuleGroup::everyday:
        return QStringLiteral("Notes, to-dos, countdowns and the Shelf are shared with your other Tarnwick apps.");
    }
    return {};
}

// Puts in one string what PickedCount paints in two parts. shownCountText() reports this one, so a
// change of wording there has to be made here too.
QString BarModulesStep::countText(std::size_t count)
{
    return QString::number(static_cast<qulonglong>(count)) + QStringLiteral(" picked");
}

// Heard without the page around it, "3 picked" would not say what was picked, so the label names
// the modules.
QString BarModulesStep::countAccessibilityLabel(std::size_t count)
{
    return QString::number(static_cast<qulonglong>(count)) + QStringLiteral(" modules picked");
}

void BarModulesStep::refresh()
{
    const auto &flow = m_welcome.flow().value();
    const auto group = m_welcome.tab().value();
    // Made once and handed to both the preview and the grid, so the two show the same moment.
    const auto context = m_welcome.previewContext(m_clock.now());
    m_lookSwitch->refresh(flow.look);
    // Follows the switch's own refresh, since it copies the segments' selected state to the screen
    // reader.
    describeLookSwitch();
    m_preview->setFields({ flow.resultConfigs(), m_welcome.lastAdded().value(), context, m_picture() });
    const auto chosen = flow.starter();
    // The number on a chip is the size of its set under the current availability, not how many of
    // its modules are picked. All chips are compared with one value, so at most one is lit.
    for (auto *chip : m_chips)
        chip->refresh(modules(chip->starter(), flow.availability).size(), chosen == chip->starter());
    m_tabs->refresh(group, counts(flow));
    m_grid->setFields({ group, m_welcome.tabForward().value(), context, flow });
    // build() stores exactly these two types in m_privacy and m_count, and the casts depend on it.
    static_cast<PrivacyLine *>(m_privacy)->setText(privacyText(group));
    static_cast<PickedCount *>(m_count)->setCount(flow.picked.size());
    // With nothing picked there is no going on: removing the last module greys the button out, and
    // picking one enables it again.
    m_continue->setEnabled(!flow.picked.empty());
    // Has to follow the grid's update, which may have replaced the tiles.
    orderTabStops();
}

void BarModulesStep::describeLookSwitch()
{
    // One group holding its two segments; the chosen one reads as selected, and the stacked
    // letters of the labelled segment are its picture, not text to read.
    KitAccessibility::setTrait(m_lookSwitch, AccessibleTrait::group);
    // The selection moves with each choice, so the state is written for both segments and not just
    // for the chosen one.
    for (auto *segment : m_lookSwitch->segments()) {
        KitAccessibility::setSelected(segment, segment->isSelected());
        for (auto *glyph : segment->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            KitAccessibility::hide(glyph);
    }
}

void BarModulesStep::orderTabStops()
{
    // Rebuilt tiles join the window's Tab chain at its end: Tab keeps to the reading order.
    std::vector<QWidget *> stops;
    for (auto *segment : m_lookSwitch->segments())
        stops.push_back(segment);
    for (auto *chip : m_chips)
        stops.push_back(chip);
    for (auto *tab : m_tabs->tabs())
        stops.push_back(tab);
    for (auto *tile : m_grid->tiles())
        stops.push_back(tile);
    stops.push_back(m_back);
    stops.push_back(m_continue);
    // Each call places one widget right after the one before it, so the whole list is linked pair
    // by pair. Back and Continue are always in it, so there is at least one pair.
    for (std::size_t index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}

QString BarModulesStep::shownPrivacyText() const
{
    return static_cast<PrivacyLine *>(m_privacy)->text();
}

// Reads the number back from the widget, not from the flow, so it tells what is really on the
// page.
QString BarModulesStep::shownCountText() const
{
    return countText(static_cast<PickedCount *>(m_count)->count());
}

void BarModulesStep::build()
{
    const auto &flow = m_welcome.flow().value();
    const auto group = m_welcome.tab().value();
    const auto context = m_welcome.previewContext(m_clock.now());
    // The closures below capture the welcome through this reference and stay valid after build()
    // returns.
    BarWelcome &welcome = m_welcome;

    auto *heading = new BarTextLabel(title(), titleFont(), BarPalette::ink());
    KitAccessibility::setTrait(heading, AccessibleTrait::header);
    m_lookSwitch = new BarWelcomeLookSwitch(flow.look, [&welcome](BarWelcomeLook look) { welcome.chooseLook(look); });
    auto *header = row({ heading, nullptr, m_lookSwitch }, headerSpacing);

    auto *lead = new BarTextLabel(leadText(), BarPainting::systemFont(leadPoints), BarPalette::quietInk(),
        BarTextLabel::Lines::wrapping);
    lead->setLineSpacing(leadLineSpacing);

    m_preview = new BarWelcomeModulesBar({ flow.resultConfigs(), welcome.lastAdded().value(), context, m_picture() });

    auto *startFrom = new BarTextLabel(QStringLiteral("Start from"), BarPainting::systemFont(startFromPoints),
        BarPalette::quietInk());
    startFrom->setContentsMargins(0, 0, static_cast<int>(startFromTrailing), 0);
    // The fixed width keeps the label from being stretched or squeezed; the stretch after the
    // chips takes the spare room.
    startFrom->setFixedWidth(startFrom->sizeHint().width() + static_cast<int>(startFromTrailing));
    auto *starters = new QWidget;
    auto *startersRow = new QHBoxLayout(starters);
    startersRow->setContentsMargins(0, 0, 0, 0);
    startersRow->setSpacing(static_cast<int>(starterSpacing));
    startersRow->addWidget(startFrom, 0, Qt::AlignVCenter);
    const auto chosen = flow.starter();
    // This order is also the order of the chips on the page and in the Tab chain.
    for (const auto starter : { BarWelcomeStarter::essentials, BarWelcomeStarter::developer,
             BarWelcomeStarter::everyday }) {
        // The handler copies the starter, because the loop variable is gone by the time of a
        // click.
        auto *chip = new BarStarterChip(starter, modules(starter, flow.availability).size(), chosen == starter,
            [&welcome, starter] { welcome.chooseStarter(starter); });
        m_chips.append(chip);
        startersRow->addWidget(chip, 0, Qt::AlignVCenter);
    }
    startersRow->addStretch(1);

    m_tabs = new BarWelcomeTabs(group, counts(flow), [&welcome](BarModuleGroup chosenGroup) {
        welcome.selectTab(chosenGroup);
    });
    m_grid = new BarWelcomeGrid({ group, welcome.tabForward().value(), context, flow },
        [&welcome](BarModuleID id) { welcome.toggle(id); });

    auto *privacy = new PrivacyLine(this);
    privacy->setFont(BarPainting::systemFont(privacyPoints));
    privacy->setText(privacyText(group));
    m_privacy = privacy;

    auto *count = new PickedCount(this);
    // As the first call it shows the number without a roll; later calls from refresh() animate.
    count->setCount(flow.picked.size());
    m_count = count;
    m_back = new BarWelcomeButton(QStringLiteral("Back"), BarWelcomeButton::Kind::ghost, true,
        [&welcome] { welcome.back(); });
    m_continue = new BarWelcomeButton(QStringLiteral("Continue"), BarWelcomeButton::Kind::primary,
        !flow.picked.empty(), [&welcome] { welcome.next(); });
    // The stretch keeps Back at one end and puts the count beside Continue at the other.
    auto *footer = row({ m_back, nullptr, m_count, m_continue }, footerSpacing);

    // The grid reaches 6 beyond the column on both sides; its own padding keeps the tiles in it.
    const double gridReach = BarWelcomeGrid::sidePadding;
    auto *column = new QVBoxLayout(this);
    // Were sidePadding 30 and the reach 6, the margin would be 24: rows padded by 6 start at 30,
    // while the grid starts at 24 and its tiles again at 30.
    column->setContentsMargins(static_cast<int>(sidePadding - gridReach), static_cast<int>(topPadding),
        static_cast<int>(sidePadding - gridReach), static_cast<int>(bottomPadding));
    column->setSpacing(0);
    column->addWidget(padded(header, 0, gridReach));
    column->addWidget(padded(lead, leadTop, gridReach));
    column->addWidget(padded(m_preview, previewTop, gridReach));
    column->addWidget(padded(starters, startersTop, gridReach));
    column->addWidget(padded(m_tabs, tabsTop, gridReach));
    // The only row with a stretch factor, so spare height goes to the tiles and the other rows
    // keep their natural height.
    column->addWidget(padded(m_grid, gridTop, 0), 1);
    column->addWidget(padded(privacy, privacyTop, gridReach));
    column->addWidget(padded(footer, footerTop, gridReach));
    describeLookSwitch();
    // Comes last: setTabOrder() needs both widgets in the same window, and the buttons, chips and
    // tiles join this one only when the column takes in their rows.
    orderTabStops();
}

} // namespace tarnwick
