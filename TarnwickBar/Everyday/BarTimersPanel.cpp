#include <TarnwickBar/Everyday/BarTimersPanel.h>

#include <TarnwickBarCore/BarModuleRegistry.h>
#include <TarnwickBarCore/BarFamilyFeed.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/BarFamilyState.h>
#include <TarnwickBarCore/BarFormat.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double presetHeight = 32;
constexpr double gridSpacing = 6;
constexpr double gridPadding = 4;
constexpr double figureSize = 15;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };

std::string caption(const SharedTimer &timer, std::string_view locale, std::string_view zone)
{
    switch (timer.phase) {
    case SharedTimer::Phase::running:
        return timer.endDate ? "Ends at " + shortTimeText(*timer.endDate, locale, zone) : "";
    case SharedTimer::Phase::paused:
        return "Paused";
    case SharedTimer::Phase::finished:
        return "Done";
    }
    return "";
}

BarTimersPanelModel::Row row(
    const SharedTimer &timer, Date now, std::string_view locale, std::string_view zone)
{
    BarTimersPanelModel::Row row;
    row.id = timer.id;
    row.name = BarTimersPanelModel::name(timer, locale);
    row.caption = caption(timer, locale, zone);
    const bool finished = timer.phase == SharedTimer::Phase::finished;
    row.figure = finished ? "Done" : timer.clockText(now);
    row.figureTone = finished ? BarTimersPanelModel::Tone::orange
        : timer.phase == SharedTimer::Phase::paused ? BarTimersPanelModel::Tone::tertiary
                                                     : BarTimersPanelModel::Tone::ink;
    row.fraction = timer.duration > 0 ? timer.remaining(now) / timer.duration : 0;
    row.stopLabel = "Stop " + row.name;
    return row;
}

const BarColor &colorOf(BarTimersPanelModel::Tone tone)
{
    switch (tone) {
    case BarTimersPanelModel::Tone::ink:
        return BarPalette::ink();
    case BarTimersPanelModel::Tone::tertiary:
        return BarPalette::tertiaryInk();
    case BarTimersPanelModel::Tone::orange:
        return BarPalette::orange();
    }
    return BarPalette::ink();
}

} // namespace

std::string BarTimersPanelModel::name(const SharedTimer &timer, std::string_view locale)
{
    if (timer.label)
        return *timer.label;
    const auto minutes = static_cast<std::int64_t>(std::llround(timer.initialDuration / 60));
    return BarFormat::duration(minutes, locale) + " timer";
}

// A preset under a minute would start a timer of no length, which no app of the family can
// run: it is left out. Its label is the length text, so 60 and 90 minutes read differently.
std::optional<BarTimersPanelModel::Preset> BarTimersPanelModel::preset(
    std::int64_t minutes, std::string_view locale)
{
    if (minutes < 1)
        return std::nullopt;
    return Preset { minutes, BarFormat::duration(minutes, locale),
        "Start a " + std::to_string(minutes) + "-minute timer" };
}

int BarTimersPanelModel::columnCount(std::size_t presets)
{
    if (presets == 0)
        return 1;
    return presets <= 4 ? static_cast<int>(presets) : 3;
}

BarTimersPanelModel BarTimersPanelModel::make(const std::vector<SharedTimer> &timers,
    const std::vector<std::int64_t> &presets, Date now, std::string_view locale,
    std::string_view timeZone)
{
    BarTimersPanelModel model;
    // The detail says " running", so it counts the running timers only.
    const auto running = std::count_if(timers.begin(), timers.end(),
        [](const SharedTimer &timer) { return timer.phase == SharedTimer::Phase::running; });
    if (running > 0)
        model.detail = std::to_string(running) + " running";
    model.isEmpty = timers.empty();
    auto ordered = SharedTimers::mostUrgentFirst(timers);
    if (ordered.size() > rowLimit)
        ordered.resize(rowLimit);
    for (const SharedTimer &timer : ordered)
        model.rows.push_back(row(timer, now, locale, timeZone));
    for (const std::int64_t minutes : presets) {
        if (auto shown = preset(minutes, locale))
            model.presets.push_back(std::move(*shown));
    }
    model.columns = columnCount(model.presets.size());
    return model;
}

BarTimersPanel::BarTimersPanel(std::shared_ptr<BarFamily> family,
    std::function<std::vector<std::int64_t>()> presets, QWidget *parent)
    : BarModulePanelView(parent)
    , m_family(std::move(family))
    , m_presets(std::move(presets))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    const auto rebuild = [this] { reevaluate(); };
    m_subscriptions.insert(m_family->subscribeToState([rebuild](const BarFamilyState &) { rebuild(); }));
    m_subscriptions.insert(m_family->subscribeToSecondTicked([rebuild](const Date &) { rebuild(); }));
    reevaluate();
}

BarModulePanelView *BarTimersPanel::make(const BarPanelContext &context)
{
    return new BarTimersPanel(BarFamily::shared(),
        [registry = context.owners.registry] { return registry->options().timerPresets; });
}

void BarTimersPanel::reevaluate()
{
    m_model = BarTimersPanelModel::make(
        m_family->state().timers, m_presets(), Clock::system().now());
    std::vector<QWidget *> content;
    content.push_back(new BarPanelTitle(fromUTF8(BarTimersPanelModel::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt));
    if (m_model.isEmpty)
        content.push_back(new BarPanelEmpty(BarModuleID::timers, std::nullopt,
            fromUTF8(BarTimersPanelModel::emptyTitle), fromUTF8(BarTimersPanelModel::emptyDetail)));
    else
        content.push_back(rowsBlock());
    content.push_back(presetsBlock());
    content.push_back(BarPanelFoot::withText(fromUTF8(BarTimersPanelModel::footer)));
    m_panel->setContent(std::move(content));
}

QWidget *BarTimersPanel::rowsBlock()
{
    std::vector<QWidget *> rows;
    for (const auto &row : m_model.rows) {
        const UUID id = row.id;
        std::weak_ptr<BarFamily> family = m_family;
        auto *stop = new BarRoundButton("xmark", "Stop", QString::fromStdString(row.stopLabel),
            BarRoundButton::Look { 28, 11.5, QFont::Bold, true }, [family, id] {
                if (const auto owner = family.lock())
                    owner->removeTimer(id);
            });
        rows.push_back(new BarPanelLine(rowHeight,
            { new BarTimerRing(row.fraction, BarPalette::orange()),
                new BarRowText(QString::fromStdString(row.name), QString::fromStdString(row.caption)),
                new BarRowFigure(QString::fromStdString(row.figure), colorOf(row.figureTone),
                    figureSize),
                stop }));
    }
    return new BarPanelModule(blockPadding, std::move(rows));
}

QWidget *BarTimersPanel::presetsBlock()
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(gridPadding, gridPadding, gridPadding, gridPadding);
    layout->setHorizontalSpacing(static_cast<int>(gridSpacing));
    layout->setVerticalSpacing(static_cast<int>(gridSpacing));
    const int columns = m_model.columns;
    for (std::size_t index = 0; index < m_model.presets.size(); ++index) {
        const auto &preset = m_model.presets[index];
        std::weak_ptr<BarFamily> family = m_family;
        const std::int64_t minutes = preset.minutes;
        auto *button = new BarPanelButton(QString::fromStdString(preset.label),
            BarPanelButtonStyle { false, presetHeight, true }, [family, minutes] {
                if (const auto owner = family.lock())
                    owner->startTimer(minutes, std::nullopt);
            });
        button->setAccessibleName(QString::fromStdString(preset.accessibilityLabel));
        const int position = static_cast<int>(index);
        layout->addWidget(button, position / columns, position % columns);
    }
    for (int column = 0; column < columns; ++column)
        layout->setColumnStretch(column, 1);
    return new BarPanelModule(blockPadding,
        { new BarPanelHeading(fromUTF8(BarTimersPanelModel::presetsHeading)), grid });
}

} // namespace tarnwick
