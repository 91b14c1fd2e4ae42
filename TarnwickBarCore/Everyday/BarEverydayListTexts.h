#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/UUID.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the notes, reminders, shelf and to-dos modules show. Locales are ICU identifiers (empty:
// the user's); item counts use the locale's grouping, labels and panel phrases plain digits.
namespace tarnwick {

using UUIDMaker = std::function<UUID()>;

namespace BarNoteText {
// The notes item's title length.
inline constexpr std::int64_t itemTitleLimit = 40;
// How many other notes the notes panel lists.
inline constexpr std::size_t panelOtherNotes = 8;

// The first line that is not blank, trimmed and shortened to the limit.
std::string title(std::string_view text, std::int64_t limit);
// With an id only that note (no fallback); without one the preferred note.
std::optional<QuickNote> note(const std::vector<QuickNote> &notes, const std::optional<UUID> &id);
// Pinned first, then the latest modified; the earlier in the list on ties.
std::optional<QuickNote> preferredNote(const std::vector<QuickNote> &notes);
UUID noteID(const std::vector<QuickNote> &notes, const std::optional<UUID> &chosen,
    const UUIDMaker &makeID);
// The notes that are not blank, newest first, without the one left out.
std::vector<QuickNote> otherNotes(
    const std::vector<QuickNote> &notes, const std::optional<UUID> &leftOut, std::size_t limit);
std::string label(const std::optional<QuickNote> &note);
} // namespace BarNoteText

namespace BarReminderText {
// The open reminders due today (and before, when overdue ones count), by due date then title.
std::vector<BarReminder> visible(const std::vector<BarReminder> &reminders, Date now,
    bool includeOverdue, const IcuCalendar &calendar);
// "Overdue", "Today", or the due time in the calendar's time zone.
std::string dueText(
    const BarReminder &reminder, Date now, std::string_view locale, const IcuCalendar &calendar);
bool isOverdue(const BarReminder &reminder, Date now, const IcuCalendar &calendar);
std::optional<std::string> countText(std::int64_t count, std::string_view locale = {});
std::string label(std::int64_t count);
} // namespace BarReminderText

namespace BarShelfText {
// Shelf items of the file URLs among the dropped ones; URLs that give no item are dropped.
std::vector<SharedShelf::Item> items(const std::vector<std::string> &urls, Date added);
BarSymbolAndText item(const std::vector<SharedShelf::Item> &items, std::string_view locale = {});
// "1 file", "3 files"; empty for none.
std::string countText(const std::vector<SharedShelf::Item> &items);
std::string label(const std::vector<SharedShelf::Item> &items);
} // namespace BarShelfText

namespace BarToDoText {
// The chosen list when it still exists, else the first list.
std::optional<SharedToDoList> list(const SharedToDos &todos, const std::optional<UUID> &chosen);
UUID listID(const SharedToDos &todos, const std::optional<UUID> &chosen, const UUIDMaker &makeID);
std::optional<std::string> countText(
    const std::optional<SharedToDoList> &list, std::string_view locale = {});
// "3 open", "All done", or empty without a list or items.
std::string summary(const std::optional<SharedToDoList> &list);
std::string label(const std::optional<SharedToDoList> &list);
} // namespace BarToDoText

} // namespace tarnwick
