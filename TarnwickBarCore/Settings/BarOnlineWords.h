#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The one table of the modules that go online, with what each sends: the Privacy page lists it,
// and every other text about going online is said from it, so no page contradicts another.
namespace BarOnlineWords {

struct Module
{
    BarModuleID id;
    std::string_view title;
    // What it sends, to whom and how often.
    std::string_view detail;
};

// The modules that go online on a machine with this availability, in the Privacy page's order.
std::vector<Module> modules(const BarModuleAvailability &availability);
// Ping's page note: the one module that goes online only where no other one does.
std::string pingNote(const BarModuleAvailability &availability);

} // namespace BarOnlineWords

} // namespace tarnwick
