/*
 * Turns calendar store records into events ready to show, and defines how they are ordered and
 * when they count. AgendaEvent::from tidies the title and location, gives each occurrence its own
 * id and looks for a call to join; the other methods answer questions about a moment or a range
 * that the caller passes in. AgendaOrder::sort relies on AgendaEvent::precedes, which falls back
 * on compareTexts when the times are equal. The store's permission states are reduced here to the
 * few the agenda tells apart.
 */
#include <TarnwickKit/Calendar/AgendaEvent.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Calendar/MeetingLinkDetector.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace tarnwick {

namespace {

constexpr std::string_view untitledEvent = "New Event";
constexpr std::string_view locationSeparator = ", ";

// Line feed, vertical tab, form feed and carriage return, then NEL, LS and PS in UTF-8.
constexpr std::string_view asciiLineBreaks = "\n\v\f\r";
constexpr std::array<std::string_view, 3> unicodeLineBreaks
    = { "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };

// Gives the number of bytes to skip, 0 when no break starts here; `at` must lie inside the text. A
// carriage return and line feed count as two breaks, so "a\r\nb" gives an empty line in the
// middle, which cleanedLocation drops.
std::size_t lineBreakLength(std::string_view text, std::size_t at)
{
    if (asciiLineBreaks.find(text[at]) != std::string_view::npos)
        return 1;
    for (const auto lineBreak : unicodeLineBreaks) {
        if (text.substr(at).starts_with(lineBreak))
            return lineBreak.size();
    }
    return 0;
}

// The parts are views into `text`, which must outlive them. There is at least one part, even for
// an empty text.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        if (const std::size_t length = lineBreakLength(text, index)) {
            result.push_back(text.substr(start, index - start));
            index += length;
            start = index;
            continue;
        }
        ++index;
    }
    result.push_back(text.substr(start));
    return result;
}

// The location's lines trimmed and joined, empty ones dropped.
std::string cleanedLocation(std::string_view raw)
{
    // "Room 4\r\n  Main St 1 \n" becomes "Room 4, Main St 1".
    std::string cleaned;
    for (const auto line : lines(raw)) {
        const std::string trimmed = UnicodeText::trimmingWhitespace(line);
        if (trimmed.empty())
            continue;
        if (!cleaned.empty())
            cleaned += locationSeparator;
        cleaned += trimmed;
    }
    return cleaned;
}

// A location that is nothing but a link (a meeting address) is no place to show.
std::optional<std::string> shownLocation(std::string cleaned)
{
    if (cleaned.empty())
        return std::nullopt;
    const auto links = LinkDetector::links(cleaned);
    // The link must cover the text from the first byte to the last. An address followed by a room
    // name therefore stays visible.
    if (!links.empty() && links.front().offset == 0 && links.front().length == cleaned.size())
        return std::nullopt;
    return cleaned;
}

} // namespace

std::string shortestDecimalText(double value)
{
    char digits[64];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    std::string text(digits, end);
    // to_chars writes 1.0 as "1", which becomes "1.0" here. Text with a point or an exponent is
    // left alone, and the "n" does the same for "nan" and "inf".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

AgendaAccess agendaAccessFor(EventAuthorizationStatus status)
{
    switch (status) {
    case EventAuthorizationStatus::notDetermined:
        return AgendaAccess::notAsked;
    case EventAuthorizationStatus::fullAccess:
        return AgendaAccess::granted;
    case EventAuthorizationStatus::restricted:
    case EventAuthorizationStatus::denied:
    case EventAuthorizationStatus::writeOnly:
        return AgendaAccess::denied;
    }
    // Reached only by a status outside the listed ones. The switch has no default, so a compiler
    // can point out a newly added enumerator.
    return AgendaAccess::denied;
}

AgendaAccess currentAgendaAccess(const EventStore &store)
{
    return agendaAccessFor(store.authorizationStatus());
}

const AgendaColor AgendaColor::systemRed { 1.0, 59.0 / 255.0, 48.0 / 255.0 };

std::optional<AgendaColor> AgendaColor::from(const std::optional<EventStoreColor> &color)
{
    if (!color)
        return std::nullopt;
    return AgendaColor { color->red, color->green, color->blue };
}

std::optional<AgendaEvent> AgendaEvent::from(const EventStoreEvent &event)
{
    if (!event.startDate || !event.endDate)
        return std::nullopt;
    std::string title = UnicodeText::trimmingWhitespaceAndNewlines(event.title.value_or(""));
    // Covers a title of nothing but blanks as well as a missing one.
    if (title.empty())
        title = untitledEvent;
    const std::string rawLocation = event.location.value_or("");
    const auto &calendar = event.calendar;
    return AgendaEvent {
        .id = event.calendarItemIdentifier + "@"
            + shortestDecimalText(event.startDate->referenceSeconds()),
        .eventIdentifier = event.eventIdentifier,
        .title = std::move(title),
        .start = *event.startDate,
        .end = *event.endDate,
        .isAllDay = event.isAllDay,
        .location = shownLocation(cleanedLocation(rawLocation)),
        .calendarTitle = calendar ? calendar->title : std::string(),
        .calendarColor = calendar ? AgendaColor::from(calendar->color) : std::nullopt,
        .call = AgendaCall::detect({ event.url, rawLocation, event.notes }),
    };
}

bool AgendaEvent::canJoin(Date now) const
{
    // For an event from 10:00 to 10:30 the call can be joined from 9:50:00 on, and no longer at
    // 10:30:00.
    return call && !isAllDay && now >= start.adding(-joinLead) && now < end;
}

bool AgendaEvent::occurs(Date rangeStart, Date rangeEnd) const
{
    // The last test is for an event without length that lies exactly at rangeStart: its end is not
    // after rangeStart, yet it belongs to the range. An earlier event that ends exactly there does
    // not.
    return start < rangeEnd && (end > rangeStart || start >= rangeStart);
}

bool AgendaEvent::precedes(const AgendaEvent &a, const AgendaEvent &b)
{
    if (a.isAllDay != b.isAllDay)
        return a.isAllDay;
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end < b.end;
    if (const int titles = AgendaOrder::compareTexts(a.title, b.title); titles != 0)
        return titles < 0;
    // The id settles what is left, so two occurrences with the same times and title keep their
    // places however the store delivers them.
    return AgendaOrder::compareTexts(a.id, b.id) < 0;
}

namespace AgendaOrder {

// Composing first makes an accented letter equal to the same letter followed by a combining
// accent. No locale is involved, so the order is the same for every user.
int compareTexts(std::string_view a, std::string_view b)
{
    // UTF-8 byte order is scalar-value order.
    const int order
        = UnicodeText::canonicallyComposed(a).compare(UnicodeText::canonicallyComposed(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void sort(std::vector<AgendaEvent> &events)
{
    std::stable_sort(events.begin(), events.end(), AgendaEvent::precedes);
}

} // namespace AgendaOrder

} // namespace tarnwick
