/*
 * Chooses the text, button and action of the calendar access row from one access value.
 */
#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick {

BarCalendarAccessModel BarCalendarAccessModel::make(
    AgendaAccess feedAccess, const std::function<AgendaAccess()> &current)
{
    // The callback is asked just while the feed's value is unknown. It may be empty, and then
    // unknown stands.
    const AgendaAccess access
        = feedAccess == AgendaAccess::unknown && current ? current() : feedAccess;
    switch (access) {
    case AgendaAccess::denied:
        // Nothing to allow or open: the row says why there are no events.
        return { access, "No calendar service runs on this desktop.", std::nullopt, false,
            Action::none };
    case AgendaAccess::granted:
        return { access, "For today's events and tomorrow's first three.", std::nullopt, false,
            Action::none };
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        // Both cases share the row after the switch, the one result that carries a button.
        break;
    }
    return { access, std::string(platformText<"Needed to show your events. They stay on ", PlatformWords::thisComputer, ".">),
        "Allow…", true,
        Action::requestAccess };
}

} // namespace tarnwick
