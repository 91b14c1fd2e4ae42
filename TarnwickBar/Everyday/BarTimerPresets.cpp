/*
 * Shows the duration choices as a grid of buttons and keeps the chosen ones in the registry's
 * options. A press only writes the options through toggle; the grid follows through the settings
 * subscription, which calls rebuildGrid when the presets differ from those last drawn. m_buttons
 * stays in the order of the model's choices, and both button and the keyboard handling rely on
 * that.
 */
#include <TarnwickBar/Everyday/BarTimerPresets.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Panels/BarTimerPresetsModel.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>

#include <QBoxLayout>
#include <QGridLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace tarnwick {

BarTimerPresets::BarTimerPresets(std::shared_ptr<BarModuleRegistry> registry, QWidget *parent)
    : QWidget(parent), m_registry(std::move(registry))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(BarTimerPresetsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(groupPadding);
    auto *gridHolder = new QWidget;
    m_grid = new QGridLayout(gridHolder);
    m_grid->setContentsMargins(0, gridPadding, 0, gridPadding);
    m_grid->setHorizontalSpacing(gridSpacing);
    m_grid->setVerticalSpacing(gridSpacing);
    // Inside this loop column is an index and hides the layout of the same name. Equal stretch
    // shares spare width evenly among the columns.
    for (int column = 0; column < static_cast<int>(BarTimerPresetsModel::columns); ++column) {
        m_grid->setColumnStretch(column, 1);
        m_grid->setColumnMinimumWidth(column, minimumColumnWidth);
    }
    group->addRow(gridHolder);
    column->addWidget(group);
    rebuildGrid();
    m_settings = m_registry->subscribeToSettings([this](const BarSettings &settings) {
        // Settings change for other reasons too; comparing with the presets last drawn leaves the
        // buttons alone then.
        if (settings.options.timerPresets != m_shownPresets)
            rebuildGrid();
    });
}

BarButton *BarTimerPresets::button(std::int64_t minutes) const
{
    const auto &choices = BarTimerPresetsModel::choices;
    const auto found = std::ranges::find(choices, minutes);
    if (found == choices.end())
        return nullptr;
    // Buttons are added in the order of choices, so a choice's position is also its button's.
    return m_buttons[static_cast<std::size_t>(found - choices.begin())];
}

void BarTimerPresets::toggle(std::int64_t minutes)
{
    // Read before the update and captured by value, so the change acts on the state the press was
    // made in.
    const bool chosen = BarTimerPresetsModel::isChosen(m_registry->options(), minutes);
    m_registry->updateOptions(
        [minutes, chosen](BarOptions &options) { toggleTimerPreset(options, minutes, chosen); });
}

void BarTimerPresets::rebuildGrid()
{
    // The keyboard stays on the preset pressed: its new button takes it before the old one goes.
    const auto keyboardOn = std::ranges::find_if(m_buttons, [](const BarButton *old) { return old->hasFocus(); });
    // Kept as a position, since the button itself is about to be replaced; the choices keep their
    // order, so the same position is the same duration.
    const auto keyboardAt = keyboardOn == m_buttons.end() ? std::nullopt
                                                          : std::optional(keyboardOn - m_buttons.begin());
    // Empties m_buttons, so the new buttons start again at position 0, while the old ones stay
    // reachable for removal below.
    const auto shownBefore = std::exchange(m_buttons, {});
    for (BarButton *old : shownBefore)
        m_grid->removeWidget(old);
    const BarOptions &options = m_registry->options();
    m_shownPresets = options.timerPresets;
    const int columns = static_cast<int>(BarTimerPresetsModel::columns);
    int index = 0;
    for (const std::int64_t minutes : BarTimerPresetsModel::choices) {
        const bool chosen = BarTimerPresetsModel::isChosen(options, minutes);
        auto *button = new BarButton(fromUTF8(BarTimerPresetsModel::title(minutes)),
            BarButtonStyle { .prominent = chosen, .destructive = false },
            [this, minutes] { toggle(minutes); });
        // Each preset is kept on its own: a check box, checked while kept.
        KitAccessibility::setTrait(button, AccessibleTrait::toggle);
        KitAccessibility::setSelected(button, chosen);
        // Fills row by row: with five columns, index 7 would land in row 1, column 2, both counted
        // from 0.
        m_grid->addWidget(button, index / columns, index % columns, Qt::AlignCenter);
        m_buttons.push_back(button);
        ++index;
    }
    if (keyboardAt && *keyboardAt < std::ssize(m_buttons)) {
        // Shown explicitly because a child added to a visible parent starts hidden, and a hidden
        // widget cannot take the keyboard at once.
        m_buttons[static_cast<std::size_t>(*keyboardAt)]->show();
        m_buttons[static_cast<std::size_t>(*keyboardAt)]->setFocus(Qt::OtherFocusReason);
    }
    // Later: the pressed button may be the one that asked for the rebuild.
    for (BarButton *old : shownBefore) {
        // Deletion waits for the event loop, and until then an old button would still be drawn
        // over the same cells.
        old->hide();
        old->deleteLater();
    }
}

} // namespace tarnwick
