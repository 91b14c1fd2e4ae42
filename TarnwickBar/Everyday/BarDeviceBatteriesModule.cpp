#include <TarnwickBar/Everyday/BarDeviceBatteriesModule.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr double deviceLineHeight = 46;
constexpr double caseLineHeight = 26;
constexpr double caseIndent = 40;
constexpr double casePoints = 12.5;
constexpr double figureSpacing = 10;
constexpr double percentPoints = 13;
constexpr double percentWidth = 38;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };
std::optional<QString> optionalText(const std::optional<std::string> &value)
{
    return value ? std::optional(QString::fromStdString(*value)) : std::nullopt;
}

// The glyph, then the percent at the trailing edge of a fixed column.
QWidget *figureView(const BarDeviceBatteriesPanelModel::Figure &figure)
{
    auto *view = new QWidget;
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(figureSpacing));
    row->addWidget(
        new BarBatteryGlyph(static_cast<int>(figure.percent), figure.low), 0, Qt::AlignVCenter);
    auto *percent = new BarPanelText(QString::fromStdString(figure.text()),
        BarFont { percentPoints, QFont::Medium },
        figure.low ? BarPalette::warning() : BarPalette::ink());
    percent->setKeepsIdealWidth(true);
    auto *column = new QWidget;
    column->setFixedWidth(static_cast<int>(percentWidth));
    auto *columnRow = new QHBoxLayout(column);
    columnRow->setContentsMargins(0, 0, 0, 0);
    columnRow->addStretch(1);
    columnRow->addWidget(percent, 0, Qt::AlignVCenter);
    row->addWidget(column, 0, Qt::AlignVCenter);
    return view;
}

QWidget *caseLine(const BarDeviceBatteriesPanelModel::Figure &figure)
{
    auto *title = new BarPanelText(fromUTF8(BarDeviceBatteriesPanelModel::caseTitle),
        BarFont { casePoints, QFont::Normal }, BarPalette::secondaryInk());
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *line = new BarPanelLine(caseLineHeight, { title, figureView(figure) });
    line->setContentsMargins(static_cast<int>(caseIndent), 0, 0, 0);
    return line;
}

QWidget *deviceLine(const BarDeviceBatteriesPanelModel::Line &line)
{
    std::vector<QWidget *> content { new BarRowIcon(line.symbol, BarPalette::secondaryInk()),
        new BarRowText(QString::fromStdString(line.name), optionalText(line.caption),
            BarPalette::faintInk()) };
    if (line.figure)
        content.push_back(figureView(*line.figure));
    auto *made = new BarPanelLine(deviceLineHeight, std::move(content));
    made->setAccessibleName(QString::fromStdString(line.accessibilityLabel));
    return made;
}

} // namespace

BarDeviceBatteriesPanel::BarDeviceBatteriesPanel(
    std::shared_ptr<BarEveryday> everyday, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarDeviceBatteriesPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarDeviceBatteriesPanel(context.everyday);
}

void BarDeviceBatteriesPanel::reevaluate()
{
    using Model = BarDeviceBatteriesPanelModel;
    m_model = Model::make(m_everyday->state());
    std::vector<QWidget *> content { new BarPanelTitle(
        fromUTF8(Model::title), optionalText(m_model.detail)) };
    if (m_model.lines.empty())
        content.push_back(new BarPanelEmpty(BarModuleID::deviceBatteries, std::nullopt,
            QString::fromStdString(m_model.emptyStateTitle), fromUTF8(Model::emptyDetail)));
    else
        content.push_back(deviceLines());
    m_panel->setContent(std::move(content));
}

QWidget *BarDeviceBatteriesPanel::deviceLines() const
{
    std::vector<QWidget *> lines;
    for (const auto &line : m_model.lines) {
        lines.push_back(deviceLine(line));
        if (line.caseFigure)
            lines.push_back(caseLine(*line.caseFigure));
    }
    return new BarPanelModule(blockPadding, std::move(lines));
}

} // namespace tarnwick
