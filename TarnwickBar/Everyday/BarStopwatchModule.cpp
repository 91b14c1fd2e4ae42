/*
 * Builds a settings section with a heading and one row, whose detail text and two buttons are
 * filled from a model made of the hub's stopwatch and the current clock time. A press goes through
 * perform to the engine and touches no widget here; what is shown changes when a hub signal calls
 * reevaluate. The hub is held weakly, so each later use locks it again and must cope with its
 * being gone.
 */
#include <TarnwickBar/Everyday/BarStopwatchModule.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr int buttonSpacing = 6;

} // namespace

BarStopwatchOptions::BarStopwatchOptions(
    std::shared_ptr<BarEveryday> everyday, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_everyday(everyday)
    , m_clock(clock)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(BarStopwatchOptionsModel::heading), std::nullopt, false));
    m_toggle = new BarButton(fromUTF8(BarStopwatchOptionsModel::start), BarButtonStyle {},
        [this] { perform(BarStopwatchEngine::toggle); });
    m_reset = new BarButton(fromUTF8(BarStopwatchOptionsModel::resetTitle), BarButtonStyle {},
        [this] { perform(BarStopwatchEngine::reset); });
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(buttonSpacing);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);
    m_row = new BarRow(BarRow::Fields::titled(fromUTF8(BarStopwatchOptionsModel::rowTitle)), buttons);
    auto *group = new BarGroup(BarGroup::pagePadding);
    group->addRow(m_row);
    column->addWidget(group);
    // Without a hub there is nothing to follow, and the section keeps what the call below shows.
    if (everyday) {
        m_subscriptions.insert(
            everyday->subscribeToState([this](const BarEverydayState &) { reevaluate(); }));
        m_subscriptions.insert(everyday->subscribeToTicked([this](Date) { reevaluate(); }));
    }
    // Last, because it writes through m_row, m_toggle and m_reset, which must all be set by then.
    reevaluate();
}

QWidget *BarStopwatchOptions::make(const BarEverydayViewContext &context)
{
    return new BarStopwatchOptions(context.everyday);
}

void BarStopwatchOptions::reevaluate()
{
    const auto hub = m_everyday.lock();
    // A hub that has gone reads as no stopwatch, the same input as a hub whose stopwatch is unset.
    m_model = BarStopwatchOptionsModel::make(
        hub ? hub->state().stopwatch : std::nullopt, m_clock.now());
    m_row->setDetail(QString::fromStdString(m_model.detail));
    m_toggle->setText(QString::fromStdString(m_model.toggleTitle));
    // The new title may need another width, so the layout is told to ask for the size again.
    m_toggle->updateGeometry();
    m_reset->setEnabled(m_model.canReset);
}

void BarStopwatchOptions::perform(const BarStopwatchEngine::Change &change) const
{
    // The locked pointer lives until this statement ends, so the hub cannot be destroyed during
    // the call; the engine gets null when it has already gone.
    BarStopwatchEngine::perform(m_everyday.lock().get(), change, m_clock.now());
}

} // namespace tarnwick
