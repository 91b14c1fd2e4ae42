/*
 * Checks by a dynamic cast that the factory gives the date module and the sun and moon module an
 * engine of the clock-only type.
 */
#include <TarnwickBar/Everyday/BarEverydayEngines.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BarEverydayEngines, TheRealEnginesOfDateAndSunAndMoonAreClockOnly)
{
    for (const BarModuleID id : { BarModuleID::date, BarModuleID::sunMoon }) {
        const auto engine = BarEverydayEngines::make(id);
        EXPECT_NE(dynamic_cast<BarClockOnlyEngine *>(engine.get()), nullptr) << toString(id);
    }
}

} // namespace
} // namespace tarnwick
