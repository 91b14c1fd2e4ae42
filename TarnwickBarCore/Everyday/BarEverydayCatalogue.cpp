/*
 * Holds the fixed record of each everyday module as one switch over its identifier. A record
 * carries the title, a short description, the symbol name, the colour, the group, the styles the
 * item can take and the permission it needs. Each call builds a new record from constants, so
 * there is no shared state and no order of calls to keep. The item composer takes several of its
 * symbols from here, so changing a symbol can also change an item in the bar.
 */
#include <TarnwickBarCore/Everyday/BarEverydayCatalogue.h>

namespace tarnwick::BarEverydayCatalogue {

namespace {

// Used only by the default case, for an identifier without a record of its own.
constexpr std::uint32_t placeholderColor = 0x646D7A;

using enum BarItemStyle;

} // namespace

BarModuleInfo info(BarModuleID id)
{
    constexpr auto system = BarModuleGroup::system;
    constexpr auto family = BarModuleGroup::family;
    constexpr auto everyday = BarModuleGroup::everyday;
    constexpr auto none = std::nullopt;
    switch (id) {
    case BarModuleID::deviceBatteries:
        return { id, "Device Batteries", "Headphones, mouse, keyboard and trackpad",
            "battery.100percent.circle", 0x46A758, system, { value, glyph }, none };
    case BarModuleID::eject:
        return { id, "Eject", "Your external drives, to eject", "eject", 0x8D8D86, system,
            { glyph, value }, none };
    // A single style here goes with a composer function that takes no style. Appearance, date and
    // notes all work this way, so giving one of them a second style needs a change there too.
    case BarModuleID::appearance:
        return { id, "Appearance", "Light or dark mode, in one click", "circle.lefthalf.filled",
            0x3E63DD, system, { glyph }, none };
    case BarModuleID::date:
        return { id, "Date", "The date and week, and the month", "calendar.circle", 0xDC3E42,
            family, { value }, none };
    case BarModuleID::weather:
        return { id, "Weather", "The temperature now, and the days ahead", "cloud.sun", 0x0090FF,
            family, { value, glyph }, none };
    case BarModuleID::sunMoon:
        return { id, "Sun and Moon", "The next sunrise or sunset, and the moon", "sunrise",
            0xF5A524, family, { value, glyph }, none };
    case BarModuleID::notes:
        return { id, "Notes", "A quick note, the same in Orrery and Jetty", "note.text", 0xFFC53D,
            everyday, { glyph }, none };
    case BarModuleID::todos:
        return { id, "To-Dos", "Your to-dos, shared with Marram and Jetty", "checklist", 0x30A46C,
            everyday, { value, glyph }, none };
    // The one record with a permission. The item composer checks the access as well and shows a
    // bare symbol while it is not granted.
    case BarModuleID::reminders:
        return { id, "Reminders", "What's due today in Reminders", "list.bullet.circle", 0x0A84FF,
            everyday, { value, glyph }, BarPermission::reminders };
    case BarModuleID::countdown:
        return { id, "Countdown", "Days to your next date, shared", "hourglass", 0xAB4ABA,
            everyday, { value, glyph }, none };
    case BarModuleID::stopwatch:
        return { id, "Stopwatch", "Click to start or pause, hold to reset", "stopwatch", 0xE54D2E,
            everyday, { value, glyph }, none };
    case BarModuleID::shelf:
        return { id, "Shelf", "Drop files to keep them, shared", "tray", 0x5B5BD6, everyday,
            { value, glyph }, none };
    case BarModuleID::colours:
        return { id, "Colours", "Pick a colour on screen, copy its hex", "eyedropper", 0xE93D82,
            everyday, { value, glyph }, none };
    default:
        return { id, std::string(toString(id)), "", "questionmark", placeholderColor, system,
            { glyph }, none };
    }
}

} // namespace tarnwick::BarEverydayCatalogue
