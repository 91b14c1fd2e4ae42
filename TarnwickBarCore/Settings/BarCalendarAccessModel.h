#pragma once

#include <TarnwickKit/Calendar/AgendaEvent.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The one row of the calendar page's "Access" section: whether the calendars may be read, and
// the one step that moves the user on.
struct BarCalendarAccessModel
{
    static constexpr std::string_view heading = "Access";
    static constexpr std::string_view title = "Calendar access";
    static constexpr std::string_view allowedText = "Allowed";

    enum class Action { requestAccess, openPrivacySettings, none };

    AgendaAccess access = AgendaAccess::unknown;
    std::string detail;
    // The button's title; none once access is granted (the row shows "Allowed").
    std::optional<std::string> button;
    bool prominent = false;
    Action action = Action::none;

    // The feed's access, or the system's now while the feed has not learnt it.
    static BarCalendarAccessModel make(AgendaAccess feedAccess, const std::function<AgendaAccess()> &current);

    friend bool operator==(const BarCalendarAccessModel &, const BarCalendarAccessModel &) = default;
};

} // namespace tarnwick
