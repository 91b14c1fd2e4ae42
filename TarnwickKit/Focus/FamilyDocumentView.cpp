/*
 * Picks and shapes what a view shows from plain values, changing none of its arguments.
 * visibleNotes filters before it sorts. titleAndBody splits the text into lines through viewLines,
 * which leans on viewNewlineLength to recognise newline bytes, then drops blank lines around the
 * title and the body. shownStopwatch falls back to another stopwatch in one pass over the
 * document.
 */
#include <TarnwickKit/Focus/FamilyDocumentView.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <optional>

namespace tarnwick::FamilyDocumentView {

namespace {

// The length of the newline at `at` (U+000A to U+000D, U+0085, U+2028, U+2029), or 0 when none
// starts there. Each newline character ends a line by itself, so CR LF encloses an empty line.
std::size_t viewNewlineLength(std::string_view text, std::size_t at)
{
    // Compared as unsigned, since a signed char would make bytes such as 0xC2 negative and the
    // tests below would fail.
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = [&](std::size_t offset) {
        // Reads as 0 past the end, so a sequence cut off by the end of the text matches no
        // newline.
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    if (byte >= 0x0A && byte <= 0x0D)
        return 1;
    if (byte == 0xC2 && next(1) == 0x85)
        return 2;
    if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9))
        return 3;
    return 0;
}

std::vector<std::string_view> viewLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (const auto length = viewNewlineLength(text, at)) {
            lines.push_back(text.substr(lineStart, at - lineStart));
            at += length;
            lineStart = at;
        } else {
            ++at;
        }
    }
    // The rest after the last newline is a line too, even when empty, so the result holds at least
    // one line: "a\n" gives "a" and "".
    lines.push_back(text.substr(lineStart));
    return lines;
}

bool viewLineIsBlank(std::string_view line)
{
    return UnicodeText::trimmingWhitespace(line).empty();
}

} // namespace

std::vector<QuickNote> visibleNotes(const SharedNotes &notes)
{
    std::vector<QuickNote> shown;
    std::copy_if(notes.notes.begin(), notes.notes.end(), std::back_inserter(shown),
        [](const QuickNote &note) { return !note.isBlank(); });
    std::stable_sort(shown.begin(), shown.end(), [](const QuickNote &a, const QuickNote &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.id.uuidString() < b.id.uuidString();
    });
    return shown;
}

std::pair<std::string, std::string> titleAndBody(std::string_view text)
{
    const auto lines = viewLines(text);
    const auto titleLine = std::find_if_not(lines.begin(), lines.end(), viewLineIsBlank);
    if (titleLine == lines.end())
        return {};
    // Blank lines between title and body are skipped here, while blank lines inside the body stay.
    // Stepping past titleLine is valid because the end was ruled out above.
    auto bodyStart = std::find_if_not(titleLine + 1, lines.end(), viewLineIsBlank);
    std::string body;
    for (auto line = bodyStart; line != lines.end(); ++line) {
        if (line != bodyStart)
            body += '\n';
        body += *line;
    }
    return { UnicodeText::trimmingWhitespace(*titleLine),
        UnicodeText::trimmingWhitespaceAndNewlines(body) };
}

SharedStopwatch shownStopwatch(const SharedStopwatches &stopwatches, const UUID &id)
{
    SharedStopwatch own = stopwatches.stopwatch(id);
    if (!own.isReset())
        return own;
    std::optional<SharedStopwatch> latestRunning;
    std::optional<SharedStopwatch> lastWithTime;
    for (const auto &stopwatch : stopwatches.stopwatches) {
        if (stopwatch.id == id || stopwatch.isReset())
            continue;
        // Overwritten on each pass, so the last one in document order remains as the fallback.
        lastWithTime = stopwatch;
        // Strictly later, so of two running stopwatches started at the same moment the earlier in
        // the document wins.
        if (stopwatch.startedAt
            && (!latestRunning || *stopwatch.startedAt > *latestRunning->startedAt))
            latestRunning = stopwatch;
    }
    if (latestRunning)
        return *latestRunning;
    return lastWithTime.value_or(own);
}

} // namespace tarnwick::FamilyDocumentView
