/*
 * Draws the batteries of connected devices from a model made of the hub's state. reevaluate()
 * compares the next model with the shown one and takes one of three paths: nothing when they are
 * equal, showCharges() when the same widgets can carry the new values, rebuild() otherwise. While
 * building, deviceLines() records in m_lineViews the widgets a later charge will touch, and
 * showCharges() finds them again by index. The two must therefore agree on the order of the
 * model's lines.
 */
#include <TarnwickBar/Everyday/BarDeviceBatteriesModule.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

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
// Keeps absence apart from emptiness: no value stays no value, while an empty string becomes an
// empty QString.
std::optional<QString> optionalText(const std::optional<std::string> &value)
{
    return value ? std::optional(QString::fromStdString(*value)) : std::nullopt;
}

const BarColor &percentColor(const BarDeviceBatteriesPanelModel::Figure &figure)
{
    return figure.low ? BarPalette::warning() : BarPalette::ink();
}

// The same devices in the same order, each with the same batteries, whatever their charge.
bool sameStructure(
    const BarDeviceBatteriesPanelModel &shown, const BarDeviceBatteriesPanelModel &next)
{
    using Line = BarDeviceBatteriesPanelModel::Line;
    // Figures are compared by presence alone, because presence decides which widgets exist. A
    // charge going from 80 to 79 keeps the structure; a case figure that appears or goes does not.
    // Caption and accessibility label are left out because showCharges() writes them; a new field
    // it doesn't write must be compared here.
    const auto sameDevice = [](const Line &one, const Line &other) {
        return one.id == other.id && one.name == other.name && one.symbol == other.symbol
            && one.figure.has_value() == other.figure.has_value()
            && one.caseFigure.has_value() == other.caseFigure.has_value();
    };
    // Title detail and empty-state title count as structure, since only rebuild() writes them.
    // Lists of different length compare unequal, which keeps the indexes of m_lineViews matched to
    // the model.
    return shown.detail == next.detail && shown.emptyStateTitle == next.emptyStateTitle
        && std::ranges::equal(shown.lines, next.lines, sameDevice);
}

} // namespace

// Const although the widgets change, as only the pointers belong to the struct. Both must have
// been filled by figureView() first.
void BarDeviceBatteriesPanel::FigureViews::show(
    const BarDeviceBatteriesPanelModel::Figure &figure) const
{
    glyph->setCharge(static_cast<int>(figure.percent), figure.low);
    percent->setText(QString::fromStdString(figure.text()));
    percent->setColor(percentColor(figure));
}

// The glyph, then the percent at the trailing edge of a fixed column.
QWidget *BarDeviceBatteriesPanel::figureView(
    const BarDeviceBatteriesPanelModel::Figure &figure, FigureViews &views)
{
    auto *view = new QWidget;
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(figureSpacing));
    // The pointers left in views don't own: the layouts give the glyph and the text to their
    // parent widgets.
    views.glyph = new BarBatteryGlyph(static_cast<int>(figure.percent), figure.low);
    row->addWidget(views.glyph, 0, Qt::AlignVCenter);
    views.percent = new BarPanelText(QString::fromStdString(figure.text()),
        BarFont { percentPoints, QFont::Medium }, percentColor(figure));
    views.percent->setKeepsIdealWidth(true);
    auto *column = new QWidget;
    column->setFixedWidth(static_cast<int>(percentWidth));
    auto *columnRow = new QHBoxLayout(column);
    columnRow->setContentsMargins(0, 0, 0, 0);
    // The stretch takes what the text leaves over. A percent 24 wide in the column of 38 gets 14
    // on its left, so figures of any smaller width end at the same edge and the glyphs line up.
    columnRow->addStretch(1);
    columnRow->addWidget(views.percent, 0, Qt::AlignVCenter);
    row->addWidget(column, 0, Qt::AlignVCenter);
    return view;
}

QWidget *BarDeviceBatteriesPanel::caseLine(
    const BarDeviceBatteriesPanelModel::Figure &figure, FigureViews &views)
{
    auto *title = new BarPanelText(fromUTF8(BarDeviceBatteriesPanelModel::caseTitle),
        BarFont { casePoints, QFont::Normal }, BarPalette::secondaryInk());
    // The title takes the spare width, which pushes the figure to the trailing edge.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *line = new BarPanelLine(caseLineHeight, { title, figureView(figure, views) });
    line->setContentsMargins(static_cast<int>(caseIndent), 0, 0, 0);
    // The device's line speaks for its case.
    KitAccessibility::hide(line);
    return line;
}

QWidget *BarDeviceBatteriesPanel::deviceLine(
    const BarDeviceBatteriesPanelModel::Line &line, LineViews &views)
{
    views.text = new BarRowText(
        QString::fromStdString(line.name), optionalText(line.caption), BarPalette::faintInk());
    std::vector<QWidget *> content { new BarRowIcon(line.symbol, BarPalette::secondaryInk()),
        views.text };
    // Without a figure, views.figure keeps its null pointers; showCharges() makes the same check
    // before it uses them.
    if (line.figure)
        content.push_back(figureView(*line.figure, views.figure));
    views.line = new BarPanelLine(deviceLineHeight, std::move(content));
    views.line->setAccessibleName(QString::fromStdString(line.accessibilityLabel));
    KitAccessibility::combine(views.line);
    return views.line;
}

BarDeviceBatteriesPanel::BarDeviceBatteriesPanel(
    std::shared_ptr<BarEveryday> everyday, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    // The first build. As the class is final, the virtual call from the constructor reaches this
    // class's own version.
    reevaluate();
}

// The date goes unused; it is in the signature to fit the table of panel factories.
BarModulePanelView *BarDeviceBatteriesPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarDeviceBatteriesPanel(context.everyday);
}

void BarDeviceBatteriesPanel::reevaluate()
{
    auto next = BarDeviceBatteriesPanelModel::make(m_everyday->state());
    // The hub publishes for every module and each clock tick: the panel is made again only when
    // its devices change; a new charge or caption changes only its own text and glyph.
    if (m_built && next == m_model)
        return;
    // Decided before the move below, while the shown model and the next one are both still whole.
    const bool inPlace = m_built && sameStructure(m_model, next);
    m_model = std::move(next);
    // Without this flag, a first model equal to a default one would return early and leave the
    // panel blank.
    m_built = true;
    if (inPlace)
        showCharges();
    else
        rebuild();
}

void BarDeviceBatteriesPanel::rebuild()
{
    using Model = BarDeviceBatteriesPanelModel;
    // Clears the old pointers even when no device is left and deviceLines() doesn't run. It also
    // gives a device that lost its case an empty slot instead of a pointer to a replaced widget.
    m_lineViews.clear();
    std::vector<QWidget *> content { new BarPanelTitle(
        fromUTF8(Model::title), optionalText(m_model.detail)) };
    if (m_model.lines.empty())
        content.push_back(new BarPanelEmpty(BarModuleID::deviceBatteries, std::nullopt,
            QString::fromStdString(m_model.emptyStateTitle), fromUTF8(Model::emptyDetail)));
    else
        content.push_back(deviceLines());
    m_panel->setContent(std::move(content));
}

// Runs only after sameStructure() held, so each line has its entry in m_lineViews and each figure
// its widgets.
void BarDeviceBatteriesPanel::showCharges()
{
    for (std::size_t index = 0; index < m_model.lines.size(); ++index) {
        const auto &line = m_model.lines[index];
        const LineViews &views = m_lineViews[index];
        views.text->setCaption(optionalText(line.caption));
        // Renewed even if only the case's charge moved, because the case's own line is hidden from
        // accessibility.
        views.line->setAccessibleName(QString::fromStdString(line.accessibilityLabel));
        if (line.figure)
            views.figure.show(*line.figure);
        if (line.caseFigure)
            views.caseFigure.show(*line.caseFigure);
    }
}

QWidget *BarDeviceBatteriesPanel::deviceLines()
{
    std::vector<QWidget *> lines;
    m_lineViews.resize(m_model.lines.size());
    for (std::size_t index = 0; index < m_model.lines.size(); ++index) {
        const auto &line = m_model.lines[index];
        lines.push_back(deviceLine(line, m_lineViews[index]));
        // A case is a row of its own but shares its device's LineViews: three devices, one with a
        // case, give four rows and three entries.
        if (line.caseFigure)
            lines.push_back(caseLine(*line.caseFigure, m_lineViews[index].caseFigure));
    }
    return new BarPanelModule(blockPadding, std::move(lines));
}

} // namespace tarnwick
