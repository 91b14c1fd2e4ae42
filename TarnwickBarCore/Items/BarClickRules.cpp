/*
 * Answers what clicking or reopening does, without carrying anything out. One constant table holds
 * a row per module with the plain action, the alternate action and the hint, and the BarClickRules
 * functions read it through rowOf, so click, hint, isGlance and opensPanel cannot disagree about a
 * module. The BarLaunch functions don't use the table: they decide from the settings and the
 * arguments alone.
 */
#include <TarnwickBarCore/Items/BarClickRules.h>

#include <array>

namespace tarnwick {

namespace {

struct ClickRow
{
    BarClick plain;
    BarClick alternate;
    // Views a string literal or glanceHint, which live as long as the program, so hint() can hand
    // it out without a copy.
    std::string_view hint;
};

constexpr ClickRow glance { BarClick::nothing, BarClick::nothing, BarClickRules::glanceHint };

// Both gestures open the panel, so the alternate one needs no special case.
constexpr ClickRow panel(std::string_view hint)
{
    return { BarClick::panel, BarClick::panel, hint };
}

// By BarModuleID, in catalogue order.
constexpr std::array<ClickRow, caseCount<BarModuleID>> clickRows { {
    glance, // overview
    glance, // cpu
    glance, // memory
    glance, // disk
    glance, // network
    glance, // battery
    glance, // gpu
    glance, // sensors
    panel("Shows today's events"),
    panel("Shows every city's time"),
    panel("Shows your timers"),
    { BarClick::toggleKeepAwake, BarClick::toggleKeepAwake, "Turns it on or off" },
    panel("Shows play and pause"),
    panel("Shows every device"),
    panel("Shows drives to eject"),
    { BarClick::toggleAppearance, BarClick::toggleAppearance, "Switches light and dark" },
    panel("Shows the month"),
    panel("Shows today and 3 days"),
    panel("Shows the sun and moon"),
    panel("Shows your note"),
    panel("Shows your list"),
    panel("Shows what's due"),
    panel("Shows your dates"),
    { BarClick::toggleStopwatch, BarClick::resetStopwatch, "Starts or pauses it" },
    panel("Shows your files"),
    { BarClick::pickColour, BarClick::panel, "Picks a colour" },
    panel("Shows each tool's limits"),
    panel("Shows your repositories"),
    panel("Shows each server's port"),
    panel("Shows your containers"),
    glance, // ping
    glance, // vpn
    glance, // wifi
    glance, // uptime
} };

// The id is used as an index without a range check, so the rows must keep the order of
// BarModuleID. A row left out at the end would still compile, as a zero-filled one:
// BarClick::panel with an empty hint.
const ClickRow &rowOf(BarModuleID id)
{
    return clickRows[static_cast<std::size_t>(id)];
}

} // namespace

namespace BarClickRules {

BarClick click(BarModuleID id, bool alternate)
{
    const auto &row = rowOf(id);
    return alternate ? row.alternate : row.plain;
}

// Colours has the panel as its alternate, so this gives panel; the stopwatch's alternate is
// resetStopwatch, so this gives toggleStopwatch and a right click never resets it.
BarClick secondaryClick(BarModuleID id)
{
    const auto &row = rowOf(id);
    return row.alternate == BarClick::panel ? row.alternate : row.plain;
}

std::string_view hint(BarModuleID id)
{
    return rowOf(id).hint;
}

bool isGlance(BarModuleID id)
{
    const auto &row = rowOf(id);
    return row.plain == BarClick::nothing && row.alternate == BarClick::nothing;
}

bool opensPanel(BarModuleID id)
{
    return rowOf(id).plain == BarClick::panel;
}

} // namespace BarClickRules

namespace BarLaunch {

Reopen reopen(bool welcomeShowing, const BarSettings &settings)
{
    // A welcome window already on screen wins, whether or not the settings call it finished.
    if (welcomeShowing)
        return Reopen::welcomeInFront;
    return settings.welcomeFinished ? Reopen::settings : Reopen::welcome;
}

LaunchWindow launchWindow(const BarSettings &settings, bool showsWindowOnOpen, LaunchReason reason)
{
    return LaunchWindow::decide(settings.welcomeFinished, showsWindowOnOpen, reason);
}

} // namespace BarLaunch

} // namespace tarnwick
