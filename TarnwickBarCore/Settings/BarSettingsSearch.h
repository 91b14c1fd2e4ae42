#pragma once

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarModuleRegistry;

// What the sidebar lists for the router's search text, and where Return in the search field goes.
namespace BarSettingsSearch {

// The search text without spaces and tabs at either end; inner spaces stay.
std::string query(std::string_view search);
// The section's title, a space, then its keywords joined by spaces.
std::string haystack(BarSettingsSection section);
// The module's catalogue title, a space, then its summary.
std::string haystack(BarModuleID module);
// Whether the haystack contains the query, case ignored, marks compared as they are.
bool matches(std::string_view haystack, std::string_view query);

// All four sections for an empty query, else the matching ones; in section order.
std::vector<BarSettingsSection> sectionResults(std::string_view search);
// The shown modules for an empty query; else every module of the settings' list that matches,
// on or off, weather left out when this machine has no weather service.
std::vector<BarModuleID> moduleResults(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability);
// The module the search names by its title, case, spaces and punctuation ignored; weather left
// out when this machine has no weather service.
std::optional<BarModuleID> namedModule(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability);
// The module the search names, else the first section result, else the first module result,
// else nothing.
std::optional<BarSettingsPage> firstResult(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability);
// Return in the search field: goes to the first result; the search text stays.
void openFirstResult(BarSettingsRouter &router, const BarModuleRegistry &registry);

// The heading over the module rows: it looks at the untrimmed text.
std::string_view moduleHeading(std::string_view search);
// Shown when nothing matches, with the search as typed.
std::string nothingText(std::string_view search);

} // namespace BarSettingsSearch

} // namespace tarnwick
