/*
 * Holds one constant table of modules and builds its texts from it. modules() filters the table by
 * availability, and pingNote() walks that filtered list to name the other modules in its sentence,
 * so an entry added to the table reaches both.
 */
#include <TarnwickBarCore/Settings/BarOnlineWords.h>

#include <TarnwickKit/Foundation/PlatformWords.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace tarnwick::BarOnlineWords {

namespace {

// The weather is fetched by this program itself, so it goes online wherever it is available.
constexpr std::array everyModule {
    Module { BarModuleID::ping, "Ping", "One tiny echo every 30 seconds to the host you set, only while Ping is on." },
    Module { BarModuleID::weather, "Weather",
        platformText<"Only ", PlatformWords::placeSent, ", to ", PlatformWords::weatherService,
            " every half hour while Weather is on. ", PlatformWords::weatherCredit, "."> },
};

// Ends in a space because pingNote() puts another sentence straight after it.
constexpr std::string_view pingSends
    = platformText<"every 30 seconds while its item is in the menu bar, it sends one small ICMP echo to this host "
                   "(and looks the name up first, if it's a name). ">;
// Starts in lower case because pingNote() puts it after "and ".
constexpr std::string_view answersStay
    = platformText<"the answers stay on ", PlatformWords::thisComputer, ", in memory.">;

// "Weather", "Weather and Git", "Weather, Git and Docker".
std::string listed(const std::vector<std::string_view> &titles)
{
    std::string list;
    for (std::size_t index = 0; index < titles.size(); ++index) {
        // With three titles, index 1 gets ", " since 2 is not the size, and index 2 gets " and "
        // since 3 is.
        if (index > 0)
            list += index + 1 == titles.size() ? " and " : ", ";
        list += titles[index];
    }
    return list;
}

} // namespace

std::vector<Module> modules(const BarModuleAvailability &availability)
{
    std::vector<Module> available;
    // The copy keeps the table's order, which is also the order in which pingNote() names the
    // modules.
    std::ranges::copy_if(everyModule, std::back_inserter(available),
        [&availability](const Module &module) { return availability.isAvailable(module.id); });
    return available;
}

std::string pingNote(const BarModuleAvailability &availability)
{
    std::vector<std::string_view> others;
    // The titles stay valid after this temporary vector is gone, since they view constant text in
    // the table.
    for (const Module &module : modules(availability))
        if (module.id != BarModuleID::ping)
            others.push_back(module.title);
    if (others.empty())
        return "Ping is the one module that goes online: " + std::string(pingSends) + "Nothing else is sent, and "
            + std::string(answersStay);
    // With Weather as the one other module this begins "Ping goes online, as Weather does: "; two
    // or more take "do".
    return "Ping goes online, as " + listed(others) + (others.size() == 1 ? " does" : " do") + ": "
        + std::string(pingSends) + "Ping sends nothing else, and " + std::string(answersStay);
}

} // namespace tarnwick::BarOnlineWords
