#pragma once

#include <TarnwickPlatform/Calendar/EventStore.h>

#include <string_view>

namespace tarnwick {

// The one table of what the screens say about the desktop's calendar service, read through the
// store's own state (there, not there, not answering): the Privacy page, the Reminders page and
// the Reminders panel draw from it, so none can tell a story another contradicts.
namespace BarCalendarServiceWords {

// What the service is asked for: events, or task lists.
enum class Reader { calendar, reminders };

// The Privacy page's detail under the reader's row, with the module shown or not.
std::string_view privacyDetail(Reader reader, CalendarServiceState service, bool moduleShown);
// The note at the foot of the Reminders page.
std::string_view remindersNote(CalendarServiceState service);

// The Reminders panel's empty state without access, and with nothing due.
struct Empty
{
    std::string_view title;
    std::string_view detail;

    friend bool operator==(const Empty &, const Empty &) = default;
};
Empty remindersWithoutAccess(CalendarServiceState service);
Empty remindersNothingDue(CalendarServiceState service);

} // namespace BarCalendarServiceWords

} // namespace tarnwick
