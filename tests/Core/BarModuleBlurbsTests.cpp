/*
 * Pins the sentence shown for each bar module. The first test compares blurb() with a table
 * written out in full, so a change of wording has to be made in both places. The second goes
 * through the same modules without the table and checks form: a closing full stop, straight
 * apostrophes and a text that differs from the catalogue's summary. Both go through allCases, so a
 * newly added module is tested without being named here.
 */
#include <TarnwickBarCore/Settings/BarModuleBlurbs.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarnwick {
namespace {

using enum BarModuleID;

// One entry for each module. A map silently drops a repeated key, so a module entered twice in
// place of another leaves the table one short, and the size check in the first test catches it.
const std::map<BarModuleID, std::string_view> expectedBlurbs {
    { overview, "The processor, memory and disk side by side in one item." },
    { cpu, "How busy the processor is, read from the system while its item shows." },
    { memory, "How much memory is in use, read from the system while its item shows." },
    { disk, "Free space, or how fast your disk is reading and writing." },
    { network, "How fast you're downloading and uploading." },
    { battery, "Your battery's charge, or the time it has left." },
    { gpu, "How busy the graphics processor is." },
    { sensors, "The processor's temperature, or another, or a fan's speed." },
    { calendar, "Your next event in the menu bar; a click shows today's events and tomorrow's first." },
    { clocks, "The time in the cities you choose; the first in the menu bar, a click shows them all." },
    { timers, "Countdowns shared with Orrery and Jetty; a click shows them, with a few to start." },
    { keepAwake, "A click turns it on or off, here and in every Tarnwick app. Its cup fills while it's on." },
    { nowPlaying, "What's playing on your computer; a click shows it with back, play or pause, and forward." },
    { deviceBatteries,
        "The lowest charge among your headphones, mouse, keyboard and trackpad. A click lists them all." },
    { eject, "Shows while an external drive is plugged in; a click lists your drives, each with Eject." },
    { appearance, "A sun in light mode, a moon in dark. A click switches your computer between them." },
    { date, "The date and week in the menu bar; a click shows this month's calendar." },
    { weather, "The temperature now; a click shows today's next hours and the days ahead." },
    { sunMoon, "The next sunrise or sunset; a click shows today's sun and the moon's phase." },
    { notes, "A quick note, the same as Orrery's and Jetty's; a click shows it to read and type in." },
    { todos, "How many tasks are open; a click shows your list to tick off and add to." },
    { reminders, "How many reminders are due today; a click shows them, to tick off." },
    { countdown, "Days to your nearest date; a click shows them all." },
    { stopwatch, "The time on the stopwatch. A click starts or pauses it; hold the click to reset it." },
    { shelf, "Drop files on it to keep them; a click shows them, to drag out where they're needed." },
    { colours, "The latest colour you picked. A click picks one from anywhere on screen and copies its hex." },
    { aiUsage, "The nearest limit of the AI tools on this computer, read from the files they keep." },
    { git, "Your first repository's branch and changes; a click shows every repository you pick." },
    { devServers, "How many servers you're running on this computer; a click shows each one's port." },
    { docker, "How many containers are running while Docker is; a click shows each one." },
    { ping, "How long a server takes to answer, asked every 30 seconds." },
    { vpn, "A shield, filled while a VPN is connected." },
    { wifi, "How strong the Wi-Fi signal is, as bars or in dBm." },
    { uptime, "How long since your computer started up, in days and hours." },
};

TEST(BarModuleBlurbs, EveryModuleHasItsOwnSentence)
{
    // Stops the test here if the table and the enumeration have drifted apart; otherwise at()
    // below would throw for a module without an entry.
    ASSERT_EQ(expectedBlurbs.size(), caseCount<BarModuleID>);
    for (const BarModuleID id : allCases<BarModuleID>()) {
        // The loop runs the same check for each module, so the trace puts the module's name into a
        // failure message.
        SCOPED_TRACE(std::string(toString(id)));
        EXPECT_EQ(blurb(id), expectedBlurbs.at(id));
    }
}

TEST(BarModuleBlurbs, AreFullSentencesWithStraightApostrophes)
{
    for (const BarModuleID id : allCases<BarModuleID>()) {
        const std::string text(blurb(id));
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.ends_with('.'));
        // U+2019 is the curly apostrophe that editors like to put in; "you're" has to use the
        // plain one.
        EXPECT_EQ(text.find("\u2019"), std::string::npos);
        // The comparison is exact. For network the words are the same in both texts, and the
        // closing full stop is what makes them differ.
        EXPECT_NE(text, info(id).summary) << "the blurb is worded apart from the catalogue's summary";
    }
}

} // namespace
} // namespace tarnwick
