#include <TarnwickBar/Everyday/BarSunMoonPanel.h>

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

QWidget *lineView(const BarSunMoonPanelModel::Line &line)
{
    auto *label = new BarPanelText(
        QString::fromStdString(line.label), BarFont { BarSunMoonPanel::textPoints }, BarPalette::ink());
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *view = new BarPanelLine(BarSunMoonPanel::lineHeight,
        { new BarRowGlyph(line.symbol), label,
            new BarRowFigure(QString::fromStdString(line.figure), BarPalette::ink(),
                BarSunMoonPanel::textPoints) });
    view->setAccessibleName(QString::fromStdString(line.label + ", " + line.figure));
    return view;
}

std::vector<QWidget *> lineViews(const std::vector<BarSunMoonPanelModel::Line> &lines)
{
    std::vector<QWidget *> views;
    for (const auto &line : lines)
        views.push_back(lineView(line));
    return views;
}

} // namespace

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
    if (context.actions)
        chooseCity = [actions = *context.actions] { actions.openSunMoonSettings(); };
    return new BarSunMoonPanel(context.everyday, true, std::move(chooseCity));
}

void BarSunMoonPanel::chooseCity() const
{
    if (m_interactive && m_chooseCity)
        m_chooseCity();
}

void BarSunMoonPanel::reevaluate()
{
    m_model = BarSunMoonPanelModel::make(m_hub->state(), Clock::system().now());
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(BarSunMoonPanelModel::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt) };
    if (m_model.emptyTitle) {
        auto *choose = new BarPanelButton(fromUTF8(BarSunMoonPanelModel::chooseCity),
            BarPanelButtonStyle { true, buttonHeight, false }, [this] { chooseCity(); });
        content.push_back(new BarPanelEmpty(BarModuleID::sunMoon, std::nullopt,
            QString::fromStdString(*m_model.emptyTitle), fromUTF8(BarSunMoonPanelModel::emptyDetail),
            choose));
        m_panel->setContent(std::move(content));
        return;
    }
    const BarPanelModule::Padding padding { 4, 0, 4, 0 };
    content.push_back(new BarPanelModule(padding, lineViews(m_model.sun)));
    auto moon = lineViews(m_model.moon);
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
