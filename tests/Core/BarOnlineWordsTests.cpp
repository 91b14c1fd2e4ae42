#include <TarnwickBarCore/Settings/BarOnlineWords.h>

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Ping's note says it is the one module that goes online only where the table of what goes
// online holds no other, and names every other one it holds.
TEST(BarOnlineWords, PingsNoteIsTrueAboutTheOtherModulesThatGoOnline)
{
    BarModuleAvailability withoutWeather = BarModuleAvailability::all();
    withoutWeather.hasWeatherKit = false;
    struct Case
    {
        const char *name;
        BarModuleAvailability availability;
        std::size_t online;
    };
    for (const Case &row : { Case { "with the weather", BarModuleAvailability::all(), 2 },
             Case { "without it", withoutWeather, 1 } }) {
        const auto modules = BarOnlineWords::modules(row.availability);
        ASSERT_EQ(modules.size(), row.online) << row.name;
        EXPECT_EQ(modules.front().id, BarModuleID::ping) << row.name;
        const std::string note = BarOnlineWords::pingNote(row.availability);
        const bool saysAlone = note.find("the one module that goes online") != std::string::npos;
        EXPECT_EQ(saysAlone, row.online == 1) << row.name << ": " << note;
        for (const auto &module : modules) {
            if (module.id == BarModuleID::ping)
                continue;
            EXPECT_NE(note.find(module.title), std::string::npos) << row.name << ": " << note;
        }
        EXPECT_NE(note.find("ICMP echo"), std::string::npos) << note;
    }
}

} // namespace
} // namespace tarnwick
