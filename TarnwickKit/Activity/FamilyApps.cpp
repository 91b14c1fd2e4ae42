/*
 * Builds an application's bundle identifier from its short id and uses that same text to find the
 * installed copy, to find the running one and to claim the bus name, so the three agree on one
 * name.
 */
#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Activity/FamilyApps.h>

namespace tarnwick::FamilyApp {

std::string bundleIdentifier(std::string_view id)
{
    return std::string(Brand::bundleIdentifierPrefix) + std::string(id);
}

bool isFamily(const std::optional<std::string> &bundleIdentifier)
{
    // Only the prefix is checked, so an identifier whose id is not in the list also passes.
    return bundleIdentifier && bundleIdentifier->starts_with(Brand::bundleIdentifierPrefix);
}

std::optional<std::filesystem::path> applicationURL(std::string_view id)
{
    return AppPresence::installedLocation(bundleIdentifier(id));
}

std::optional<RunningApplication> runningApplication(std::string_view id)
{
    return AppPresence::running(bundleIdentifier(id));
}

BusNameOwner announceRunning(std::string_view id)
{
    return BusNameOwner::claim(bundleIdentifier(id));
}

} // namespace tarnwick::FamilyApp
