/*
 * Holds a list of notes, applies edits to it by comparing times, reads and writes it as JSON, and
 * builds a first list from the stored data of two sibling apps. Both JSON sources go through
 * readNotes and readNote, which take the date reader as a parameter because the two write times
 * differently. Migration collects Jetty's widgets and Orrery's notes and folds them together in
 * merged, Jetty's first. Edits find their note by id, so an id must stay unique in the list.
 * NoteEditing stands apart: difference finds what changed between two texts, and carry moves a
 * selection across that change.
 */
#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

using SharedJSON::JSON;
using DateReader = std::optional<Date> (*)(const JSON &);

std::optional<Date> internetDate(const JSON &json)
{
    // The type is tested first because get_ref throws when the value is not a string.
    return json.is_string() ? SharedJSON::internetDate(json.get_ref<const std::string &>())
                            : std::nullopt;
}

// Only a missing or unreadable id rejects the element, since nothing could refer to the note
// without it. Every other field falls back to a default.
std::optional<QuickNote> readNote(const JSON &element, DateReader readDate)
{
    const auto *id = SharedJSON::field(element, "id");
    const auto uuid = id ? SharedJSON::uuid(*id) : std::nullopt;
    if (!uuid)
        return std::nullopt;
    const auto optionalField = [&](std::string_view key, auto read) {
        const auto *value = SharedJSON::field(element, key);
        return value ? read(*value) : std::nullopt;
    };
    const auto created = optionalField("created", readDate);
    const auto modified = optionalField("modified", readDate);
    // Each time stands in for the other: with only "modified" present, created takes the same
    // value. With neither, both become distantPast, so any edit with a real date counts as newer.
    return QuickNote(*uuid, optionalField("text", SharedJSON::string).value_or(""),
        created.value_or(modified.value_or(SharedJSON::distantPast)),
        modified.value_or(created.value_or(SharedJSON::distantPast)),
        optionalField("pinned", SharedJSON::boolean).value_or(false));
}

std::optional<SharedNotes> readNotes(const JSON &json, DateReader readDate)
{
    if (!json.is_object())
        return std::nullopt;
    SharedNotes value;
    const auto *version = SharedJSON::field(json, "version");
    // The version found is kept as it is, even when it differs from currentVersion, and toJSON
    // writes it back.
    value.version = (version ? SharedJSON::integer(*version) : std::nullopt)
                        .value_or(SharedNotes::currentVersion);
    value.notes = DayLenient::decodeArray(SharedJSON::field(json, "notes"),
        [&](const JSON &element) { return readNote(element, readDate); });
    // Lookups by id stop at the first match, so a second note with the same id could never be
    // reached or edited.
    SharedJSON::keepFirstOfEachKey(value.notes, [](const QuickNote &note) { return note.id; });
    return value;
}

// The iterator points into the vector, so it must not be used after a note has been added or
// erased.
auto noteWithID(std::vector<QuickNote> &notes, const UUID &id)
{
    return std::find_if(
        notes.begin(), notes.end(), [&](const QuickNote &note) { return note.id == id; });
}

// Used only to match notes during import. The stored texts keep their outer white space.
bool sameTrimmedText(std::string_view a, std::string_view b)
{
    return SharedText::equal(SharedText::trimmed(a), SharedText::trimmed(b));
}

// Gives nothing unless the element has a readable id and its kind is "note". Missing or unreadable
// options count as an empty map, which leaves the text blank, and adoptJettyWidgets then passes
// over the widget.
std::optional<SharedNotes::JettyWidget> noteWidget(const JSON &element)
{
    const auto *id = SharedJSON::field(element, "id");
    const auto *kind = SharedJSON::field(element, "kind");
    const auto widget = id ? SharedJSON::uuid(*id) : std::nullopt;
    if (!widget || !kind || *kind != "note")
        return std::nullopt;
    const auto *optionsField = SharedJSON::field(element, "options");
    const auto options = (optionsField ? SharedJSON::stringMap(*optionsField) : std::nullopt)
                             .value_or(std::map<std::string, std::string> {});
    const auto option = [&](const std::string &key) -> std::optional<std::string> {
        const auto it = options.find(key);
        return it == options.end() ? std::nullopt : std::optional(it->second);
    };
    const auto note = option("note");
    return SharedNotes::JettyWidget { *widget, note ? UUID::fromString(*note) : std::nullopt,
        option("text").value_or("") };
}

} // namespace

QuickNote::QuickNote(
    UUID id, std::string text, Date created, std::optional<Date> modified, bool pinned)
    : id(id)
    , text(std::move(text))
    , created(created)
    , modified(modified.value_or(created))
    , pinned(pinned)
{
}

bool QuickNote::isBlank() const
{
    return isBlank(text);
}

bool QuickNote::isBlank(std::string_view text)
{
    return SharedText::isBlank(text);
}

// The defaulted comparison of SharedNotes goes through this for its notes, pair by pair in stored
// order, so two lists with the same notes in another order are unequal.
bool operator==(const QuickNote &a, const QuickNote &b)
{
    return a.id == b.id && SharedText::equal(a.text, b.text) && a.created == b.created
        && a.modified == b.modified && a.pinned == b.pinned;
}

bool operator==(const SharedNotes::JettyWidget &a, const SharedNotes::JettyWidget &b)
{
    return a.widget == b.widget && a.note == b.note && SharedText::equal(a.text, b.text);
}

// The pointer leads into the notes vector and is good only until the list next changes. Use note
// for a copy that outlasts a change.
const QuickNote *SharedNotes::find(const UUID &id) const
{
    const auto it = std::find_if(
        notes.begin(), notes.end(), [&](const QuickNote &note) { return note.id == id; });
    return it == notes.end() ? nullptr : &*it;
}

std::optional<QuickNote> SharedNotes::note(const UUID &id) const
{
    const QuickNote *found = find(id);
    return found ? std::optional(*found) : std::nullopt;
}

// With a stored time of 10:05 and an edit at 10:00, the stored note wins when now is 10:06. When
// now is 10:01 the stored time lies in the future and the edit goes through. Equal times also let
// the edit through.
bool SharedNotes::isLater(Date stored, Date edit, Date now)
{
    return stored > edit && stored <= now;
}

void SharedNotes::setText(std::string_view text, const UUID &id, Date at, Date now)
{
    const auto it = noteWithID(notes, id);
    if (it == notes.end()) {
        if (!QuickNote::isBlank(text))
            notes.emplace_back(id, std::string(text), at, at, false);
        return;
    }
    // This comes before the blank check, so that an old edit with a blank text cannot erase newer
    // words. When at equals now, as in the shorter overload, the test can never hold and the edit
    // is always taken.
    if (isLater(it->modified, at, now))
        return;
    if (QuickNote::isBlank(text)) {
        notes.erase(it);
        return;
    }
    // An unchanged text keeps its modification time. Otherwise merely saving again would make this
    // copy look newer than a real edit made elsewhere.
    if (SharedText::equal(it->text, text))
        return;
    it->text = std::string(text);
    it->modified = at;
}

// Takes over text, modification time and pinned flag, but never the creation time of a note
// already held. A blank incoming note adds nothing and erases the stored one, unless that one is
// later.
void SharedNotes::put(const QuickNote &incoming, Date now)
{
    const auto it = noteWithID(notes, incoming.id);
    if (it == notes.end()) {
        if (!incoming.isBlank())
            notes.push_back(incoming);
        return;
    }
    if (isLater(it->modified, incoming.modified, now)) {
        // The pinned flag has no time of its own, so the incoming one is taken even when the
        // stored text wins.
        it->pinned = incoming.pinned;
        return;
    }
    if (incoming.isBlank()) {
        notes.erase(it);
        return;
    }
    it->text = incoming.text;
    it->modified = incoming.modified;
    it->pinned = incoming.pinned;
}

// Unlike a blank text given to setText or put, this compares no times. An unknown id changes
// nothing.
void SharedNotes::remove(const UUID &id)
{
    std::erase_if(notes, [&](const QuickNote &note) { return note.id == id; });
}

std::filesystem::path SharedNotes::fileURL()
{
    return SharedDocuments::folderURL() / "notes.json";
}

// The namespace is checked before anything is read, so the sibling apps' data stays out of a
// namespaced run. Only two empty lists count as nothing to import: widgets that are all blank
// still produce a value, with no notes in it.
std::optional<SharedNotes> SharedNotes::migrated(const Clock &clock)
{
    if (SharedDocuments::namespaceName())
        return std::nullopt;
    const auto widgets = jettyWidgets(jettyDefaultsDomain);
    const auto bytes = AtomicFile::read(orreryNotesFileURL());
    // A file that cannot be read and one that is not a notes value both become an empty list, so
    // Jetty's widgets are still imported.
    const auto orrery
        = (bytes ? orreryNotes(*bytes) : std::nullopt).value_or(std::vector<QuickNote> {});
    if (widgets.empty() && orrery.empty())
        return std::nullopt;
    return merged(widgets, orrery, clock.now());
}

std::vector<SharedNotes::JettyWidget> SharedNotes::jettyWidgets(std::string_view defaultsDomain)
{
    const auto bytes = JettyWidgetRecord::widgetList(defaultsDomain);
    return bytes ? jettyWidgetsFromWidgetList(*bytes) : std::vector<JettyWidget> {};
}

std::vector<SharedNotes::JettyWidget> SharedNotes::jettyWidgetsFromWidgetList(
    std::string_view bytes)
{
    const auto json = SharedJSON::parse(bytes);
    return json ? DayLenient::decodeArray(&*json, noteWidget) : std::vector<JettyWidget> {};
}

std::filesystem::path SharedNotes::orreryNotesFileURL()
{
    return XdgPaths::applicationSupport() / "Tarnwick Orrery" / "Notes.json";
}

std::optional<std::vector<QuickNote>> SharedNotes::orreryNotes(std::string_view bytes)
{
    const auto json = SharedJSON::parse(bytes);
    auto value = json ? readNotes(*json, internetDate) : std::nullopt;
    if (!value)
        return std::nullopt;
    // The move is needed because a member of a local value is not moved implicitly on return;
    // without it all the notes would be copied.
    return std::move(value->notes);
}

// The order decides who wins. Jetty's widgets enter an empty list first, so where an Orrery note
// has the same id or trimmed text, Jetty's version stays and Orrery's can only add its pin.
SharedNotes SharedNotes::merged(const std::vector<JettyWidget> &jettyWidgets,
    const std::vector<QuickNote> &orreryNotes, Date now)
{
    SharedNotes value;
    value.adoptJettyWidgets(jettyWidgets, {}, now);
    value.adoptNotes(orreryNotes);
    return value;
}

// The set shown holds the ids of notes already claimed by a widget; it is a copy, so the caller's
// set does not change. Each note can be claimed once, which keeps equal widgets apart: two widgets
// saying "milk", with no note ids and an empty list, become two notes, the second dated one second
// earlier.
void SharedNotes::adoptJettyWidgets(
    const std::vector<JettyWidget> &widgets, std::set<UUID> shown, Date now)
{
    for (std::size_t position = 0; position < widgets.size(); ++position) {
        const auto &widget = widgets[position];
        if (QuickNote::isBlank(widget.text))
            continue;
        // The position counts skipped blank widgets too, so the dates follow the widget order but
        // may have gaps.
        const Date stamp = now.adding(-static_cast<double>(position));
        // A widget that names no note lends its own id, so a later import finds the note made from
        // it.
        const UUID noteID = widget.note.value_or(widget.widget);
        if (const auto it = noteWithID(notes, noteID);
            it != notes.end() && !shown.contains(noteID)) {
            // A widget that names its note is matched by id alone, and the note's text stays even
            // when the widget's differs.
            if (sameTrimmedText(it->text, widget.text) || widget.note) {
                shown.insert(noteID);
                continue;
            }
            // Equal times mean the note has not been edited since it was made, so the widget's
            // newer text may replace it. An edited note is left alone, and the widget goes on to
            // look for its text elsewhere.
            if (it->created == it->modified) {
                it->text = widget.text;
                // The maximum keeps the modification time from falling before the creation time.
                it->modified = std::max(it->created, stamp);
                shown.insert(noteID);
                continue;
            }
        }
        const auto sameText = std::find_if(notes.begin(), notes.end(), [&](const QuickNote &note) {
            return !shown.contains(note.id) && sameTrimmedText(note.text, widget.text);
        });
        if (sameText != notes.end()) {
            shown.insert(sameText->id);
            continue;
        }
        // The id may be taken, either by a note another widget has claimed or by one edited since.
        // A random id then keeps ids unique.
        const UUID id = noteWithID(notes, noteID) == notes.end() ? noteID : UUID::random();
        notes.emplace_back(id, widget.text, stamp, stamp, false);
        shown.insert(id);
    }
}

void SharedNotes::adoptNotes(const std::vector<QuickNote> &incoming)
{
    for (const auto &note : incoming) {
        if (note.isBlank())
            continue;
        // The search also covers notes added earlier in this loop, so repeats within the incoming
        // list collapse into the first one.
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const QuickNote &existing) {
            return existing.id == note.id || sameTrimmedText(existing.text, note.text);
        });
        if (found == notes.end())
            notes.push_back(note);
        else if (note.pinned)
            found->pinned = true;
    }
}

std::optional<SharedNotes> SharedNotes::fromJSON(const nlohmann::json &json)
{
    return readNotes(json, SharedJSON::date);
}

// Replaces whatever json held. The explicit array makes an empty list come out as [] and gives
// push_back an array to add to.
void SharedNotes::toJSON(nlohmann::json &json) const
{
    json = { { "version", version }, { "notes", JSON::array() } };
    for (const auto &note : notes) {
        json["notes"].push_back({ { "id", note.id.uuidString() }, { "text", note.text },
            { "created", SharedJSON::dateValue(note.created) },
            { "modified", SharedJSON::dateValue(note.modified) }, { "pinned", note.pinned } });
    }
}

namespace NoteEditing {

namespace {

// A half-open range in UTF-16 code units: end is the first position after the character.
struct Cluster
{
    std::ptrdiff_t start;
    std::ptrdiff_t end;
};

// The user-perceived character holding a UTF-16 position.
class Characters
{
public:
    // The string refers to the caller's buffer without copying it, so the text must outlive this
    // object. The iterator in turn reads m_text, which is declared first and therefore destroyed
    // last.
    explicit Characters(std::u16string_view text)
        : m_text(false, text.data(), static_cast<int32_t>(text.size()))
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        m_iterator->setText(m_text);
    }

    // ICU moves a position inside a surrogate pair to the pair's start, so the character is found
    // from its end, which always lies past the position.
    Cluster at(std::ptrdiff_t position)
    {
        const int32_t end = m_iterator->following(static_cast<int32_t>(position));
        return { m_iterator->preceding(end), end };
    }

private:
    icu::UnicodeString m_text;
    std::unique_ptr<icu::BreakIterator> m_iterator;
};

// The limit must not exceed either length, since the views are indexed unchecked. The count is in
// code units and may stop inside a character; difference corrects that.
std::ptrdiff_t commonPrefix(std::u16string_view a, std::u16string_view b, std::ptrdiff_t limit)
{
    std::ptrdiff_t count = 0;
    while (
        count < limit && a[static_cast<std::size_t>(count)] == b[static_cast<std::size_t>(count)])
        ++count;
    return count;
}

std::ptrdiff_t commonSuffix(std::u16string_view a, std::u16string_view b, std::ptrdiff_t limit)
{
    std::ptrdiff_t count = 0;
    while (count < limit
        && a[a.size() - 1 - static_cast<std::size_t>(count)]
            == b[b.size() - 1 - static_cast<std::size_t>(count)])
        ++count;
    return count;
}

} // namespace

std::pair<TextRange, TextRange> difference(std::u16string_view from, std::u16string_view to)
{
    const auto oldLength = static_cast<std::ptrdiff_t>(from.size());
    const auto newLength = static_cast<std::ptrdiff_t>(to.size());
    const auto shorter = std::min(oldLength, newLength);
    Characters oldCharacters(from);
    Characters newCharacters(to);

    std::ptrdiff_t prefix = commonPrefix(from, to, shorter);
    // Moving back to a character start in one text can land inside a character of the other, so
    // both are checked until a pass changes nothing. For two emoji that share a first surrogate
    // the common prefix is 1, and this brings it back to 0.
    for (std::ptrdiff_t previous = -1; prefix != previous;) {
        previous = prefix;
        if (prefix >= 1 && prefix < oldLength)
            prefix = std::min(prefix, oldCharacters.at(prefix).start);
        if (prefix >= 1 && prefix < newLength)
            prefix = std::min(prefix, newCharacters.at(prefix).start);
    }

    // The suffix may use only what the prefix left over. From "a" to "aa" the prefix is 1 and
    // nothing remains; counting the same "a" again as suffix would give the old range a length of
    // -1.
    const auto maximumSuffix = shorter - prefix;
    std::ptrdiff_t suffix = maximumSuffix < 1 ? 0 : commonSuffix(from, to, maximumSuffix);
    // Shrinks the suffix until it starts on a character boundary in both texts. For "e" and "a"
    // carrying the same combining accent, the accent alone matches, the suffix drops from 1 to 0
    // and the whole character counts as changed. The suffix gets smaller on each further pass, so
    // the loop ends.
    while (suffix >= 1) {
        std::ptrdiff_t candidate = suffix;
        const auto oldPosition = oldLength - suffix;
        if (const auto cluster = oldCharacters.at(oldPosition); cluster.start < oldPosition)
            candidate = std::min(suffix, oldLength - cluster.end);
        const auto newPosition = newLength - candidate;
        // Once the candidate is 0 the position is the end of the text, where there is no character
        // to look up.
        if (newPosition >= 0 && newPosition < newLength) {
            if (const auto cluster = newCharacters.at(newPosition); cluster.start < newPosition)
                candidate = std::min(candidate, newLength - cluster.end);
        }
        if (candidate == suffix)
            break;
        suffix = std::max<std::ptrdiff_t>(candidate, 0);
    }

    const auto location = static_cast<std::size_t>(prefix);
    return { TextRange { location, static_cast<std::size_t>(oldLength - suffix - prefix) },
        TextRange { location, static_cast<std::size_t>(newLength - suffix - prefix) } };
}

// Positions up to the change stay, those inside the replaced part go to the end of the new part,
// and those after it shift by the difference in length. From "abc" to "aXbc", a selection at 2 of
// length 1 moves to 3 and still covers "c", while a caret at 1 stays before the "X".
TextRange carry(TextRange selection, std::u16string_view from, std::u16string_view to)
{
    const auto [oldRange, newRange] = difference(from, to);
    const auto change = static_cast<std::ptrdiff_t>(oldRange.location);
    const auto oldEnd = change + static_cast<std::ptrdiff_t>(oldRange.length);
    const auto newEnd = change + static_cast<std::ptrdiff_t>(newRange.length);
    const auto oldLength = static_cast<std::ptrdiff_t>(from.size());
    const auto newLength = static_cast<std::ptrdiff_t>(to.size());
    const auto map = [&](std::ptrdiff_t position) {
        if (position <= change)
            return position;
        if (position < oldEnd)
            return newEnd;
        return position - oldLength + newLength;
    };
    const auto selectionStart = static_cast<std::ptrdiff_t>(selection.location);
    // Clamping keeps a selection that reached past the old text inside the new one, and the end is
    // never placed before the start, so the unsigned length cannot wrap.
    const auto start = std::clamp<std::ptrdiff_t>(map(selectionStart), 0, newLength);
    const auto end = std::clamp<std::ptrdiff_t>(
        map(selectionStart + static_cast<std::ptrdiff_t>(selection.length)), start, newLength);
    return { static_cast<std::size_t>(start), static_cast<std::size_t>(end - start) };
}

} // namespace NoteEditing

} // namespace tarnwick
