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

#include <TarnwickBar/Controls/BarSpokenWords.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QApplication>
#include <QBoxLayout>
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
    std::function<std::vector<std::int64_t>()> presets, const Clock &clock, QWidget *parent)
    : BarModulePanelView(parent)
    , m_family(std::move(family))
    , m_presets(std::move(presets))
    , m_clock(&clock)
    , m_panel(new BarPanel({}, this))
    , m_title(new BarPanelTitle(fromUTF8(BarTimersPanelModel::title)))
    , m_rowsColumn(bareColumn(new QWidget))
    , m_presetsColumn(bareColumn(new QWidget))
    , m_footer(new BarPanelText({}, BarPanelFoot::textFont(), BarPanelFoot::textColor()))
{
    bareColumn(this)->addWidget(m_panel);
    m_panel->setContent({ m_title, m_rowsColumn->parentWidget(), m_presetsColumn->parentWidget(),
        new BarPanelFoot(m_footer) });
    m_subscriptions.insert(
        m_family->subscribeToState([this](const BarFamilyState &) { reevaluate(); }));
    m_subscriptions.insert(
        m_family->subscribeToSecondTicked([this](const Date &) { moveTimeLeft(); }));
    reevaluate();
}

BarModulePanelView *BarTimersPanel::make(const BarPanelContext &context)
{
    return new BarTimersPanel(BarFamily::shared(),
        [registry = context.owners.registry] { return registry->options().timerPresets; });
}

void BarTimersPanel::reevaluate()
{
    auto next = BarTimersPanelModel::make(m_family->state().timers, m_presets(), m_clock->now());
    m_title->setDetail(next.detail ? std::optional(QString::fromStdString(*next.detail)) : std::nullopt);
    showRows(next);
    showPresets(next);
    if (m_built)
        sayChanges(BarTimersPanelModel::changesToSay(m_model.rows, next.rows));
    m_model = std::move(next);
    m_built = true;
    m_footer->setText(footer());
}

// The rows are made again as a timer starts, stops or finishes: the keyboard on one of them
// stays at the same place among them, or goes to the first preset when none is left.
void BarTimersPanel::showRows(const BarTimersPanelModel &next)
{
    const bool sameRows = m_built && next.isEmpty == m_model.isEmpty
        && BarTimersPanelModel::sameRows(m_model.rows, next.rows);
    if (!sameRows) {
        QWidget *rows = m_rowsColumn->parentWidget();
        const auto stopsBefore = KitAccessibility::readingOrderStops(*rows);
        const auto keyboardOn = std::ranges::find(stopsBefore, QApplication::focusWidget());
        const bool hadKeyboard = keyboardOn != stopsBefore.end();
        // Taken first, so that the row going hands it to no other control on its way out.
        if (hadKeyboard)
            (*keyboardOn)->clearFocus();
        replaceContent(*m_rowsColumn,
            { next.isEmpty ? new BarPanelEmpty(BarModuleID::timers, std::nullopt,
                                 fromUTF8(BarTimersPanelModel::emptyTitle),
                                 fromUTF8(BarTimersPanelModel::emptyDetail))
                           : rowsBlock(next.rows) });
        if (hadKeyboard)
            keepKeyboardAmongRows(keyboardOn - stopsBefore.begin());
        return;
    }
    showTimeLeft(next.rows);
}

void BarTimersPanel::keepKeyboardAmongRows(std::ptrdiff_t place)
{
    auto stops = KitAccessibility::readingOrderStops(*m_rowsColumn->parentWidget());
    if (stops.empty())
        stops = KitAccessibility::readingOrderStops(*m_presetsColumn->parentWidget());
    if (stops.empty())
        return;
    stops[static_cast<std::size_t>(std::min<std::ptrdiff_t>(place, std::ssize(stops) - 1))]->setFocus(
        Qt::OtherFocusReason);
}

// Said where the keyboard is in the panel; a panel without it is not being read.
void BarTimersPanel::sayChanges(const std::vector<std::string> &changes)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return;
    for (const auto &change : changes)
        BarSpokenWords::say(focused, QString::fromStdString(change));
}

// A tick is no animated change, so the time left steps as a clock's digits do: rolling it into
// place every second kept the panel repainting twenty times a second.
void BarTimersPanel::showTimeLeft(const std::vector<BarTimersPanelModel::Row> &rows)
{
    for (std::size_t index = 0; index < rows.size(); ++index) {
        m_rowViews[index].ring->setFraction(rows[index].fraction);
        m_rowViews[index].figure->setText(QString::fromStdString(rows[index].figure));
        // A screen reader says every new name of what has the keyboard: the row holding it keeps
        // its name until the keyboard leaves, rather than being read out again each second.
        if (!m_rowViews[index].text->hasFocus())
            KitAccessibility::setLabel(m_rowViews[index].text, QString::fromStdString(BarTimersPanelModel::spokenRow(rows[index])));
    }
}

// A tick changes the time left alone: names, end times and presets change with the family's state,
// which rebuilds the model.
void BarTimersPanel::moveTimeLeft()
{
    const auto &timers = m_family->state().timers;
    const Date now = m_clock->now();
    for (auto &row : m_model.rows) {
        const auto timer = std::ranges::find(timers, row.id, &SharedTimer::id);
        if (timer == timers.end()) {
            reevaluate();
            return;
        }
        BarTimersPanelModel::moveOn(row, *timer, now);
    }
    showTimeLeft(m_model.rows);
    // A write the disk refused is told by the document, not by the family's state.
    m_footer->setText(footer());
}

void BarTimersPanel::showPresets(const BarTimersPanelModel &next)
{
    if (m_built && next.presets == m_model.presets && next.columns == m_model.columns)
        return;
    replaceContent(*m_presetsColumn, { presetsBlock(next) });
}

// A timer started or stopped that the disk refused runs here all the same, and says so.
QString BarTimersPanel::footer() const
{
    const auto *timers = m_family->timers();
    if (timers && timers->notSaved())
        return fromUTF8(NotSavedWords::line(*timers->notSaved()));
    return fromUTF8(BarTimersPanelModel::footer);
}

QWidget *BarTimersPanel::rowsBlock(const std::vector<BarTimersPanelModel::Row> &shown)
{
    std::vector<QWidget *> rows;
    m_rowViews.clear();
    for (const auto &row : shown) {
        const UUID id = row.id;
        std::weak_ptr<BarFamily> family = m_family;
        auto *stop = new BarRoundButton("xmark", "Stop", QString::fromStdString(row.stopLabel),
            BarRoundButton::Look { 28, 11.5, QFont::Bold, true }, [family, id] {
                if (const auto owner = family.lock())
                    owner->removeTimer(id);
            });
        const RowViews views { new BarTimerRing(row.fraction, BarPalette::orange()),
            new BarRowFigure(QString::fromStdString(row.figure), colorOf(row.figureTone), figureSize),
            new BarRowText(QString::fromStdString(row.name), QString::fromStdString(row.caption)) };
        // The row's texts are one stop of the keyboard, read as one: name, end and time left.
        KitAccessibility::setTrait(views.text, AccessibleTrait::text);
        KitAccessibility::combine(views.text);
        KitAccessibility::setLabel(views.text, QString::fromStdString(BarTimersPanelModel::spokenRow(row)));
        views.text->setFocusPolicy(Qt::TabFocus);
        KitAccessibility::hide(views.figure);
        m_rowViews.push_back(views);
        rows.push_back(new BarPanelLine(rowHeight, { views.ring, views.text, views.figure, stop }));
    }
    return new BarPanelModule(blockPadding, std::move(rows));
}

QWidget *BarTimersPanel::presetsBlock(const BarTimersPanelModel &model)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(gridPadding, gridPadding, gridPadding, gridPadding);
    layout->setHorizontalSpacing(static_cast<int>(gridSpacing));
    layout->setVerticalSpacing(static_cast<int>(gridSpacing));
    const int columns = model.columns;
    for (std::size_t index = 0; index < model.presets.size(); ++index) {
        const auto &preset = model.presets[index];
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
