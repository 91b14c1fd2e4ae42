/*
 * Supplies the notes options with the title of the shown note, or with a fixed text and false when
 * there is none.
 */
#include <TarnwickBarCore/BarNotesOptionsModel.h>

#include <TarnwickBarCore/BarEveryday.h>
#include <TarnwickBarCore/BarNotesPanelModel.h>
#include <TarnwickBarCore/BarNotesEngine.h>
#include <TarnwickBarCore/BarEverydayListTexts.h>

namespace tarnwick {

BarNotesOptionsModel BarNotesOptionsModel::make(const BarEverydayState &state)
{
    // The choice of note is left to the panel model, so both name the same one.
    const auto shown = BarNotesPanelModel::make(state).shownNote;
    if (!shown)
        return { std::string(newNoteDetail), false };
    return { BarNoteText::title(shown->text, titleLength), true };
}

} // namespace tarnwick
