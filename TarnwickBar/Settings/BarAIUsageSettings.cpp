/*
 * Builds the AI usage page once and then replaces only two parts of it: the list of tools and the
 * row for the item's place in the menu bar. Each part has a holder whose layout is emptied and
 * refilled, so the headings, groups and fixed rows around them stay. A new usage snapshot rebuilds
 * the tools, and a settings change rebuilds the place row. The arrows in that row ask the registry
 * to move the item and change nothing on the page themselves.
 */
#include <TarnwickBar/Settings/BarAIUsageSettings.h>

#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

using Row = BarAIUsageToolRow;

// Qt takes whole numbers for widget sizes, margins and spacing, while the design's measures are
// doubles. Rounds to the nearest one, with halves away from zero: 2.5 gives 3 and 2.4 gives 2.
int whole(double points)
{
    return static_cast<int>(std::lround(points));
}

// The first letter of the tool's name on a rounded well.
class Badge : public QWidget
{
public:
    Badge(QString letter, double opacity) : m_letter(std::move(letter)), m_opacity(opacity)
    {
        setFixedSize(whole(Row::badgeSide), whole(Row::badgeSide));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto appearance = BarPainting::appearance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before any drawing, so the well, its outline and the letter are all faded by the
        // same amount.
        painter.setOpacity(m_opacity);
        const QRectF frame(rect());
        BarPainting::fillShape(painter, BarPainting::roundedRect(frame, Row::badgeRadius),
            BarPalette::chipWell().color(appearance));
        BarPainting::strokeInside(painter, frame, Row::badgeRadius, BarPalette::hairline().color(appearance),
            BarRowLine::thickness);
        painter.setFont(BarPainting::systemFont(Row::badgePoints, QFont::Bold));
        painter.setPen(BarPalette::softInk().color(appearance));
        PaintedTexts::draw(painter, frame, Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
    double m_opacity;
};

// The capsule track of the limit used, with its fill from the leading edge.
class UsageBar : public QWidget
{
public:
    UsageBar(double fill, bool nearlyGone) : m_fill(fill), m_nearlyGone(nearlyGone)
    {
        setFixedSize(whole(BarAIUsageSettingsModel::barWidth), whole(Row::barHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto appearance = BarPainting::appearance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the height as the radius makes both ends full half circles: a bar 6 high gets a
        // radius of 3.
        const double radius = height() / 2.0;
        BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(rect()), radius),
            BarPalette::chipWell().color(appearance));
        const auto &fill = m_nearlyGone ? BarPalette::orange() : BarPalette::accent();
        // The fill is a width in the widget's own coordinates, not a share of 1: a value of 30
        // colours the track from 0 to 30. What reaches past the track's fixed width is cut off at
        // the widget's edge.
        BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(0, 0, m_fill, height()), radius),
            fill.color(appearance));
    }

private:
    double m_fill;
    bool m_nearlyGone;
};

// Stacks the name over the caption in a widget without a parent; the layout it is added to gives
// it one.
QWidget *words(const BarAIUsageSettingsModel::ToolRow &row)
{
    auto *words = new QWidget;
    auto *layout = new QVBoxLayout(words);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(whole(Row::wordsSpacing));
    layout->addWidget(new BarTextLabel(fromUTF8(row.name), BarPainting::systemFont(Row::namePoints), BarPalette::ink()));
    layout->addWidget(new BarTextLabel(
        fromUTF8(row.caption), BarPainting::systemFont(Row::captionPoints), BarPalette::quietInk()));
    if (!row.hasRow) {
        // One effect on the holder fades both labels together. The badge gets the same opacity
        // through its painter instead, and the figure is not faded.
        auto *fade = new QGraphicsOpacityEffect(words);
        fade->setOpacity(BarAIUsageSettingsModel::unusedOpacity);
        words->setGraphicsEffect(fade);
    }
    return words;
}

// The stretch pushes the text to the right edge, and the minimum width of 92 keeps the bars beside
// it in line from row to row while the figures differ in length. A longer text makes its own frame
// wider.
QWidget *figure(const std::string &text)
{
    auto *frame = new QWidget;
    frame->setMinimumWidth(whole(Row::figureMinWidth));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new BarTextLabel(fromUTF8(text), BarPainting::systemFont(Row::figurePoints), BarPalette::quietInk()));
    return frame;
}

QWidget *statement(std::string_view text)
{
    return new BarTextLabel(fromUTF8(text), BarPainting::systemFont(BarAIUsageSettings::statementPoints),
        BarPalette::quietInk());
}

// The old rows go later: the click that caused the rebuild may still be running in one of them.
void clear(QVBoxLayout *layout)
{
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // It returns null once the layout is empty, which ends the loop.
    while (auto *item = layout->takeAt(0)) {
        if (auto *widget = item->widget()) {
            // Deletion waits for the event loop, so without this the old row would stay visible
            // beside the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Keeps the registry's order, from which the place model works out where the item stands.
std::vector<BarModuleID> shownIds(const BarModuleRegistry &registry)
{
    std::vector<BarModuleID> ids;
    for (const auto &config : registry.shownModules())
        ids.push_back(config.id);
    return ids;
}

// Installs the layout on the holder at once, so a holder can be passed here only once: a QWidget
// keeps its first layout.
QVBoxLayout *column(QWidget *holder)
{
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// Lays out badge, words, bar and figure from left to right. Only the words have a stretch factor,
// so they take up the spare width and push the rest to the right.
BarAIUsageToolRow::BarAIUsageToolRow(BarAIUsageSettingsModel::ToolRow row, QWidget *parent)
    : QWidget(parent), m_row(std::move(row))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, whole(verticalPadding), 0, whole(verticalPadding));
    layout->setSpacing(whole(spacing));
    layout->addWidget(new Badge(fromUTF8(m_row.badge), m_row.hasRow ? 1 : BarAIUsageSettingsModel::unusedOpacity),
        0, Qt::AlignVCenter);
    layout->addWidget(words(m_row), 1, Qt::AlignVCenter);
    // A tool can have a row but no fill, so both are tested before the value is read. Without a
    // bar the words get its room.
    if (m_row.hasRow && m_row.fill)
        layout->addWidget(new UsageBar(*m_row.fill, m_row.nearlyGone), 0, Qt::AlignVCenter);
    layout->addWidget(figure(m_row.figure), 0, Qt::AlignVCenter);
    setMinimumHeight(whole(minHeight));
    KitAccessibility::combine(this);
    // One label stands for the whole row, in the order name, caption, figure, since the bar is
    // only painted and has no text of its own.
    KitAccessibility::setLabel(this, fromUTF8(m_row.name + ", " + m_row.caption + ", " + m_row.figure));
    BarRowLine::apply(this);
}

BarAIUsageSettings::BarAIUsageSettings(BarController &controller, QWidget *parent)
    : BarAIUsageSettings(controller, Clock::system(), parent)
{
}

// The clock is kept by reference and must outlive the page. The feed's cast gives null when the
// controller has no feed of this type, and the page then works without one.
BarAIUsageSettings::BarAIUsageSettings(BarController &controller, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_registry(controller.sharedRegistry())
    , m_feed(std::dynamic_pointer_cast<BarAIUsageFeed>(controller.feeds().aiUsage))
    , m_clock(clock)
{
    // The holders outlive each rebuild; only the rows inside their layouts are replaced.
    auto *tools = new QWidget;
    m_toolsLayout = column(tools);
    auto *place = new QWidget;
    m_placeLayout = column(place);

    auto *layout = column(this);
    layout->addWidget(new BarHeading(fromUTF8(BarAIUsageSettingsModel::toolsHeading), std::nullopt, false));
    auto *toolsGroup = new BarGroup(BarGroup::pagePadding);
    toolsGroup->addRow(tools);
    layout->addWidget(toolsGroup);
    layout->addWidget(new BarHeading(fromUTF8(BarAIUsageSettingsModel::barHeading), std::nullopt, false));
    auto *barGroup = new BarGroup(BarGroup::pagePadding);
    barGroup->addRow(new BarRow(
        BarRow::Fields::titled(fromUTF8(BarAIUsageSettingsModel::followsTitle)), statement(BarAIUsageSettingsModel::followsValue)));
    barGroup->addRow(place);
    barGroup->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("When clicked")),
        statement(BarModulePlaceModel::describeClick(BarModuleID::aiUsage))));
    layout->addWidget(barGroup);
    layout->addWidget(new BarFootnote(fromUTF8(BarAIUsageSettingsModel::note)));

    m_subscriptions.insert(m_registry->subscribeToSettings([this](const BarSettings &) { rebuildPlace(); }));
    // Without a feed nothing ever calls rebuildTools again, so the tool list stays as the first
    // pass leaves it.
    if (m_feed)
        m_subscriptions.insert(m_feed->subscribeToSnapshot([this](const AIUsageSnapshot &) { rebuildTools(); }));
    // Both first passes need the two layouts made above, and they fill the page without waiting
    // for a signal.
    rebuildTools();
    rebuildPlace();
}

void BarAIUsageSettings::rebuildTools()
{
    // A missing feed is shown as an empty snapshot, so the model alone decides which body the page
    // gets.
    m_model = BarAIUsageSettingsModel::make(m_feed ? m_feed->snapshot() : AIUsageSnapshot {}, m_clock.now());
    clear(m_toolsLayout);
    // The old rows are about to be deleted, so the pointers the accessors hand out are dropped
    // along with them.
    m_toolRows.clear();
    m_statusRow = nullptr;
    switch (m_model.body) {
    case BarAIUsageSettingsModel::Body::looking:
        m_statusRow = new BarRow(BarRow::Fields::titled(fromUTF8(BarAIUsageSettingsModel::lookingTitle)), nullptr);
        break;
    case BarAIUsageSettingsModel::Body::noTools:
        m_statusRow = new BarRow(BarRow::Fields::titled(fromUTF8(BarAIUsageSettingsModel::noneTitle),
                                     fromUTF8(BarAIUsageSettingsModel::noneDetail)),
            nullptr);
        break;
    case BarAIUsageSettingsModel::Body::tools:
        for (const auto &tool : m_model.tools) {
            auto *row = new BarAIUsageToolRow(tool);
            m_toolRows.push_back(row);
            m_toolsLayout->addWidget(row);
        }
        // Leaves before the shared line below, which would otherwise add a null status row. The
        // other two bodies show exactly one status row and no tools.
        return;
    }
    m_toolsLayout->addWidget(m_statusRow);
}

void BarAIUsageSettings::rebuildPlace()
{
    constexpr auto id = BarModuleID::aiUsage;
    // The model gives a place row only in some states. When it gives none, the old row is already
    // gone and the row and arrow pointers stay null.
    const auto place = BarModulePlaceModel::make(id, false, m_registry->config(id).isOn, shownIds(*m_registry)).placeRow;
    clear(m_placeLayout);
    m_placeRow = nullptr;
    m_left = m_right = nullptr;
    if (!place)
        return;
    auto *arrows = new QWidget;
    auto *arrowsLayout = new QHBoxLayout(arrows);
    arrowsLayout->setContentsMargins(0, 0, 0, 0);
    arrowsLayout->setSpacing(whole(arrowSpacing));
    // The arrows hold the registry weakly: they do not keep it alive, and a click after it has
    // gone does nothing.
    const std::weak_ptr<BarModuleRegistry> registry = m_registry;
    // Makes the click handler for one arrow: -1 moves the item one place to the left and 1 one
    // place to the right. The module id is a constant, so the inner function needs no capture for
    // it.
    const auto move = [registry](int by) {
        return [registry, by] {
            if (const auto owner = registry.lock())
                owner->move(id, by);
        };
    };
    m_left = new BarArrowButton("chevron.left", fromUTF8(place->leftHelp), move(-1));
    m_right = new BarArrowButton("chevron.right", fromUTF8(place->rightHelp), move(1));
    // The ends of the bar are the model's decision; a disabled arrow takes no clicks, so no move
    // is asked for there.
    m_left->setEnabled(place->leftEnabled);
    m_right->setEnabled(place->rightEnabled);
    arrowsLayout->addWidget(m_left);
    arrowsLayout->addWidget(m_right);
    m_placeRow = new BarRow(
        BarRow::Fields::titled(QStringLiteral("Place in the menu bar"), fromUTF8(place->detail)), arrows);
    m_placeLayout->addWidget(m_placeRow);
}

} // namespace tarnwick
