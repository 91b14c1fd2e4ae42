#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick {

BarCalendarAccessModel BarCalendarAccessModel::make(
    AgendaAccess feedAccess, const std::function<AgendaAccess()> &current)
{
    const AgendaAccess access
        = feedAccess == AgendaAccess::unknown && current ? current() : feedAccess;
    switch (access) {
    case AgendaAccess::denied:
        return { access, "Not available on this system: it has no calendar store to read.",
            "Open Settings…", false, Action::openPrivacySettings };
    case AgendaAccess::granted:
        return { access, "For today's events and tomorrow's first three.", std::nullopt, false,
            Action::none };
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        break;
    }
    return { access, std::string(platformText<"Needed to show your events. They stay on ", PlatformWords::thisComputer, ".">),
        "Allow…", true,
        Action::requestAccess };
}

} // namespace tarnwick
