#pragma once

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// One shared note. Its text is stored exactly as typed, never trimmed.
struct QuickNote
{
    UUID id;
    std::string text;
    Date created;
    Date modified;
    bool pinned = false;

    // Without a modification time the note counts as modified when it was made.
    QuickNote(UUID id, std::string text, Date created, std::optional<Date> modified = std::nullopt,
        bool pinned = false);

    // Empty once the white space and line breaks at both ends are gone.
    bool isBlank() const;
    static bool isBlank(std::string_view text);

    friend bool operator==(const QuickNote &, const QuickNote &);
};

// The value of the shared document "notes". Between apps the later modification wins, except
// that a stored time lying in the future does not block an edit.
struct SharedNotes
{
    static constexpr std::string_view documentName = "notes";
    static constexpr std::int64_t currentVersion = 1;
    // Notes have no length limit of their own, but they are typed into a small panel: 16 MiB
    // holds thousands of pages (a long novel is about 1 MiB) while reading the largest file, with
    // the copies a read and an edit make, stays within a few hundred MB and about a second. A
    // larger file is set aside whole and said, never cut.
    static constexpr std::size_t largestFile = 16 * 1024 * 1024;
    static constexpr std::string_view jettyDefaultsDomain = "app.hollowmarsh.jetty";

    // One note widget of the sibling app Tarnwick Jetty.
    struct JettyWidget
    {
        UUID widget;
        std::optional<UUID> note;
        std::string text;

        friend bool operator==(const JettyWidget &, const JettyWidget &);
    };

    std::int64_t version = currentVersion;
    // In stored order, new notes at the end; no two with one id.
    std::vector<QuickNote> notes;

    SharedNotes() = default;
    explicit SharedNotes(std::vector<QuickNote> notes)
        : notes(std::move(notes))
    {
    }

    // The note held with the id, without copying its text; none when no note has it.
    const QuickNote *find(const UUID &id) const;
    std::optional<QuickNote> note(const UUID &id) const;
    // The stored time is later than the edit's and not later than now.
    static bool isLater(Date stored, Date edit, Date now);
    // Typing into a note: a blank text removes it, a new identifier with a text makes it, and a
    // change stored later than the edit wins.
    void setText(std::string_view text, const UUID &id, Date at, Date now);
    void setText(std::string_view text, const UUID &id, Date now) { setText(text, id, now, now); }
    // Merging a whole note from elsewhere.
    void put(const QuickNote &incoming, Date now);
    void remove(const UUID &id);

    // The notes document's file in the shared folder.
    static std::filesystem::path fileURL();

    // The import of older storage, passed as the document's `migrate`: nothing while a
    // namespace is set, or when neither sibling app kept a note.
    static std::optional<SharedNotes> migrated(const Clock &clock = Clock::system());
    static std::vector<JettyWidget> jettyWidgets(std::string_view defaultsDomain);
    static std::vector<JettyWidget> jettyWidgetsFromWidgetList(std::string_view bytes);
    static std::filesystem::path orreryNotesFileURL();
    // The notes of Tarnwick Orrery's file, whose times are ISO 8601 texts; nothing when the
    // bytes are not a notes value.
    static std::optional<std::vector<QuickNote>> orreryNotes(std::string_view bytes);
    static SharedNotes merged(const std::vector<JettyWidget> &jettyWidgets,
        const std::vector<QuickNote> &orreryNotes, Date now);
    // Each non-blank widget becomes a note unless it matches one not matched yet; widget i is
    // dated now minus i seconds.
    void adoptJettyWidgets(const std::vector<JettyWidget> &widgets, std::set<UUID> shown, Date now);
    // Notes whose id or trimmed text is already here only lend their pinned flag.
    void adoptNotes(const std::vector<QuickNote> &incoming);

    static std::optional<SharedNotes> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedNotes &, const SharedNotes &) = default;
};

// Keeping an editor's selection while its text changes underneath it. Positions and lengths
// count UTF-16 code units; changes are widened to whole user-perceived characters.
namespace NoteEditing {

struct TextRange
{
    std::size_t location = 0;
    std::size_t length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The changed part of the old text and of the new text; both start at the same location.
std::pair<TextRange, TextRange> difference(std::u16string_view from, std::u16string_view to);
TextRange carry(TextRange selection, std::u16string_view from, std::u16string_view to);

} // namespace NoteEditing

} // namespace tarnwick
