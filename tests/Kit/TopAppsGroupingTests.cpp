/*
 * Table-driven tests for the rules that decide which owner a process is counted under and what
 * that owner is called. They go from an executable path to an owner, from a bundle path to whether
 * it is a user's app, from a process name to the app it mentions, and from a reverse-domain name
 * to a short one. Each table is an INSTANTIATE_TEST_SUITE_P whose rows feed the TEST_P above it,
 * so a new case needs only a new row.
 */
#include <TarnwickKit/System/TopAppsGrouping.h>

#include <gtest/gtest.h>

using namespace tarnwick;
using Kind = TopAppsOwner::Kind;

namespace {

struct PathCase
{
    // Used as the suffix of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string path;
    // Bundle paths of the apps that run as regular apps. They decide between an app and another
    // one nested inside it.
    std::set<std::string> regularApps;
    TopAppsOwner owner;
};

class TopAppsPathOwners : public testing::TestWithParam<PathCase>
{
};

TEST_P(TopAppsPathOwners, ownerOfPath)
{
    EXPECT_EQ(TopAppsGrouping::owner(GetParam().path, GetParam().regularApps), GetParam().owner);
}

// One app inside another, so the owner depends on which of the two is a regular app.
const std::string nested
    = "/Applications/Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS/Inner";

// Of nested apps the innermost regular one owns the process, and with none regular the outermost
// does. A framework is preferred to a service or extension inside it, and of nested frameworks the
// inner one counts. A service or extension outside any framework or app owns itself by its path.
// All else falls back to the last part of the path, or to the path itself when it has no parts, as
// with "///". Repeated slashes are merged, so "//Applications//Viewer.app" gives the same owner as
// the plain path.
INSTANTIATE_TEST_SUITE_P(Paths, TopAppsPathOwners,
    testing::Values(PathCase { "regularApp", "/Applications/Viewer.app/Contents/MacOS/Viewer",
                        { "/Applications/Viewer.app" }, { Kind::app, "/Applications/Viewer.app" } },
        PathCase { "appNotRegular", "/Applications/Viewer.app/Contents/MacOS/Viewer", {},
            { Kind::app, "/Applications/Viewer.app" } },
        PathCase { "nestedNoneRegular", nested, {}, { Kind::app, "/Applications/Outer.app" } },
        PathCase { "nestedOuterRegular", nested, { "/Applications/Outer.app" },
            { Kind::app, "/Applications/Outer.app" } },
        PathCase { "nestedInnerRegular", nested,
            { "/Applications/Outer.app", "/Applications/Outer.app/Contents/Frameworks/Inner.app" },
            { Kind::app, "/Applications/Outer.app/Contents/Frameworks/Inner.app" } },
        PathCase { "doubledSlashes", "//Applications//Viewer.app///Contents/MacOS/Viewer", {},
            { Kind::app, "/Applications/Viewer.app" } },
        PathCase { "suffixIsCaseSensitive", "/Applications/Viewer.APP/Contents/MacOS/Viewer", {},
            { Kind::program, "Viewer" } },
        PathCase { "frameworkService",
            "/System/Library/Frameworks/Kit.framework/Versions/A/XPCServices/Service.xpc/Contents/"
            "MacOS/Service",
            {}, { Kind::framework, "Kit" } },
        PathCase { "innermostFrameworkBeforeTheBundle",
            "/Library/Outer.framework/Frameworks/Inner.framework/Plug.appex/Contents/MacOS/Plug",
            {}, { Kind::framework, "Inner" } },
        PathCase { "looseService", "/Library/Services/Service.xpc/Contents/MacOS/Service", {},
            { Kind::bundle, "/Library/Services/Service.xpc" } },
        PathCase { "extension", "/Library/Extensions/Tool.appex/Contents/MacOS/Tool", {},
            { Kind::bundle, "/Library/Extensions/Tool.appex" } },
        PathCase { "program", "/usr/libexec/agentd", {}, { Kind::program, "agentd" } },
        PathCase { "linuxProgram", "/usr/lib/firefox-esr/firefox-esr", {},
            { Kind::program, "firefox-esr" } },
        PathCase { "empty", "", {}, { Kind::program, "" } },
        PathCase { "onlySlashes", "///", {}, { Kind::program, "///" } }),
    [](const auto &info) { return std::string(info.param.name); });

struct UserAppCase
{
    const char *name;
    std::string path;
    std::set<std::string> regularApps;
    bool isUserApp;
};

class TopAppsUserApps : public testing::TestWithParam<UserAppCase>
{
};

TEST_P(TopAppsUserApps, isUserApp)
{
    EXPECT_EQ(
        TopAppsGrouping::isUserApp(GetParam().path, GetParam().regularApps), GetParam().isUserApp);
}

// Being under /System does not settle it: /System/Applications holds user apps, while CoreServices
// does not. An app from such a folder still counts once it is in the set of regular apps, as the
// two rows for Agent.app show.
INSTANTIATE_TEST_SUITE_P(Bundles, TopAppsUserApps,
    testing::Values(UserAppCase { "systemApplications",
                        "/System/Applications/Utilities/Terminal.app", {}, true },
        UserAppCase { "systemAgent", "/System/Library/CoreServices/Agent.app", {}, false },
        UserAppCase { "systemAgentRunningAsRegularApp", "/System/Library/CoreServices/Agent.app",
            { "/System/Library/CoreServices/Agent.app" }, true },
        UserAppCase { "simulatorApp", "/Users/me/Library/Developer/CoreSimulator/Devices/X/App.app",
            {}, false },
        UserAppCase { "otherVolume", "/Volumes/Disk/Tool.app", {}, true },
        UserAppCase { "applications", "/Applications/Viewer.app", {}, true },
        UserAppCase { "appleLibrary", "/Library/Apple/Updater.app", {}, false },
        UserAppCase { "usr", "/usr/share/Thing.app", {}, false },
        UserAppCase { "privateFolder", "/private/var/Thing.app", {}, false }),
    [](const auto &info) { return std::string(info.param.name); });

struct NameCase
{
    const char *name;
    std::string processName;
    std::vector<std::string> candidates;
    std::optional<std::string> match;
};

class TopAppsNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(TopAppsNames, matchingName)
{
    EXPECT_EQ(TopAppsGrouping::matchingName(GetParam().processName, GetParam().candidates),
        GetParam().match);
}

// A candidate must match whole words, so "Viewer" is not found in "Viewers", and an empty
// candidate matches nothing. Of several matches the longest wins: "Alpha" with five letters beats
// "Beta" with four, and "Alph" is only part of a word. Accented letters count as letters, so
// "Éclair" is found as a word.
INSTANTIATE_TEST_SUITE_P(Processes, TopAppsNames,
    testing::Values(NameCase { "wholeWord", "Viewer Worker (GPU)", { "View", "Viewer" }, "Viewer" },
        NameCase { "partOfAWord", "Viewers", { "Viewer" }, std::nullopt },
        NameCase { "emptyCandidate", "Viewer", { "" }, std::nullopt },
        NameCase {
            "longestWins", "Code Helper Renderer", { "Code", "Code Helper" }, "Code Helper" },
        NameCase { "firstOfEquallyLong", "Alpha Beta", { "Beta", "Alph", "Alpha" }, "Alpha" },
        NameCase { "caseSensitive", "viewer helper", { "Viewer" }, std::nullopt },
        NameCase { "charactersNotBytes", "Café Éclair", { "Éclair", "Cafés" }, "Éclair" }),
    [](const auto &info) { return std::string(info.param.name); });

struct FriendlyCase
{
    const char *name;
    std::string input;
    std::string output;
};

class TopAppsFriendlyNames : public testing::TestWithParam<FriendlyCase>
{
};

TEST_P(TopAppsFriendlyNames, friendlyName)
{
    EXPECT_EQ(TopAppsGrouping::friendlyName(GetParam().input), GetParam().output);
}

// Only a name with a known first part, no spaces and at least three parts is cut down to its last
// part. Empty parts do not count: "io..tool.Runner." has the three parts io, tool and Runner and
// gives "Runner".
INSTANTIATE_TEST_SUITE_P(Names, TopAppsFriendlyNames,
    testing::Values(FriendlyCase { "reverseDomain", "com.example.Viewer", "Viewer" },
        FriendlyCase { "twoParts", "com.example", "com.example" },
        FriendlyCase { "withSpace", "Example App.one.two", "Example App.one.two" },
        FriendlyCase { "otherRoot", "uk.co.example", "uk.co.example" },
        FriendlyCase { "appRoot", "app.hollowmarsh.bar", "bar" },
        FriendlyCase { "emptyPartsDropped", "io..tool.Runner.", "Runner" },
        FriendlyCase { "plain", "Viewer", "Viewer" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TopAppsOwner, keysAndKindTexts)
{
    EXPECT_EQ(TopAppsOwner::system().key(), "system:System");
    EXPECT_EQ(
        (TopAppsOwner { Kind::app, "/Applications/Name.app" }.key()), "app:/Applications/Name.app");
    // Each kind must survive the way to text and back. The text is also the start of an owner's
    // key, as in "app:" above.
    for (const auto kind :
        { Kind::app, Kind::bundle, Kind::framework, Kind::program, Kind::system })
        EXPECT_EQ(topAppsOwnerKind(toString(kind)), kind);
    // Reading is case-sensitive, and unknown text gives no kind.
    EXPECT_EQ(topAppsOwnerKind("App"), std::nullopt);
}

} // namespace
