#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>

#include <string>
#include <string_view>

namespace tarnwick {

// What the notes options show: the note shown, and whether a new one can be begun.
struct BarNotesOptionsModel
{
    static constexpr std::string_view heading = "Note";
    static constexpr std::string_view rowTitle = "The note shown";
    static constexpr std::string_view newNoteDetail = "A new note, made as you type";
    static constexpr std::string_view newNoteLabel = "New Note";
    static constexpr std::int64_t titleLength = 40;

    std::string detail;
    bool canBeginNewNote = false;

    static BarNotesOptionsModel make(const BarEverydayState &state);
};

} // namespace tarnwick
