/*
 * Maps the calendar permission to what the access row shows: a detail text, an optional button
 * title and the action behind it.
 */
#include <TarnwickBarCore/BarCalendarAccessModel.h>

namespace tarnwick {

BarCalendarAccessModel BarCalendarAccessModel::make(
    AgendaAccess feedAccess, const std::function<AgendaAccess()> &current)
{
    // The callback is asked only when the feed has no answer yet. With no callback the access
    // stays unknown, which gets the same row as notAsked.
    const AgendaAccess access
        = feedAccess == AgendaAccess::unknown && current ? current() : feedAccess;
    switch (access) {
    case AgendaAccess::denied:
        return { access, "Off: turn on Tarnwick Pennant in Privacy & Security › Calendars.",
            "Open Settings…", false, Action::openPrivacySettings };
    case AgendaAccess::granted:
        return { access, "For today's events and tomorrow's first three.", std::nullopt, false,
            Action::none };
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        break;
    }
    return { access, "Needed to show your events. They stay on this Mac.", "Allow…", true,
        Action::requestAccess };
}

} // namespace tarnwick
