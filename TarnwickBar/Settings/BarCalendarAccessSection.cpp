/*
 * Builds one settings row from a model that is fixed at construction. The constructor lays out the
 * heading, the group and the row, and makeTrailing picks what stands at the row's end. Nothing
 * here changes the row afterwards, so a new access state needs a new section.
 */
#include <TarnwickBar/Settings/BarCalendarAccessSection.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>

#include <QBoxLayout>

namespace tarnwick {

namespace {

void run(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

BarCalendarAccessSection::BarCalendarAccessSection(
    BarCalendarAccessModel model, Actions actions, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BarHeading(fromUTF8(BarCalendarAccessModel::heading), std::nullopt, false));
    auto *group = new BarGroup(groupPadding);
    m_row = new BarRow(BarRow::Fields::titled(fromUTF8(BarCalendarAccessModel::title), fromUTF8(m_model.detail)),
        makeTrailing());
    group->addRow(m_row);
    column->addWidget(group);
}

QWidget *BarCalendarAccessSection::makeTrailing()
{
    // Without a button and without granted access the row has nothing at its end, and both
    // m_button and m_allowed stay null.
    if (!m_model.button && m_model.access != AgendaAccess::granted)
        return nullptr;
    if (!m_model.button) {
        m_allowed = new BarAllowedLabel(fromUTF8(BarCalendarAccessModel::allowedText));
        return m_allowed;
    }
    // The chosen function is copied into the button's closure. If the caller left it empty, run
    // makes the click do nothing instead of throwing.
    const auto action = m_model.action == BarCalendarAccessModel::Action::requestAccess
        ? m_actions.requestAccess
        : m_actions.openPrivacySettings;
    m_button = new BarButton(fromUTF8(*m_model.button),
        BarButtonStyle { .prominent = m_model.prominent, .destructive = false },
        [action] { run(action); });
    return m_button;
}

} // namespace tarnwick
