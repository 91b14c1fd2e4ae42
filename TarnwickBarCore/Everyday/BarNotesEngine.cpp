#include <TarnwickBarCore/Everyday/BarNotesEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <utility>

namespace tarnwick {

namespace {

// Whether another app changed the note since the editor took in `base`. The text this engine
// last wrote to the note is its own: typing that goes on past a write still has the older base.
bool changedElsewhere(const QuickNote *stored, const std::optional<std::string> &base, const std::string *lastWritten)
{
    if (!stored)
        return false;
    if (lastWritten && SharedText::equal(stored->text, *lastWritten))
        return false;
    return !base || !SharedText::equal(stored->text, *base);
}

} // namespace

BarNotesEngine::BarNotesEngine(const Clock &clock)
    : m_clock(clock)
{
}

BarNotesEngine::~BarNotesEngine() = default;

void BarNotesEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    m_document = std::make_unique<SharedDocument<SharedNotes>>(
        std::string(SharedNotes::documentName), SharedNotes(), importLegacyNotes);
    std::weak_ptr<BarEveryday> weakHub = hub;
    // An edit moved to a note of its own is shown in the same publication as the note itself,
    // so the editor never flashes the other app's text in between.
    m_watch = m_document->subscribe([this, weakHub](const SharedNotes &value) {
        if (const auto owner = weakHub.lock()) {
            owner->update([&](BarEverydayState &state) {
                state.notes = value.notes;
                if (*m_movedTo)
                    state.noteID = **m_movedTo;
            });
        }
    });
    m_storedWatch
        = m_document->subscribeToStored([this](bool stored) { m_stored.setIfChanged(stored); });
    m_stored.setIfChanged(m_document->isStored());
    m_notSavedWatch = m_document->subscribeToNotSaved(
        [this](const SharedDocument<SharedNotes>::NotSaved &why) { m_notSaved.setIfChanged(why); });
    m_notSaved.setIfChanged(m_document->notSaved());
    m_unreadableWatch = m_document->subscribeToUnreadable(
        [this](
            const SharedDocument<SharedNotes>::NotSaved &why) { m_unreadable.setIfChanged(why); });
    m_unreadable.setIfChanged(m_document->unreadable());
    settleNoteID(hub->options());
}

void BarNotesEngine::stop()
{
    m_watch.cancel();
    saveNow();
    m_storedWatch.cancel();
    m_notSavedWatch.cancel();
    m_unreadableWatch.cancel();
    m_document.reset();
    m_stored.setIfChanged(true);
    m_notSaved.setIfChanged(std::nullopt);
    m_unreadable.setIfChanged(std::nullopt);
}

void BarNotesEngine::optionsChanged(const BarEverydayOptions &options)
{
    settleNoteID(options);
}

void BarNotesEngine::settleNoteID(const BarEverydayOptions &options)
{
    const auto owner = m_hub.lock();
    if (!owner || !m_document)
        return;
    const UUID id = BarNoteText::noteID(m_document->value().notes, options.noteID, UUID::random);
    owner->update([&](BarEverydayState &state) { state.noteID = id; });
    if (options.noteID != id)
        owner->saveOptions([&](BarEverydayOptions &kept) { kept.noteID = id; });
}

void BarNotesEngine::scheduleSave(EditSource source)
{
    m_edit = std::move(source);
    m_saveTask.changed();
    m_pending.setIfChanged(true);
}

BarNotesEngine::SaveOutcome BarNotesEngine::saveNow()
{
    m_saveTask.cancel();
    if (!m_edit && m_document && m_document->notSaved())
        return isSaved(m_document->saveHeld()) ? SaveOutcome::saved : SaveOutcome::notSaved;
    if (!m_edit)
        return SaveOutcome::nothingPending;
    Edit edit = std::exchange(m_edit, {})();
    m_pending.setIfChanged(false);
    if (!m_document)
        return SaveOutcome::notSaved;
    return write(std::move(edit));
}

// A long note's text is copied once, into the notes written: the change, which the document may
// make again later, shares the edit with the record of what was last written.
BarNotesEngine::SaveOutcome BarNotesEngine::write(Edit taken)
{
    const Date now = m_clock.now();
    const UUID newNote = UUID::random();
    const auto edit = std::make_shared<const Edit>(std::move(taken));
    const auto lastWritten
        = m_lastWritten && m_lastWritten->noteID() == edit->id ? m_lastWritten->edit : nullptr;
    // Handed before the write: the document publishes the written value from within it, and an
    // editor told of its own text must not take it in again over the keys it has yet to insert.
    m_lastWritten = Written { edit, std::nullopt };
    const auto written = m_document->update(
        [edit, now, newNote, lastWritten, movedTo = m_movedTo](SharedNotes &notes) {
            const QuickNote *stored = notes.find(edit->id);
            if (!changedElsewhere(stored, edit->base, lastWritten ? &lastWritten->text : nullptr)) {
                notes.setText(edit->text, edit->id, now);
                return;
            }
            // Both changes are kept: the other app's stays in the note, this one becomes a note of
            // its own. An emptied editor does not delete a note that changed meanwhile.
            if (SharedText::equal(stored->text, edit->text) || QuickNote::isBlank(edit->text))
                return;
            *movedTo = newNote;
            notes.setText(edit->text, newNote, now);
        });
    const auto movedTo = std::exchange(*m_movedTo, std::nullopt);
    if (movedTo)
        m_lastWritten->movedTo = *movedTo;
    if (!isSaved(written))
        return SaveOutcome::notSaved;
    if (!movedTo)
        return SaveOutcome::saved;
    if (const auto owner = m_hub.lock())
        owner->saveOptions([&](BarEverydayOptions &kept) { kept.noteID = *movedTo; });
    return SaveOutcome::savedAsNewNote;
}

void BarNotesEngine::keepSelection(
    const UUID &id, std::u16string text, NoteEditing::TextRange selection)
{
    m_keptSelection = KeptSelection { id, std::move(text), selection };
}

std::optional<NoteEditing::TextRange> BarNotesEngine::keptSelection(
    const UUID &id, std::u16string_view text) const
{
    if (!m_keptSelection || m_keptSelection->id != id)
        return std::nullopt;
    return NoteEditing::carry(m_keptSelection->selection, m_keptSelection->text, text);
}

std::shared_ptr<BarNotesEngine> BarNotesEngine::of(const BarEveryday &hub)
{
    const auto entry = hub.engines().find(BarModuleID::notes);
    if (entry == hub.engines().end())
        return nullptr;
    return std::dynamic_pointer_cast<BarNotesEngine>(entry->second);
}

std::optional<SharedNotes> BarNotesEngine::importLegacyNotes()
{
    return SharedNotes::migrated();
}

} // namespace tarnwick
