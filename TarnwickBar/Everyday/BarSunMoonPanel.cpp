#include <TarnwickBar/Everyday/BarSunMoonPanel.h>

#include <TarnwickBarCore/BarEveryday.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Everyday/BarPlaceOptions.h>
#include <TarnwickBarCore/BarSunMoonText.h>

#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

std::string sunTime(const std::optional<Date> &moment, const BarResolvedPlace &place,
    std::string_view locale, bool allDay, std::string_view allDayText)
{
    if (moment)
        return BarSunMoonText::timeText(*moment, place, locale);
    return std::string(allDay ? allDayText : "None today");
}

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

double BarSunMoonPanelModel::daylight(const SolarDay &day)
{
    switch (day.kind) {
    case SolarDay::Kind::polarDay:
        return day.end.secondsSince(day.start);
    case SolarDay::Kind::polarNight:
        return 0;
    case SolarDay::Kind::normal:
        break;
    }
    if (!day.sunrise || !day.sunset)
        return 0;
    return std::max(0.0, day.sunset->secondsSince(*day.sunrise));
}

BarSunMoonPanelModel BarSunMoonPanelModel::make(
    const BarEverydayState &state, Date now, std::string_view locale)
{
    BarSunMoonPanelModel model;
    if (!state.place) {
        model.emptyTitle = std::string(
            state.placeStatus == BarPlaceStatus::locationDenied ? locationOff : choosePlace);
        return model;
    }
    const BarResolvedPlace &place = *state.place;
    model.detail = place.name;
    const SolarDay day = BarSunMoonText::solarDay(now, place);
    model.sun = {
        { "sunrise", "Sunrise",
            sunTime(day.sunrise, place, locale, day.kind == SolarDay::Kind::polarDay, "Up all day") },
        { "sunset", "Sunset",
            sunTime(day.sunset, place, locale, day.kind == SolarDay::Kind::polarNight, "Down all day") },
        { "sun.max", "Daylight", DaylightText::duration(daylight(day)) },
    };
    const auto moon = BarSunMoonText::moon(now);
    model.moon = {
        { moon.symbol, moon.name, moon.lit },
        { "moonphase.full.moon", "Full moon",
            BarSunMoonText::nextFullMoonText(now, place.timeZone, locale) },
    };
    return model;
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
