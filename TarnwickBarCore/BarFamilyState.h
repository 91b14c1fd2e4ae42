#pragma once

#include <TarnwickKit/AgendaEvent.h>
#include <TarnwickKit/SharedTimers.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What plays now, as the family feed reads it from the now-playing source.
struct BarNowPlaying
{
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> appName;
    bool isPlaying = false;

    friend bool operator==(const BarNowPlaying &, const BarNowPlaying &) = default;
};

// The state shared with the sibling apps that the family items show. The default value is the
// empty state the feed starts from.
struct BarFamilyState
{
    AgendaAccess calendarAccess = AgendaAccess::unknown;
    // In the order the feed received them.
    std::vector<AgendaEvent> events;
    std::vector<SharedTimer> timers;
    bool keepAwakeOn = false;
    // Absent for an open-ended session or when there is none.
    std::optional<Date> keepAwakeUntil;
    std::optional<BarNowPlaying> nowPlaying;

    friend bool operator==(const BarFamilyState &, const BarFamilyState &) = default;
};

// The text trimmed, and cut to `limit` characters (grapheme clusters) with a closing "…" when it
// is longer.
std::string shortenedText(std::string_view text, std::int64_t limit);

} // namespace tarnwick
