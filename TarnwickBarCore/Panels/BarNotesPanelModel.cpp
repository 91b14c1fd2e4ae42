/*
 * Derives the notes panel's content from the day state: the selected note, and labelled menu
 * entries for the others. The footer and the empty editor's text are chosen separately, from
 * conditions the caller passes in.
 */
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickKit/Foundation/NotSavedWords.h>

namespace tarnwick {

BarNotesPanelModel BarNotesPanelModel::make(const BarEverydayState &state)
{
    BarNotesPanelModel model;
    model.shownNote = noteWithID(state.notes, state.noteID);
    for (const auto &note :
        BarNoteText::otherNotes(state.notes, state.noteID, BarNoteText::panelOtherNotes)) {
        model.otherNotes.push_back({ note.id, BarNoteText::title(note.text, menuTitleLength) });
    }
    return model;
}

std::optional<QuickNote> BarNotesPanelModel::noteWithID(
    const std::vector<QuickNote> &notes, const std::optional<UUID> &id)
{
    if (!id)
        return std::nullopt;
    // The first match wins and is returned as a copy, so the model does not point into the day
    // state.
    for (const auto &note : notes) {
        if (note.id == *id)
            return note;
    }
    return std::nullopt;
}

std::string_view BarNotesPanelModel::footer(bool unsaved, bool empty)
{
    // Either flag is enough for the pending footer, so "Saved" needs a note with text and no
    // change waiting.
    return unsaved || empty ? pendingFooter : savedFooter;
}

std::string BarNotesPanelModel::emptyEditorText(const std::optional<AtomicFile::Failure> &unreadable)
{
    if (!unreadable)
        return std::string(placeholder);
    return std::string(unreadableTitle) + "\n" + NotSavedWords::unreadSentence(*unreadable);
}

} // namespace tarnwick
