/*
 * Maps a module to the sentence for its settings page, as a view of constant text that stays valid
 * for the whole run.
 */
#include <TarnwickBarCore/Settings/BarModuleBlurbs.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

namespace tarnwick {

// A switch without a default, so a new module without its sentence does not compile.
std::string_view blurb(BarModuleID id)
{
    using enum BarModuleID;
    // The wording is kept by hand and nothing here checks it against the catalogue, so a change in
    // what a module shows or does on a click has to be made in both places.
    switch (id) {
    case overview:
        return "The processor, memory and disk side by side in one item.";
    case cpu:
        // The pieces are template arguments and so have to be compile-time constants;
        // PlatformWords supplies the part that names the system, and the spaces around it belong
        // to the neighbouring pieces.
        return platformText<"How busy the processor is, read from ", PlatformWords::theSystem, " while its item shows.">;
    case memory:
        return platformText<"How much memory is in use, read from ", PlatformWords::theSystem, " while its item shows.">;
    case disk:
        return "Free space, or how fast your disk is reading and writing.";
    case network:
        return "How fast you're downloading and uploading.";
    case battery:
        return "Your battery's charge, or the time it has left.";
    case gpu:
        return "How busy the graphics processor is.";
    case sensors:
        return "The processor's temperature, or another, or a fan's speed.";
    case calendar:
        return "Your next event in the menu bar; a click shows today's events and tomorrow's first.";
    case clocks:
        return "The time in the cities you choose; the first in the menu bar, a click shows them all.";
    case timers:
        // The catalogue's summary for this module names the same two, so a new name for either
        // changes both texts.
        return "Countdowns shared with Orrery and Jetty; a click shows them, with a few to start.";
    case keepAwake:
        // The catalogue offers this module its symbol alone, so the sentence says how the symbol
        // changes, where others describe a figure.
        return "A click turns it on or off, here and in every Tarnwick app. Its cup fills while it's on.";
    case nowPlaying:
        return platformText<"What's playing on ", PlatformWords::yourComputer,
            "; a click shows it with back, play or pause, and forward.">;
    case deviceBatteries:
        return "The lowest charge among your headphones, mouse, keyboard and trackpad. A click lists them all.";
    case eject:
        return "Shows while an external drive is plugged in; a click lists your drives, each with Eject.";
    case appearance:
        return platformText<"A sun in light mode, a moon in dark. A click switches ", PlatformWords::yourComputer,
            " between them.">;
    case date:
        return "The date and week in the menu bar; a click shows this month's calendar.";
    case weather:
        return "The temperature now; a click shows today's next hours and the days ahead.";
    case sunMoon:
        return "The next sunrise or sunset; a click shows today's sun and the moon's phase.";
    case notes:
        return "A quick note, the same as Orrery's and Jetty's; a click shows it to read and type in.";
    case todos:
        return "How many tasks are open; a click shows your list to tick off and add to.";
    case reminders:
        return "How many reminders are due today; a click shows them, to tick off.";
    case countdown:
        return "Days to your nearest date; a click shows them all.";
    case stopwatch:
        return "The time on the stopwatch. A click starts or pauses it; hold the click to reset it.";
    case shelf:
        return "Drop files on it to keep them; a click shows them, to drag out where they're needed.";
    case colours:
        return "The latest colour you picked. A click picks one from anywhere on screen and copies its hex.";
    case aiUsage:
        return platformText<"The nearest limit of the AI tools on ", PlatformWords::thisComputer,
            ", read from the files they keep.">;
    case git:
        return "Your first repository's branch and changes; a click shows every repository you pick.";
    case devServers:
        return platformText<"How many servers you're running on ", PlatformWords::thisComputer,
            "; a click shows each one's port.">;
    case docker:
        return "How many containers are running while Docker is; a click shows each one.";
    case ping:
        // The interval is written out as text, so changing how often the server is asked doesn't
        // change this sentence.
        return "How long a server takes to answer, asked every 30 seconds.";
    case vpn:
        return "A shield, filled while a VPN is connected.";
    case wifi:
        // The catalogue's row offers two styles here, glyph and value, and the sentence names two
        // forms; a third style there would need a word here too.
        return "How strong the Wi-Fi signal is, as bars or in dBm.";
    case uptime:
        return platformText<"How long since ", PlatformWords::yourComputer, " started up, in days and hours.">;
    }
    // Reached only with a number that matches no case, since each case returns; the caller then
    // gets an empty sentence.
    return {};
}

} // namespace tarnwick
