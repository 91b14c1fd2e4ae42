#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickPlatform/Files/AtomicFile.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the notes panel derives from the day state: the note shown and the menu's other notes.
struct BarNotesPanelModel
{
    static constexpr std::string_view title = "Notes";
    static constexpr std::string_view placeholder = "Type a note\u2026";
    // In place of the placeholder while the stored notes cannot be read.
    static constexpr std::string_view unreadableTitle = "The notes cannot be read";
    static constexpr std::string_view pendingFooter = "The same note in Orrery and Jetty";
    static constexpr std::string_view savedFooter = "Saved \u00b7 the same note in Orrery and Jetty";
    static constexpr std::string_view menuHelp = "Another note";
    static constexpr std::string_view newNoteLabel = "New Note";
    static constexpr std::string_view editorLabel = "Note";
    static constexpr std::int64_t menuTitleLength = 40;

    struct MenuEntry
    {
        UUID id;
        std::string label;

        friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
    };

    std::optional<QuickNote> shownNote;
    // Not blank, not the shown one, newest first, at most 8.
    std::vector<MenuEntry> otherNotes;

    static BarNotesPanelModel make(const BarEverydayState &state);
    // The note with `id` among `notes`; none without an id or a match.
    static std::optional<QuickNote> noteWithID(
        const std::vector<QuickNote> &notes, const std::optional<UUID> &id);
    // "Saved" only once there is something saved: an empty note has nothing to be saved, and a
    // change still pending, or a file just set aside, is not saved.
    static std::string_view footer(bool unsaved, bool empty);
    // What an empty editor shows: the placeholder, or, over a file that could not be read, that
    // it cannot be read and why, since the empty note is then not the user's.
    static std::string emptyEditorText(const std::optional<AtomicFile::Failure> &unreadable);
};

} // namespace tarnwick
