#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>

#include <optional>

namespace tarnwick {

// What a panel over an agenda store shows while it may not read it: a request for access until
// the user answers, the way to the privacy settings once denied, and nothing once granted, when
// the panel shows its content. `Shows` is the panel's own enumeration.
template<typename Shows> std::optional<Shows> barShowsWithoutAccess(AgendaAccess access)
{
    switch (access) {
    case AgendaAccess::unknown:
    case AgendaAccess::notAsked:
        return Shows::askForAccess;
    case AgendaAccess::denied:
        return Shows::accessOff;
    case AgendaAccess::granted:
        break;
    }
    return std::nullopt;
}

} // namespace tarnwick
