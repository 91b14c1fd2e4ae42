/*
 * Shows the weather as a panel with the current conditions, a row of hours, lines for the days and
 * a credit, or a message when there is no report. The panel makes a model from the hub's state,
 * the engine's attribution, the temperature unit and the time, and rebuilds its content if that
 * model changed. Small builder functions turn the parts of the model into widgets. Whatever the
 * panel needs from outside, such as the clock or opening a page, comes in through a set of
 * functions that make() fills in.
 */
#include <TarnwickBar/Everyday/BarWeatherPanel.h>

#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarWeather.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <QBoxLayout>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

using Model = BarWeatherPanelModel;

constexpr double nowPadding = 10;
constexpr double nowSymbolPoints = 30;
constexpr double nowSymbolWidth = 40;
constexpr double nowSymbolHeight = 36;
constexpr double hairlinePadding = 10;
constexpr double hourSymbolPoints = 14;
constexpr double hourSymbolHeight = 18;
constexpr double dayLineHeight = 34;
constexpr double dayLabelWidth = 52;
constexpr double daySymbolWidth = 22;
constexpr double dayHighWidth = 34;

// A weather symbol in ink, centred in a frame of its own.
class WeatherSymbol final : public QWidget
{
public:
    WeatherSymbol(std::string symbol, double points, double width, double height)
        : m_symbol(std::move(symbol))
        , m_points(points)
    {
        // The cast drops fractions. The sizes passed in this code are whole numbers, so nothing is
        // lost.
        setFixedSize(static_cast<int>(width), static_cast<int>(height));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The ink is resolved at each paint, so a repaint after a change of appearance uses the
        // right colour without a rebuild.
        BarPanelSymbols::draw(painter, m_symbol, m_points,
            BarPalette::ink().resolve(BarPanelStyle::appearance()), QRectF(rect()));
    }

private:
    std::string m_symbol;
    double m_points;
};

// A separator across the section with space above and below.
class PaddedHairline final : public QWidget
{
public:
    // Ten points above, ten below and one for the line give a height of 21, with the line drawn
    // from y = 10.
    PaddedHairline() { setFixedHeight(static_cast<int>(2 * hairlinePadding + 1)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // One device pixel in points: at a pixel ratio of 2 the value passed is 0.5.
        const double thickness = BarPanelHairline::thickness(1 / devicePixelRatioF());
        BarPanelHairline::paint(painter, QRectF(0, hairlinePadding, width(), thickness));
    }
};

// Makes a text that asks to keep its ideal width, so the free space around it gives way instead of
// the figures.
BarPanelText *label(std::string_view value, double points, const BarColor &color,
    QFont::Weight weight = QFont::Normal)
{
    auto *widget = new BarPanelText(fromUTF8(value), BarFont { points, weight }, color);
    widget->setKeepsIdealWidth(true);
    return widget;
}

// A stretch in the form of a widget, needed because a day line takes a list of widgets and not
// layout items.
QWidget *flexibleSpace()
{
    auto *space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

// A widget in a frame of a fixed width, at its leading or trailing edge.
QWidget *framed(QWidget *widget, double width, Qt::Alignment alignment)
{
    // Day lines are laid out separately from one another, so fixed widths are what make their
    // columns line up.
    auto *frame = new QWidget;
    frame->setFixedWidth(static_cast<int>(width));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(widget, 0, alignment | Qt::AlignVCenter);
    return frame;
}

QWidget *nowRow(const Model::Now &now)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new WeatherSymbol(now.symbol, nowSymbolPoints, nowSymbolWidth, nowSymbolHeight));
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(label(now.temperature, 26, BarPalette::ink(), QFont::Medium));
    column->addWidget(label(now.condition, 12, BarPalette::mutedInk()));
    line->addLayout(column);
    // Pushes the high and low to the trailing edge. When they are absent it fills the rest of the
    // row.
    line->addStretch(1);
    if (now.highLow)
        line->addWidget(label(*now.highLow, 12, BarPalette::mutedInk()));
    return row;
}

QWidget *hoursRow(const std::vector<Model::Hour> &hours)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (const auto &hour : hours) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(5);
        cell->addWidget(label(hour.label, 11, BarPalette::mutedInk()), 0, Qt::AlignHCenter);
        // The frame is 18 + 4 = 22 wide and 18 high, which leaves room for symbols wider than they
        // are tall.
        cell->addWidget(new WeatherSymbol(hour.symbol, hourSymbolPoints, hourSymbolHeight + 4,
                            hourSymbolHeight),
            0, Qt::AlignHCenter);
        cell->addWidget(label(hour.temperature, 12, BarPalette::ink(), QFont::Medium), 0,
            Qt::AlignHCenter);
        // Equal stretch shares the width evenly as long as the texts fit: six hours in 300 points
        // get 50 each.
        line->addLayout(cell, 1);
    }
    return row;
}

// Lays out label, symbol, optional chance, free space, low and high. The chance comes before the
// free space, so a day without one still has its low and high in the same place as the others.
QWidget *dayLine(const Model::Day &day)
{
    std::vector<QWidget *> content {
        framed(label(day.label, 13, BarPalette::ink()), dayLabelWidth, Qt::AlignLeft),
        new WeatherSymbol(day.symbol, hourSymbolPoints, daySymbolWidth, hourSymbolHeight),
    };
    if (day.chance)
        content.push_back(label(*day.chance, 11, BarPalette::mutedInk()));
    content.push_back(flexibleSpace());
    content.push_back(label(day.low, 13, BarPalette::mutedInk()));
    content.push_back(
        framed(label(day.high, 13, BarPalette::ink(), QFont::Medium), dayHighWidth, Qt::AlignRight));
    return new BarPanelLine(dayLineHeight, std::move(content));
}

} // namespace

BarWeatherPanel::BarWeatherPanel(
    std::shared_ptr<BarEveryday> everyday, Services services, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_services(std::move(services))
    , m_interactive(interactive)
    , m_panel(new BarPanel)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_panel);
    // The first build calls now and temperatureUnit without checking them, and an empty
    // std::function would throw. Those two must be set, while openSettings and openURL may be
    // empty.
    reevaluate();
}

BarModulePanelView *BarWeatherPanel::make(const BarEverydayViewContext &context, Date)
{
    const BarModuleRegistry &registry = *context.registry;
    const BarPanelActions *actions = context.actions;
    Services services;
    services.now = [] { return Clock::system().now(); };
    // Reads the unit at each call, so a changed setting shows at the next reevaluate(). The
    // registry is held by reference and must outlive the panel.
    services.temperatureUnit = [&registry] { return registry.settings().temperatureUnit; };
    services.openSettings = [actions] {
        if (actions)
            actions->openWeatherSettings();
    };
    services.openURL = [actions](const std::string &url) {
        // Copies the address, because closeThen() is given this function to run and the argument
        // may be gone by then.
        const auto open = [url] { BarDesktopActions::actions().openURL(url); };
        // With panel actions the opening is handed to closeThen(); without them the page is opened
        // directly. openSettings, by contrast, does nothing without actions.
        if (actions)
            actions->closeThen(open);
        else
            open();
    };
    return new BarWeatherPanel(context.everyday, std::move(services), true);
}

// Compares the new model with the last one and leaves the widgets alone if they match. The m_built
// flag forces the first build, even for a model equal to the default one.
void BarWeatherPanel::reevaluate()
{
    const auto engine = BarWeatherEngine::of(*m_everyday);
    auto model = Model::make(m_everyday->state(),
        engine ? engine->attribution() : std::nullopt, m_services.temperatureUnit(),
        m_services.now(), IcuCalendar());
    if (m_built && model == m_model)
        return;
    m_model = std::move(model);
    m_built = true;
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(Model::title),
        m_model.detail ? std::optional(fromUTF8(*m_model.detail)) : std::nullopt) };
    if (m_model.report) {
        for (QWidget *widget : reportContent(*m_model.report))
            content.push_back(widget);
    } else {
        // Relies on the model having a message whenever it has no report, as the optional is read
        // without a check.
        content.push_back(messageContent(*m_model.message));
    }
    m_panel->setContent(std::move(content));
    updateGeometry();
}

// Returns three pieces in display order: the module with now and the hours, the module with the
// days, and the foot.
std::vector<QWidget *> BarWeatherPanel::reportContent(const Model::Report &report)
{
    auto *now = new BarPanelModule({ nowPadding, nowPadding, nowPadding, nowPadding },
        { nowRow(report.now), new PaddedHairline, hoursRow(report.hours) });
    std::vector<QWidget *> lines;
    for (const auto &day : report.days)
        lines.push_back(dayLine(day));
    auto *days = new BarPanelModule({ 4, 0, 4, 0 }, std::move(lines));

    auto *credit = label(report.foot.credit, 12, BarPanelFoot::textColor(), QFont::Medium);
    // The link is null when the report has no legal address, and the foot is then made with the
    // credit alone. The handler captures the panel and not the address.
    QWidget *legal = report.foot.legal
        ? new BarPanelLink(fromUTF8(Model::legal), 12, false, [this] { openLegal(); })
        : nullptr;
    return { now, days, new BarPanelFoot(credit, legal) };
}

QWidget *BarWeatherPanel::messageContent(const Model::Message &message)
{
    // The button is made just for messages that offer a choice of city; otherwise the action is
    // null.
    QWidget *action = message.offersCityChoice
        ? new BarPanelButton(fromUTF8(Model::chooseCity), { true, 28, false }, [this] { chooseCity(); })
        : nullptr;
    return new BarPanelEmpty(
        BarModuleID::weather, std::nullopt, fromUTF8(message.title), fromUTF8(message.detail), action);
}

void BarWeatherPanel::chooseCity() const
{
    if (m_interactive && m_services.openSettings)
        m_services.openSettings();
}

// Takes the address from the current model at the time of the press. The report and its address
// are checked again here, since the method is public and can be called while a message is shown.
void BarWeatherPanel::openLegal() const
{
    if (!m_interactive || !m_services.openURL || !m_model.report || !m_model.report->foot.legal)
        return;
    m_services.openURL(*m_model.report->foot.legal);
}

} // namespace tarnwick
