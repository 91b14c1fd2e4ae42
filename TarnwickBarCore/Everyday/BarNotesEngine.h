#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/PausedWrite.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class BarEveryday;

// The notes module's engine: keeps the shared "notes" document open while the module is wanted,
// mirrors its notes into the day state, settles which note is shown, and writes the editor's
// changes 0.6 s after the last one, so a burst of typing is one locked write, and within a
// second of the first change not written however steadily typing goes on. A pending change is
// written when the engine stops, and never over a change another app made meanwhile. A key only
// restarts the wait: the editor's text is read once, when the change is written.
class BarNotesEngine final : public BarEverydayEngine
{
public:
    static constexpr double saveDelay = 0.6;

    // An editor's change: the note it belongs to, the whole text, and the note's text as the
    // editor last took it in (none when no note had the id then).
    struct Edit
    {
        UUID id;
        std::string text;
        std::optional<std::string> base;
    };

    enum class SaveOutcome {
        nothingPending,
        saved,
        // Another app changed the note since the editor took it in: the edit became a new note,
        // which is then shown.
        savedAsNewNote,
        // The file could not be locked or written: the document keeps the change, shows it and
        // tries again.
        notSaved,
    };

    explicit BarNotesEngine(const Clock &clock = Clock::system());
    ~BarNotesEngine() override;

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;
    void optionsChanged(const BarEverydayOptions &options) override;

    // None before start and after stop.
    SharedDocument<SharedNotes> *document() const { return m_document.get(); }
    std::shared_ptr<BarEveryday> hub() const { return m_hub.lock(); }

    // Where a pending change comes from: asked once, when the change is written. Its owner
    // writes it (saveNow) before it goes.
    using EditSource = std::function<Edit()>;

    // Replaces any pending change and waits for a pause again, within the longest wait.
    void scheduleSave(EditSource source);
    // Writes the pending change at once, or else what the document still holds unwritten.
    SaveOutcome saveNow();
    bool isPending() const { return m_pending.value(); }
    [[nodiscard]] Subscription subscribeToPending(Published<bool>::Handler handler)
    {
        return m_pending.subscribe(std::move(handler));
    }
    // False while the notes file was found unreadable (and set aside) or gone, until the next
    // save: the notes shown are then held by nothing on disk.
    bool isStored() const { return m_stored.value(); }
    [[nodiscard]] Subscription subscribeToStored(Published<bool>::Handler handler)
    {
        return m_stored.subscribe(std::move(handler));
    }

    // Why the notes held are not all on disk; nothing while they are.
    const SharedDocument<SharedNotes>::NotSaved &notSaved() const { return m_notSaved.value(); }
    [[nodiscard]] Subscription subscribeToNotSaved(
        std::function<void(const SharedDocument<SharedNotes>::NotSaved &)> handler)
    {
        return m_notSaved.subscribe(std::move(handler));
    }

    // Why the notes file could not be read, so the notes held are not the user's and the file is
    // never written over; nothing while it reads or the engine is stopped.
    const SharedDocument<SharedNotes>::NotSaved &unreadable() const { return m_unreadable.value(); }
    [[nodiscard]] Subscription subscribeToUnreadable(
        std::function<void(const SharedDocument<SharedNotes>::NotSaved &)> handler)
    {
        return m_unreadable.subscribe(std::move(handler));
    }

    // Whether the text is what this engine last handed the document for the note, written or held.
    bool lastHanded(const UUID &id, std::string_view text) const
    {
        return m_lastWritten && m_lastWritten->noteID() == id && m_lastWritten->edit->text == text;
    }

    // Where the editor left its selection in a note, so that an editor opened on it again puts
    // the insertion point back there.
    void keepSelection(const UUID &id, std::u16string text, NoteEditing::TextRange selection);
    // The selection left in the note, carried over what changed in its text since; none when
    // no editor left one in it.
    std::optional<NoteEditing::TextRange> keptSelection(const UUID &id, std::u16string_view text) const;

    // The hub's notes engine while one runs.
    static std::shared_ptr<BarNotesEngine> of(const BarEveryday &hub);
    // The document's fallback: the sibling apps' older notes, imported once.
    static std::optional<SharedNotes> importLegacyNotes();

private:
    void settleNoteID(const BarEverydayOptions &options);
    SaveOutcome write(Edit edit);

    const Clock &m_clock;
    std::unique_ptr<SharedDocument<SharedNotes>> m_document;
    Subscription m_watch;
    Subscription m_storedWatch;
    std::weak_ptr<BarEveryday> m_hub;
    EditSource m_edit;
    // The edit last handed to the document, written or held for the next try, and the note of its
    // own it went to when another app had changed its note meanwhile.
    struct Written
    {
        std::shared_ptr<const Edit> edit;
        std::optional<UUID> movedTo;

        const UUID &noteID() const { return movedTo ? *movedTo : edit->id; }
    };
    std::optional<Written> m_lastWritten;
    // The new note a conflicting edit is written to, while the write runs; shared with the
    // change, which the document may run again later.
    std::shared_ptr<std::optional<UUID>> m_movedTo = std::make_shared<std::optional<UUID>>();
    Subscription m_notSavedWatch;
    Published<SharedDocument<SharedNotes>::NotSaved> m_notSaved;
    Subscription m_unreadableWatch;
    Published<SharedDocument<SharedNotes>::NotSaved> m_unreadable;
    struct KeptSelection
    {
        UUID id;
        std::u16string text;
        NoteEditing::TextRange selection;
    };
    std::optional<KeptSelection> m_keptSelection;
    Published<bool> m_pending { false };
    Published<bool> m_stored { true };
    PausedWrite m_saveTask { saveDelay, [this] { saveNow(); } };
};

} // namespace tarnwick
