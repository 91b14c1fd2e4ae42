/*
 * Fills the world clocks panel from a model that is made again on each pass: a title, then either
 * an empty state with a button to the settings or one line for each city. The constructor places
 * the inner panel, subscribes to the family's minute tick and runs the first pass itself, so the
 * panel has content before any tick. The static factory supplies the shared family, the city ids
 * and the settings action.
 */
#include <TarnwickBar/Panels/BarWorldClocksPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/WorldCity.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double timeSize = 15;
constexpr double buttonHeight = 28;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };
} // namespace

BarClocksPanel::BarClocksPanel(std::shared_ptr<BarFamily> family,
    std::function<std::vector<std::string>()> cityIDs, std::function<void()> openSettings,
    QWidget *parent)
    : BarModulePanelView(parent)
    , m_family(std::move(family))
    , m_cityIDs(std::move(cityIDs))
    , m_openSettings(std::move(openSettings))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    m_subscriptions.insert(
        m_family->subscribeToMinuteTicked([this](const Date &) { reevaluate(); }));
    reevaluate();
}

BarModulePanelView *BarClocksPanel::make(const BarPanelContext &context)
{
    // The settings callback keeps a reference to these actions, so they must outlive the panel.
    // The registry is captured by copy instead.
    const BarPanelActions &actions = context.actions;
    return new BarClocksPanel(BarFamily::shared(),
        [registry = context.owners.registry] { return registry->options().cityIDs; },
        [&actions] { actions.openClocksSettings(); });
}

void BarClocksPanel::reevaluate()
{
    // The ids are asked for on each pass, so a changed list of cities shows at the next one
    // without a new subscription here.
    m_model = BarClocksPanelModel::make(m_cityIDs(), Clock::system().now());
    std::vector<QWidget *> content;
    content.push_back(new BarPanelTitle(fromUTF8(BarClocksPanelModel::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt));
    // With no cities the pass ends inside this branch, and no block of rows is made.
    if (m_model.isEmpty()) {
        auto *add = new BarPanelButton(fromUTF8(BarClocksPanelModel::addCities),
            BarPanelButtonStyle { true, buttonHeight, false }, m_openSettings);
        content.push_back(new BarPanelEmpty(BarModuleID::clocks, std::nullopt,
            fromUTF8(BarClocksPanelModel::emptyTitle), fromUTF8(BarClocksPanelModel::emptyDetail), add));
        m_panel->setContent(std::move(content));
        return;
    }
    std::vector<QWidget *> rows;
    for (const auto &row : m_model.rows) {
        auto *line = new BarPanelLine(rowHeight,
            { new BarRowIcon(row.symbol, BarPalette::secondaryInk()),
                new BarRowText(QString::fromStdString(row.name),
                    QString::fromStdString(row.caption)),
                new BarRowFigure(QString::fromStdString(row.time), BarPalette::ink(), timeSize) });
        // The line is read out as one text in the order name, caption, time, with a comma and a
        // space between them.
        line->setAccessibleName(QString::fromStdString(row.name + ", " + row.caption + ", " + row.time));
        KitAccessibility::combine(line);
        rows.push_back(line);
    }
    content.push_back(new BarPanelModule(blockPadding, std::move(rows)));
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
