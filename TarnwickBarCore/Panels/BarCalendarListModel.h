#pragma once

#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// What the calendar list shows for the access the family reports: a request for access, the way
// back to the privacy settings, or the rest of today's events and the first of tomorrow's.
struct BarCalendarListModel
{
    static constexpr std::int64_t tomorrowLimit = 3;
    static constexpr std::string_view calendarTitle = "Calendar";
    static constexpr std::string_view todayTitle = "Today";
    static constexpr std::string_view askTitle = "See today's events here";
    static constexpr std::string_view askDetail
        = platformText<"Tarnwick Pennant reads your calendars on ", PlatformWords::thisComputer,
            ", and they never leave it.">;
    static constexpr std::string_view askButton = "Allow Calendar Access…";
    static constexpr std::string_view deniedSymbol = "calendar.badge.exclamationmark";
    // Without the desktop's calendar service there is nothing to allow: no button follows.
    static constexpr std::string_view deniedTitle = "No calendar service";
    static constexpr std::string_view deniedDetail = "No calendar service runs on this desktop, so "
                                                     "no events show here.";
    static constexpr std::string_view clearTitle = "Your calendar is clear";
    static constexpr std::string_view clearDetail = "Nothing more today or tomorrow.";
    static constexpr std::string_view nothingMoreToday = "Nothing more today";
    static constexpr std::string_view tomorrowHeading = "Tomorrow";
    // Under the list when the calendar's read left events out.
    static constexpr std::string_view cutNote = "Some events could not be shown.";

    enum class Shows { askForAccess, accessOff, clear, events };

    struct Row
    {
        AgendaEvent event;
        std::string time;
        // Under way now: bold, in ink.
        bool isCurrent = false;
        std::string accessibilityLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    Shows shows = Shows::askForAccess;
    std::string title;
    // The date in words ("Friday, December 12"), only with access.
    std::optional<std::string> detail;
    std::vector<Row> today;
    // "2 more in Calendar" when today holds more events than rows.
    std::optional<std::string> overflow;
    std::vector<Row> tomorrow;
    // The read left some events out, so the list may not be whole: `cutNote` says so.
    bool isCut = false;

    friend bool operator==(const BarCalendarListModel &, const BarCalendarListModel &) = default;

    struct Options
    {
        bool interactive = true;
        std::int64_t todayLimit = 6;
        bool showsTomorrow = true;
    };

    // An empty locale or zone means the current one.
    static BarCalendarListModel make(const BarFamilyState &state, Date now, Options options,
        const IcuCalendar &calendar, std::string_view locale = {}, std::string_view timeZone = {});
    static Row row(const AgendaEvent &event, Date now, std::string_view locale,
        std::string_view timeZone);
};

} // namespace tarnwick
