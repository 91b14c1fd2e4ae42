#pragma once

#include <Support/FakeLocation.h>

#include <TarnwickBar/Everyday/BarEverydayEngines.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <memory>
#include <string>

namespace tarnwick::test {

// The hub's setup most everyday tests start from: the program's engines, the test's clock, a Gregorian calendar in UTC,
// and the place found through a fake location service, in the UTC zone.
inline BarEveryday::Setup everydaySetup(const Clock &clock,
    std::shared_ptr<FakeLocation> location = std::make_shared<FakeLocation>())
{
    BarEveryday::Setup setup;
    setup.makeEngine = BarEverydayEngines::make;
    setup.clock = &clock;
    setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
    setup.place = { FakeLocation::factory(location), &clock, [] { return std::string("UTC"); } };
    return setup;
}

} // namespace tarnwick::test
