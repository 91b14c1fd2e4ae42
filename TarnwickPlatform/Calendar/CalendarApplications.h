#pragma once

#include <optional>
#include <string>

namespace tarnwick {

// A program of the desktop, as its menus show it.
struct DesktopApplication
{
    // The desktop entry's id without ".desktop", which the opener launches.
    std::string identifier;
    // The entry's own name, in the user's language.
    std::string name;

    friend bool operator==(const DesktopApplication &, const DesktopApplication &) = default;
};

// Which of the desktop's programs shows the calendars and the task lists.
namespace CalendarApplications {

// The default handler of text/calendar, else GNOME Calendar or Evolution when installed.
std::optional<DesktopApplication> forEvents();
// A task list program when installed (Endeavour, Evolution), else the text/calendar handler.
std::optional<DesktopApplication> forTasks();
// The program its desktop entry runs, found on the search path; none when either is missing.
std::optional<std::string> executableOf(const DesktopApplication &application);

} // namespace CalendarApplications

} // namespace tarnwick
