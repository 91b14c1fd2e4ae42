/*
 * Decides from text alone which owner a process is counted under, and shortens names for display.
 * owner() splits an executable path into components and tries an enclosing app, then an .xpc or
 * .appex bundle, then the bare file name, so an earlier rule hides the later ones. isUserApp()
 * judges a bundle path, while matchingName() and friendlyName() work on names. Nothing is kept
 * between calls; the set of regular apps comes from the caller and is compared as exact text.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/System/TopAppsGrouping.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

constexpr std::string_view appSuffix = ".app";
constexpr std::string_view frameworkSuffix = ".framework";
constexpr std::array<std::string_view, 2> bundleSuffixes = { ".xpc", ".appex" };
constexpr std::string_view systemIdentity = "System";
constexpr std::string_view systemApplications = "/System/Applications/";
constexpr std::string_view simulatorApps = "/Library/Developer/CoreSimulator/";
constexpr std::array<std::string_view, 6> systemFolders
    = { "/System/", "/Library/Apple/", "/usr/", "/bin/", "/sbin/", "/private/" };
constexpr std::array<std::string_view, 5> reverseDomainRoots = { "com", "org", "net", "io", "app" };
constexpr std::size_t reverseDomainParts = 3;

struct KindName
{
    TopAppsOwner::Kind kind;
    std::string_view text;
};

// Read in both directions, by toString() and topAppsOwnerKind(). A kind without a row here would
// get an empty text, and its keys would start with a bare ":".
constexpr std::array<KindName, 5> kindNames = { {
    { TopAppsOwner::Kind::app, "app" },
    { TopAppsOwner::Kind::bundle, "bundle" },
    { TopAppsOwner::Kind::framework, "framework" },
    { TopAppsOwner::Kind::program, "program" },
    { TopAppsOwner::Kind::system, "system" },
} };

// The pieces between separators, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator)
{
    // The parts are views into `text`, which has to outlive them. "/a//b" split at "/" gives "a"
    // and "b".
    std::vector<std::string_view> parts;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto end = std::min(text.find(separator, position), text.size());
        if (end > position)
            parts.push_back(text.substr(position, end - position));
        position = end + 1;
    }
    return parts;
}

// "/" followed by the components up to and including `last`, joined by "/".
std::string joinedPath(const std::vector<std::string_view> &parts, std::size_t last)
{
    std::string path;
    for (std::size_t i = 0; i <= last; ++i) {
        path += '/';
        path += parts[i];
    }
    return path;
}

bool isBundleComponent(std::string_view part)
{
    return std::any_of(bundleSuffixes.begin(), bundleSuffixes.end(),
        [&](std::string_view suffix) { return part.ends_with(suffix); });
}

// With nested apps, the innermost one listed in `regularApps` wins; when none is listed, the
// outermost does. For /Applications/A.app/Contents/B.app/Contents/MacOS/b the owner is B.app if it
// is listed, otherwise A.app.
std::optional<TopAppsOwner> appOwner(
    const std::vector<std::string_view> &parts, const std::set<std::string> &regularApps)
{
    std::vector<std::string> bundles;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].ends_with(appSuffix))
            bundles.push_back(joinedPath(parts, i));
    }
    if (bundles.empty())
        return std::nullopt;
    const auto regular = std::find_if(bundles.rbegin(), bundles.rend(),
        [&](const std::string &bundle) { return regularApps.contains(bundle); });
    return TopAppsOwner { TopAppsOwner::Kind::app,
        regular != bundles.rend() ? *regular : bundles.front() };
}

std::optional<TopAppsOwner> bundleOwner(const std::vector<std::string_view> &parts)
{
    const auto bundle = std::find_if(parts.begin(), parts.end(), isBundleComponent);
    if (bundle == parts.end())
        return std::nullopt;
    const auto index = static_cast<std::size_t>(bundle - parts.begin());
    // Looks from the bundle outwards for the nearest enclosing framework. Testing `i` before
    // decrementing it visits index - 1 down to 0 without wrapping, and visits nothing when the
    // bundle is the first component. Bundles held by frameworks of the same name share one owner.
    for (std::size_t i = index; i-- > 0;) {
        if (parts[i].ends_with(frameworkSuffix)) {
            const auto name = parts[i].substr(0, parts[i].size() - frameworkSuffix.size());
            return TopAppsOwner { TopAppsOwner::Kind::framework, std::string(name) };
        }
    }
    return TopAppsOwner { TopAppsOwner::Kind::bundle, joinedPath(parts, index) };
}

} // namespace

TopAppsOwner TopAppsOwner::system()
{
    return { Kind::system, std::string(systemIdentity) };
}

std::string TopAppsOwner::key() const
{
    // The kind prefix keeps a framework and a program with the same identity apart.
    return std::string(toString(kind)) + ":" + identity;
}

std::string_view toString(TopAppsOwner::Kind kind)
{
    for (const auto &entry : kindNames) {
        if (entry.kind == kind)
            return entry.text;
    }
    return {};
}

std::optional<TopAppsOwner::Kind> topAppsOwnerKind(std::string_view text)
{
    for (const auto &entry : kindNames) {
        if (entry.text == text)
            return entry.kind;
    }
    return std::nullopt;
}

namespace TopAppsGrouping {

TopAppsOwner owner(std::string_view path, const std::set<std::string> &regularApps)
{
    const auto parts = pieces(path, '/');
    if (auto app = appOwner(parts, regularApps))
        return *app;
    if (auto bundle = bundleOwner(parts))
        return *bundle;
    return { TopAppsOwner::Kind::program,
        parts.empty() ? std::string(path) : std::string(parts.back()) };
}

bool isUserApp(std::string_view bundlePath, const std::set<std::string> &regularApps)
{
    if (regularApps.contains(std::string(bundlePath)))
        return true;
    // Has to come before the folder test below, whose "/System/" prefix would refuse these apps.
    if (bundlePath.find(systemApplications) != std::string_view::npos)
        return true;
    // Searched for anywhere in the path, so a simulator folder below a home directory is refused
    // too.
    if (bundlePath.find(simulatorApps) != std::string_view::npos)
        return false;
    return std::none_of(systemFolders.begin(), systemFolders.end(),
        [&](std::string_view folder) { return bundlePath.starts_with(folder); });
}

std::optional<std::string> matchingName(
    std::string_view processName, const std::vector<std::string> &candidates)
{
    // Spaces around both texts make the match one of whole words: "Viewer Helper" contains "
    // Viewer " but not " View ".
    const std::string padded = joinedText({ " ", processName, " " });
    std::optional<std::string> best;
    std::size_t bestLength = 0;
    for (const auto &candidate : candidates) {
        if (candidate.empty() || padded.find(joinedText({ " ", candidate, " " })) == std::string::npos)
            continue;
        const auto length = UnicodeText::characterCount(candidate);
        // Length is counted in characters, not bytes, and the strict comparison keeps the earlier
        // candidate on a tie.
        if (!best || length > bestLength) {
            best = candidate;
            bestLength = length;
        }
    }
    return best;
}

std::string friendlyName(std::string_view name)
{
    if (name.find(' ') != std::string_view::npos)
        return std::string(name);
    const auto parts = pieces(name, '.');
    // Needs three parts and a known first one: com.example.Viewer becomes "Viewer", while
    // com.example and Viewer.2.1 stay whole.
    const bool isReverseDomain = parts.size() >= reverseDomainParts
        && std::find(reverseDomainRoots.begin(), reverseDomainRoots.end(), parts.front())
            != reverseDomainRoots.end();
    return std::string(isReverseDomain ? parts.back() : name);
}

} // namespace TopAppsGrouping

} // namespace tarnwick
