#pragma once

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarnwick {

// The owner under which a process's use is counted: an app bundle the user works with, another
// bundle, a framework, a program, or the catch-all "System".
struct TopAppsOwner
{
    enum class Kind {
        app, // identity: the app bundle's path, /Applications/Name.app
        bundle, // identity: the path of an ".xpc" or ".appex" bundle outside any app bundle
        framework, // identity: the name of the framework holding such a bundle, without
                   // ".framework"
        program, // identity: the executable's file name, or the whole path when it has no
                 // components
        system, // identity: "System"
    };

    Kind kind = Kind::system;
    std::string identity;

    static TopAppsOwner system();
    // The kind's text, ":", the identity: app:/Applications/Name.app, system:System.
    std::string key() const;

    friend auto operator<=>(const TopAppsOwner &, const TopAppsOwner &) = default;
};

std::string_view toString(TopAppsOwner::Kind kind);
// Exact match of the text; any other text gives nothing.
std::optional<TopAppsOwner::Kind> topAppsOwnerKind(std::string_view text);

// The pure text rules that decide which owner a process's path and name belong to.
namespace TopAppsGrouping {

// The owner of an executable path: an app, bundle, framework or program (never "System").
TopAppsOwner owner(std::string_view path, const std::set<std::string> &regularApps);
// Whether an app at the bundle path counts as an app the user works with.
bool isUserApp(std::string_view bundlePath, const std::set<std::string> &regularApps);
// The candidate that names the process as a whole word, the longest first; nothing when none does.
std::optional<std::string> matchingName(
    std::string_view processName, const std::vector<std::string> &candidates);
// A reverse-DNS name (com.example.Viewer) shortened to its last part; other names unchanged.
std::string friendlyName(std::string_view name);

} // namespace TopAppsGrouping

// What one sample knows of the running applications, built at its start and dropped at its end.
struct TopAppsLookup
{
    std::set<std::string> regularApps; // bundle paths of the running regular apps
    std::map<pid_t, std::string> namesByPid; // the name of every running application
    std::map<std::string, TopAppsOwner> appsByName; // running applications that are user apps
    std::map<pid_t, TopAppsOwner> ancestorOwners; // ancestors found to belong to a user app
};

} // namespace tarnwick
