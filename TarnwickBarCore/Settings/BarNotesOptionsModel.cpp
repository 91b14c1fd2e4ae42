/*
 * Takes the shown note from the notes panel's own model, so the options and the panel speak of the
 * same note.
 */
#include <TarnwickBarCore/Settings/BarNotesOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Everyday/BarNotesEngine.h>
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>

namespace tarnwick {

BarNotesOptionsModel BarNotesOptionsModel::make(const BarEverydayState &state)
{
    const auto shown = BarNotesPanelModel::make(state).shownNote;
    // With no note shown, typing already makes a new one, so there is none to begin.
    if (!shown)
        return { std::string(newNoteDetail), false };
    return { BarNoteText::title(shown->text, titleLength), true };
}

} // namespace tarnwick
