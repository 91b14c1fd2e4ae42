#include <TarnwickBar/Everyday/BarTimersPanel.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>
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
    content.push_back(BarPanelFoot::withText(footer()));
    m_panel->setContent(std::move(content));
}

// A timer started or stopped that the disk refused runs here all the same, and says so.
QString BarTimersPanel::footer() const
{
    const auto *timers = m_family->timers();
    if (timers && timers->notSaved())
        return fromUTF8(NotSavedWords::line(*timers->notSaved()));
    return fromUTF8(BarTimersPanelModel::footer);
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
