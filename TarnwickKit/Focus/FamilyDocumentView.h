#pragma once

#include <TarnwickKit/Day/DayTimeline.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the family's views list of the shared notes, stopwatches and timers: pure functions of a
// document's value and the caller's dates.
namespace tarnwick::FamilyDocumentView {

// The notes that are not blank: pinned first, then the latest modified, then by id text; notes
// equal in all three keep their document order.
std::vector<QuickNote> visibleNotes(const SharedNotes &notes);

// The first line with text, trimmed, and the lines after it joined by line feeds. A carriage
// return followed by a line feed is one line break, as every other newline character is.
std::pair<std::string, std::string> titleAndBody(std::string_view text);
inline std::pair<std::string, std::string> titleAndBody(const QuickNote &note)
{
    return titleAndBody(note.text);
}

// The stopwatch that a view bound to the id shows: its own unless it is reset; then the running
// one started last, else the last one with time on it, else its own.
SharedStopwatch shownStopwatch(const SharedStopwatches &stopwatches, const UUID &id);

// How the timers document changes from `from` on while nobody acts: the document's own timeline.
inline std::vector<DayTimeline::Moment<SharedTimers>> moments(
    const SharedTimers &timers, Date from, Date until, std::int64_t limit)
{
    return ahead(timers, from, until, limit);
}

} // namespace tarnwick::FamilyDocumentView
