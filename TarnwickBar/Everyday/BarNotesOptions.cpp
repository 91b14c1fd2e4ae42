/*
 * Builds a settings section of one heading and one row, whose detail text and button follow the
 * hub's state. Each state published remakes the model whole and copies it into the widgets; a
 * press of the button only writes a new note id to the options and touches no widget itself.
 */
#include <TarnwickBar/Everyday/BarNotesOptions.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Everyday/BarNotesPanel.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>

#include <QVBoxLayout>

namespace tarnwick {

BarNotesOptions::BarNotesOptions(std::shared_ptr<BarEveryday> everyday, QWidget *parent)
    : QWidget(parent)
    , m_everyday(std::move(everyday))
    , m_newNote(new BarButton(fromUTF8(BarNotesOptionsModel::newNoteLabel), BarButtonStyle { false, false },
          [this] { newNote(); }))
{
    m_model = BarNotesOptionsModel::make(m_everyday->state());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new BarHeading(fromUTF8(BarNotesOptionsModel::heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    m_row = new BarRow(BarRow::Fields::titled(fromUTF8(BarNotesOptionsModel::rowTitle),
                           QString::fromStdString(m_model.detail)),
        m_newNote);
    group->addRow(m_row);
    layout->addWidget(group);
    // Subscribed only once the row exists: reevaluate() writes through m_row, which holds no valid
    // pointer before that.
    m_subscriptions.insert(
        m_everyday->subscribeToState([this](const BarEverydayState &) { reevaluate(); }));
    // The row already has its detail, but only this call sets whether the button is enabled at the
    // start.
    reevaluate();
}

QWidget *BarNotesOptions::make(const BarEverydayViewContext &context)
{
    return new BarNotesOptions(context.everyday);
}

void BarNotesOptions::newNote()
{
    const auto engine = BarNotesEngine::of(*m_everyday);
    // With no engine, or an engine without a hub, the press does nothing.
    const auto hub = engine ? engine->hub() : nullptr;
    if (hub)
        hub->saveOptions([](BarEverydayOptions &options) { options.noteID = UUID::random(); });
}

void BarNotesOptions::reevaluate()
{
    m_model = BarNotesOptionsModel::make(m_everyday->state());
    m_row->setDetail(QString::fromStdString(m_model.detail));
    m_newNote->setEnabled(m_model.canBeginNewNote);
}

} // namespace tarnwick
