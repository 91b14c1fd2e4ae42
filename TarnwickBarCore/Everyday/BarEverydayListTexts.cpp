/*
 * Picks which notes, reminders, shelf files and to-do list the modules show, and words them. Each
 * group first selects (preferredNote, visible, items, list) and then turns the selection into a
 * title, count, summary or label. The functions keep nothing between calls: the lists, the present
 * moment, the calendar and the locale come in as arguments, and the results are new values. Counts
 * for the items go through NumberText with a locale, while labels and panel phrases use plain
 * digits.
 */
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <algorithm>
#include <limits>
#include <tuple>

namespace tarnwick {

namespace {

std::string plainDigits(std::int64_t value)
{
    return std::to_string(value);
}

std::optional<std::string> positiveCount(std::int64_t count, std::string_view locale)
{
    // Zero and negative counts give nothing, so the item carries no number at all instead of a 0.
    if (count < 1)
        return std::nullopt;
    return NumberText::integer(count, locale);
}

} // namespace

namespace BarNoteText {

namespace {

// A title reads its note only as far as its first line with words, and of that line only as
// many bytes as its shortened form needs: a first guess of this many bytes a character, doubled
// while the piece read holds too few characters.
constexpr std::size_t bytesPerCharacterGuess = 16;

// The length of the line break at `index`, 0 when none starts there. Every kind counts: LF, VT,
// FF, CR, U+0085, U+2028 and U+2029 (CR LF reads as a break and an empty line).
std::size_t lineBreakLength(std::string_view text, std::size_t index)
{
    // The index may equal the text's size, which leaves an empty rest, but must not pass it,
    // because substr throws then.
    const auto rest = text.substr(index);
    if (rest.empty())
        return 0;
    if (rest[0] == '\n' || rest[0] == '\v' || rest[0] == '\f' || rest[0] == '\r')
        return 1;
    // The returned lengths are UTF-8 byte counts: U+0085 takes two bytes, U+2028 and U+2029 take
    // three.
    if (rest.starts_with("\u0085"))
        return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029"))
        return 3;
    return 0;
}

// Where the line that goes on at `index` ends, looking no further than `reach` bytes.
std::size_t lineEnd(std::string_view text, std::size_t index, std::size_t reach)
{
    // Comparing with the bytes left, not adding first, keeps a huge reach from overflowing; the
    // index must not be past the end. With 100 bytes, index 10 and reach 32, the search stops at
    // byte 42.
    const std::size_t last = reach < text.size() - index ? index + reach : text.size();
    for (std::size_t end = index; end < last; ++end) {
        if (lineBreakLength(text, end) > 0)
            return end;
    }
    // Never inside a UTF-8 sequence.
    std::size_t end = last;
    // Bytes of the form 10xxxxxx continue a character, so a cut that lands on one moves back to
    // the byte that starts it. A cut at the end of the text stays where it is.
    while (end > index && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// Past the spaces, tabs and line breaks at `index` that need no decoding.
std::size_t skippingPlainBlanks(std::string_view text, std::size_t index)
{
    while (index < text.size()) {
        if (text[index] == ' ' || text[index] == '\t')
            ++index;
        else if (const auto length = lineBreakLength(text, index))
            index += length;
        else
            break;
    }
    return index;
}

} // namespace

// Reads the line in growing pieces, so a very long note is not scanned to its end for a short
// title. A text with nothing but blanks, or none at all, gives an empty title.
std::string title(std::string_view text, std::int64_t limit)
{
    // A limit below 1 counts as 1 when deciding how much to read; shortenedText still receives the
    // limit as it was given.
    const auto enough = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    std::size_t index = skippingPlainBlanks(text, 0);
    // The extra character lets a line prove that it is longer than the limit. Capping by the
    // text's size keeps the product small for a huge limit. A limit of 40 on a 1000-byte text
    // gives 41 * 16 = 656 bytes.
    std::size_t reach = (std::min(enough, text.size()) + 1) * bytesPerCharacterGuess;
    while (index < text.size()) {
        const std::size_t end = lineEnd(text, index, reach);
        const auto trimmed = UnicodeText::trimmingWhitespace(text.substr(index, end - index));
        // True when the piece was cut by the reach, not by a line break or the end of the text, so
        // more of the same line follows.
        const bool lineGoesOn = end < text.size() && lineBreakLength(text, end) == 0;
        if (trimmed.empty()) {
            // Only other blanks (a no-break or an ideographic space): the line may go on.
            index = skippingPlainBlanks(text, end);
            continue;
        }
        // Past the limit the line's rest cannot change what is shown.
        if (!lineGoesOn || UnicodeText::characterCount(trimmed) > enough)
            return shortenedText(trimmed, limit);
        // The index stays put, so the same line is read again from its start with twice the reach,
        // 656 bytes becoming 1312. One visible character can be built from many code points, so no
        // fixed reach would do.
        reach *= 2;
    }
    return {};
}

std::optional<QuickNote> preferredNote(const std::vector<QuickNote> &notes)
{
    if (notes.empty())
        return std::nullopt;
    const QuickNote *chosen = &notes.front();
    for (const auto &candidate : notes) {
        // Dates are compared only between notes with the same pinned state, and strictly, so the
        // earlier note stays on a tie. An unpinned note of time 30 followed by pinned ones of
        // times 10 and 20 ends with the pinned 20.
        const bool later
            = candidate.pinned == chosen->pinned && candidate.modified > chosen->modified;
        const bool pinnedOverUnpinned = candidate.pinned && !chosen->pinned;
        if (later || pinnedOverUnpinned)
            chosen = &candidate;
    }
    return *chosen;
}

std::optional<QuickNote> note(const std::vector<QuickNote> &notes, const std::optional<UUID> &id)
{
    if (!id)
        return preferredNote(notes);
    const auto found = std::ranges::find(notes, *id, &QuickNote::id);
    return found == notes.end() ? std::nullopt : std::optional(*found);
}

UUID noteID(
    const std::vector<QuickNote> &notes, const std::optional<UUID> &chosen, const UUIDMaker &makeID)
{
    // The chosen id is returned without checking that a note has it, so it can name a note that is
    // not in the list. The maker is called only when nothing is chosen and there are no notes.
    if (chosen)
        return *chosen;
    if (const auto preferred = preferredNote(notes))
        return preferred->id;
    return makeID();
}

std::vector<QuickNote> otherNotes(
    const std::vector<QuickNote> &notes, const std::optional<UUID> &leftOut, std::size_t limit)
{
    std::vector<QuickNote> others;
    // Without an id to leave out the comparison holds for every note, so only blank ones are
    // dropped.
    std::ranges::copy_if(notes, std::back_inserter(others),
        [&](const QuickNote &note) { return note.id != leftOut && !note.isBlank(); });
    // Sorting comes before the cut, so the limit keeps the newest notes and not the first in the
    // list. Notes with equal times keep their list order.
    std::ranges::stable_sort(others, std::ranges::greater(), &QuickNote::modified);
    if (others.size() > limit)
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(limit), others.end());
    return others;
}

std::string label(const std::optional<QuickNote> &note)
{
    // Without the blank test a note with no words would read "Note: " and nothing after it, since
    // its title is empty.
    if (!note || note->isBlank())
        return "Notes";
    return "Note: " + title(note->text, itemTitleLimit);
}

} // namespace BarNoteText

namespace BarReminderText {

std::vector<BarReminder> visible(const std::vector<BarReminder> &reminders, Date now,
    bool includeOverdue, const IcuCalendar &calendar)
{
    const Date startOfDay = calendar.startOfDay(now);
    // The calendar adds the day because a day with a clock change is not 24 hours long. If it
    // cannot, there is no upper bound and nothing is shown.
    const auto startOfNextDay = calendar.adding(CalendarUnit::day, 1, startOfDay);
    if (!startOfNextDay)
        return {};
    std::vector<BarReminder> shown;
    std::ranges::copy_if(reminders, std::back_inserter(shown), [&](const BarReminder &reminder) {
        // The next midnight itself is outside today. Leaving out overdue reminders drops only
        // those from earlier days: at 15:00 one due at 09:00 today still shows.
        return !reminder.isCompleted && reminder.due && *reminder.due < *startOfNextDay
            && (includeOverdue || *reminder.due >= startOfDay);
    });
    // Titles in code-point order of their composed forms: the same order on every computer.
    const auto key = [](const BarReminder &reminder) {
        // The filter above let through only reminders with a due date, so the infinity just turns
        // the optional into a plain date for comparing.
        return std::tuple(reminder.due.value_or(Date { std::numeric_limits<double>::infinity() }),
            UnicodeText::canonicallyComposed(reminder.title));
    };
    std::ranges::stable_sort(shown, {}, key);
    return shown;
}

// Expects reminders that visible let through, as a due date after today is not told apart from
// today. One due at 09:00 today still shows its time at 15:00, although isOverdue is already true
// for it.
std::string dueText(
    const BarReminder &reminder, Date now, std::string_view locale, const IcuCalendar &calendar)
{
    if (!reminder.due)
        return {};
    if (*reminder.due < calendar.startOfDay(now))
        return "Overdue";
    if (!reminder.hasTime)
        return "Today";
    return withPlainSpaces(calendar.formatShortTime(*reminder.due, locale));
}

bool isOverdue(const BarReminder &reminder, Date now, const IcuCalendar &calendar)
{
    if (!reminder.due)
        return false;
    // A reminder without a time is compared with the start of the day, so it becomes overdue only
    // once its day is over.
    return *reminder.due < (reminder.hasTime ? now : calendar.startOfDay(now));
}

std::optional<std::string> countText(std::int64_t count, std::string_view locale)
{
    return positiveCount(count, locale);
}

std::string label(std::int64_t count)
{
    if (count == 0)
        return "Reminders, nothing due today";
    if (count == 1)
        return "Reminders, 1 due today";
    return "Reminders, " + plainDigits(count) + " due today";
}

} // namespace BarReminderText

namespace BarShelfText {

namespace {

constexpr std::string_view fileScheme = "file:";

std::int64_t countOf(const std::vector<SharedShelf::Item> &items)
{
    return static_cast<std::int64_t>(items.size());
}

} // namespace

std::vector<SharedShelf::Item> items(const std::vector<std::string> &urls, Date added)
{
    std::vector<SharedShelf::Item> made;
    for (const auto &url : urls) {
        // The prefix is compared exactly, and the test runs before any item is made, so web
        // addresses among the dropped URLs never reach make.
        if (!url.starts_with(fileScheme))
            continue;
        // Items keep the order of the URLs, and nothing here removes repeats.
        if (auto item = SharedShelf::Item::make(url, false, added))
            made.push_back(std::move(*item));
    }
    return made;
}

BarSymbolAndText item(const std::vector<SharedShelf::Item> &items, std::string_view locale)
{
    if (items.empty())
        return { "tray", std::nullopt };
    return { "tray.full", NumberText::integer(countOf(items), locale) };
}

std::string countText(const std::vector<SharedShelf::Item> &items)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return "1 file";
    return plainDigits(countOf(items)) + " files";
}

std::string label(const std::vector<SharedShelf::Item> &items)
{
    // Handled here because countText is empty for no files and would leave the label ending in a
    // comma.
    if (items.empty())
        return "Shelf, empty";
    return "Shelf, " + countText(items);
}

} // namespace BarShelfText

namespace BarToDoText {

namespace {

std::int64_t openCount(const std::optional<SharedToDoList> &list)
{
    // A missing list counts as no open items, so the callers need no test of their own.
    return list ? static_cast<std::int64_t>(list->open().size()) : 0;
}

} // namespace

std::optional<SharedToDoList> list(const SharedToDos &todos, const std::optional<UUID> &chosen)
{
    if (chosen) {
        // An id whose list is gone falls through to the first list, unlike a note's id, which has
        // no fallback.
        if (auto found = todos.list(*chosen))
            return found;
    }
    if (todos.lists.empty())
        return std::nullopt;
    return todos.lists.front();
}

UUID listID(const SharedToDos &todos, const std::optional<UUID> &chosen, const UUIDMaker &makeID)
{
    // Goes through list, so the id returned is that of the list on show and never a chosen id that
    // no longer exists. A new id is made only when there are no lists.
    const auto shown = list(todos, chosen);
    return shown ? shown->id : makeID();
}

std::optional<std::string> countText(
    const std::optional<SharedToDoList> &list, std::string_view locale)
{
    return positiveCount(openCount(list), locale);
}

std::string summary(const std::optional<SharedToDoList> &list)
{
    if (!list || list->items.empty())
        return {};
    // The list has at least one item here, so no open ones means that all are done.
    const auto open = openCount(list);
    return open > 0 ? plainDigits(open) + " open" : "All done";
}

std::string label(const std::optional<SharedToDoList> &list)
{
    const auto open = openCount(list);
    // A missing list, an empty one and a finished one all read the same here; only summary tells a
    // finished list from the others.
    if (open == 0)
        return "To-Dos, nothing left to do";
    if (open == 1)
        return "To-Dos, 1 open";
    return "To-Dos, " + plainDigits(open) + " open";
}

} // namespace BarToDoText

} // namespace tarnwick
