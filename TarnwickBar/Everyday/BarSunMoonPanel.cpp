/*
 * Shows the sun's and moon's lines for the hub's state and time, or an empty notice with a button
 * for choosing a city. Each reevaluate makes a new model and compares it with the shown one: if
 * only figures differ, showFigures writes them into the existing views, otherwise rebuild replaces
 * the panel's content. The two paths share m_lineViews, which rebuild fills through lineViews and
 * showFigures reads by position, so both must go through the lines in the same order.
 */
#include <TarnwickBar/Everyday/BarSunMoonPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Everyday/BarPlaceOptions.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

QString spokenLine(const BarSunMoonPanelModel::Line &line)
{
    return QString::fromStdString(line.label + ", " + line.figure);
}

// Lines that differ at most in their figures.
bool sameLines(const std::vector<BarSunMoonPanelModel::Line> &shown,
    const std::vector<BarSunMoonPanelModel::Line> &next)
{
    // Ranges of different length compare unequal, so an added or dropped line counts as a change
    // of structure, as does a change of order.
    return std::ranges::equal(shown, next, [](const auto &one, const auto &other) {
        return one.symbol == other.symbol && one.label == other.label;
    });
}

// Everything but the figures is as shown.
bool sameStructure(const BarSunMoonPanelModel &shown, const BarSunMoonPanelModel &next)
{
    return shown.detail == next.detail && shown.empty == next.empty
        && sameLines(shown.sun, next.sun) && sameLines(shown.moon, next.moon);
}

} // namespace

std::vector<QWidget *> BarSunMoonPanel::lineViews(
    const std::vector<BarSunMoonPanelModel::Line> &lines)
{
    std::vector<QWidget *> views;
    for (const auto &line : lines) {
        auto *label = new BarPanelText(
            QString::fromStdString(line.label), BarFont { textPoints }, BarPalette::ink());
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *figure
            = new BarRowFigure(QString::fromStdString(line.figure), BarPalette::ink(), textPoints);
        auto *view = new BarPanelLine(lineHeight, { new BarRowGlyph(line.symbol), label, figure });
        view->setAccessibleName(spokenLine(line));
        KitAccessibility::combine(view);
        views.push_back(view);
        // Appended across calls and never cleared here: the caller clears the list first and asks
        // for the sun's lines before the moon's.
        m_lineViews.push_back({ view, figure });
    }
    return views;
}

BarSunMoonPanel::BarSunMoonPanel(std::shared_ptr<BarEveryday> hub, bool interactive,
    std::function<void()> chooseCity, QWidget *parent)
    : BarModulePanelView(parent)
    , m_hub(std::move(hub))
    , m_interactive(interactive)
    , m_chooseCity(std::move(chooseCity))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarSunMoonPanel::make(const BarEverydayViewContext &context, Date)
{
    std::function<void()> chooseCity;
    // The actions are copied into the callback, so it does not depend on the context outliving
    // this call. Without actions the callback stays empty, and chooseCity does nothing.
    if (context.actions)
        chooseCity = [actions = *context.actions] { actions.openSunMoonSettings(); };
    return new BarSunMoonPanel(context.everyday, true, std::move(chooseCity));
}

void BarSunMoonPanel::chooseCity() const
{
    // A panel that is not interactive still shows the button; its press ends here.
    if (m_interactive && m_chooseCity)
        m_chooseCity();
}

void BarSunMoonPanel::reevaluate()
{
    // The hub is used unchecked, so the panel must be made with one. It is owned, so it stays for
    // the panel's lifetime.
    auto next = BarSunMoonPanelModel::make(m_hub->state(), m_hub->clock().now());
    // The hub publishes for every module and each clock tick: a tick that changes no text changes
    // nothing, and new times or a moon more or less lit change only the figures, at once: time
    // passing is no animated change.
    if (m_built && sameStructure(m_model, next))
        showFigures(next);
    else
        rebuild(next);
    // Stored only after the comparison and the update, which need the old model and the new one
    // side by side.
    m_model = std::move(next);
    m_built = true;
}

void BarSunMoonPanel::showFigures(const BarSunMoonPanelModel &next)
{
    // One flat list, sun before moon, to match m_lineViews: with four sun lines, the first moon
    // line is at index 4. sameStructure has already established that the line counts agree with
    // the shown model.
    std::vector<const BarSunMoonPanelModel::Line *> lines;
    for (const auto *group : { &next.sun, &next.moon })
        for (const auto &line : *group)
            lines.push_back(&line);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const LineViews &views = m_lineViews[index];
        const QString figure = QString::fromStdString(lines[index]->figure);
        if (views.figure->text() == figure)
            continue;
        views.figure->setText(figure);
        // The line is read as one, so its spoken name carries the figure too and has to change
        // with it.
        views.line->setAccessibleName(spokenLine(*lines[index]));
    }
}

void BarSunMoonPanel::rebuild(const BarSunMoonPanelModel &next)
{
    // Cleared before anything is built: entries left over would shift the new lines, and
    // showFigures would write to views of the old content.
    m_lineViews.clear();
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(BarSunMoonPanelModel::title),
        next.detail ? std::optional(QString::fromStdString(*next.detail)) : std::nullopt) };
    // No line views are recorded on this path, so an empty model must carry no sun or moon lines
    // for a later showFigures to index.
    if (next.empty) {
        auto *choose = new BarPanelButton(fromUTF8(BarSunMoonPanelModel::chooseCity),
            BarPanelButtonStyle { true, buttonHeight, false }, [this] { chooseCity(); });
        content.push_back(new BarPanelEmpty(BarModuleID::sunMoon, std::nullopt,
            QString::fromStdString(next.empty->title), QString::fromStdString(next.empty->detail),
            choose));
        m_panel->setContent(std::move(content));
        return;
    }
    const BarPanelModule::Padding padding { 4, 0, 4, 0 };
    content.push_back(new BarPanelModule(padding, lineViews(next.sun)));
    auto moon = lineViews(next.moon);
    // The heading goes in after lineViews has recorded the lines, so it takes no place in
    // m_lineViews and the indices still match the model's lines.
    moon.insert(moon.begin(), new BarPanelHeading(fromUTF8(BarSunMoonPanelModel::moonHeading)));
    content.push_back(new BarPanelModule(padding, std::move(moon)));
    content.push_back(BarPanelFoot::withText(fromUTF8(BarSunMoonPanelModel::foot)));
    m_panel->setContent(std::move(content));
}

QWidget *BarSunMoonOptions::make(const BarEverydayViewContext &context)
{
    return BarPlaceOptions::make(context);
}

} // namespace tarnwick
