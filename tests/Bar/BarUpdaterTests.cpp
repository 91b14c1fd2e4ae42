/*
 * Checks the bar's updater against a fake update framework and a virtual clock. The fixture hands
 * the updater a factory; start() runs it for a supported bundle, and the fixture keeps a raw
 * pointer to the framework it made, through which tests change settings and report them. Reported
 * changes reach the updater's values by way of the main queue, so a test calls advance(0) before
 * it looks for them. The rules for bundles, feed addresses, update choice and build order are
 * checked by tables of cases.
 */
#include <Support/VirtualTime.h>

#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick;

namespace {

// The two flags stand for a feed address and a signing key, in that order. Version 1.4 and build
// 140 are the running values that the update choice is tested against.
BarUpdater::Bundle supportedBundle(std::string version = "1.4", std::string build = "140")
{
    return { "/opt/Tarnwick Pennant.app", true, true, std::move(version), std::move(build) };
}

// Stands in for an update framework: records what the application pushes and reports changes
// to its observers as a framework would, from whatever thread the test calls them on.
class FakeFramework final : public BarUpdateFramework
{
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<Date> lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        automatic = on;
        ++automaticWrites;
    }
    void checkForUpdates() override { }
    // Keeps one callback for each property, so a second observer of the same property would
    // replace the first. The subscription erases through this pointer, so it must not outlast the
    // framework.
    Subscription observe(Property property, std::function<void()> changed) override
    {
        observers[property] = std::move(changed);
        return Subscription([this, property] { observers.erase(property); });
    }

    // Runs the callback at once on the calling thread. With no observer for the property, at()
    // throws std::out_of_range, so start() has to come first.
    void report(Property property) { observers.at(property)(); }

    bool canCheck = true;
    std::optional<Date> lastCheck;
    bool automatic = true;
    int automaticWrites = 0;
    std::map<Property, std::function<void()>> observers;
};

class BarUpdaterTest : public test::VirtualTimeTest
{
protected:
    // The framework pointer stays null until the updater runs the factory. It is taken before the
    // return, which hands ownership to the updater and leaves made empty, so it is good only while
    // the updater keeps the framework.
    std::shared_ptr<BarUpdater> makeUpdater(BarUpdater::Bundle bundle = supportedBundle())
    {
        return BarUpdater::make(std::move(bundle), defaults, clock(), [this] {
            auto made = std::make_unique<FakeFramework>();
            framework = made.get();
            return made;
        });
    }

    UserDefaults defaults;
    FakeFramework *framework = nullptr;
};

// The .app ending is matched whole, so /opt/Pennant.apps fails even with a feed and a key. The
// last case shows that the test program's own bundle is unsupported, which the next test builds
// on.
TEST_F(BarUpdaterTest, SupportNeedsAnAppBundleWithFeedAndKey)
{
    struct Case
    {
        const char *name;
        BarUpdater::Bundle bundle;
        bool supported;
    };
    const Case cases[] = {
        { "app with feed and key", supportedBundle(), true },
        { "plain folder", { "/opt/tarnwick", true, true, "1.4", "140" }, false },
        { "app-like name", { "/opt/Pennant.apps", true, true, "1.4", "140" }, false },
        { "no feed address", { "/opt/Pennant.app", false, true, "1.4", "140" }, false },
        { "no signing key", { "/opt/Pennant.app", true, false, "1.4", "140" }, false },
        { "this process", BarUpdater::Bundle::main(), false },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BarUpdater::isSupported(row.bundle), row.supported);
    }
}

// The null framework pointer shows that start() never ran the factory. The text follows the
// bundle's origin: marked as a package, the same bundle names the system's packages.
TEST_F(BarUpdaterTest, WithoutSupportStartMakesNothingAndSaysWhereUpdatesComeFrom)
{
    const auto updater = makeUpdater(BarUpdater::Bundle::main());
    updater->start();
    EXPECT_EQ(updater->controller(), nullptr);
    EXPECT_EQ(framework, nullptr);
    EXPECT_EQ(updater->statusText(), "Updates come with a newer checkout, built again.");
    auto packaged = BarUpdater::Bundle::main();
    packaged.origin = RunningProgram::Origin::package;
    EXPECT_EQ(makeUpdater(packaged)->statusText(), "Updates come with the system's packages.");
}

TEST_F(BarUpdaterTest, StatusTextNamesAPendingVersionThenTheLastCheck)
{
    const auto updater = makeUpdater();
    EXPECT_EQ(updater->statusText("en_US"), "Not checked yet.");
    // Set straight on the updater, without start(), and relative to the virtual clock: 86400
    // seconds back reads as yesterday, 10800 as 3 hours ago. A pending version then wins although
    // the last check is still set.
    updater->lastChecked.set(clock().now().adding(-86400));
    EXPECT_EQ(updater->statusText("en_US"), "Checked yesterday.");
    updater->lastChecked.set(clock().now().adding(-3 * 3600));
    EXPECT_EQ(updater->statusText("en_US"), "Checked 3 hours ago.");
    updater->pendingVersion.set("1.4.2");
    EXPECT_EQ(updater->statusText("en_US"), "Tarnwick Pennant 1.4.2 is ready to install.");
}

// Plain http is taken for local hosts alone; the maker's domain needs https. The scheme must be
// lower case, while the host matches in any case. A subdomain counts only when a dot parts it from
// the domain, so a host that merely ends in the same letters is refused.
TEST_F(BarUpdaterTest, FeedOverrideIsAcceptedOnlyForLocalHostsAndTheMakersDomain)
{
    struct Case
    {
        const char *text;
        bool accepted;
    };
    const Case cases[] = {
        { "http://localhost:8080/appcast.xml", true },
        { "https://localhost/feed", true },
        { "http://LOCALHOST/feed", true },
        { "http://127.0.0.1/feed", true },
        { "http://[::1]:9000/feed", true },
        { "ftp://localhost/feed", false },
        { "HTTP://localhost/feed", false },
        { "http://127.0.0.2/feed", false },
        { "http://hollowmarsh.app/feed", false },
        { "https://hollowmarsh.app/feed", true },
        { "https://updates.hollowmarsh.app/feed", true },
        { "https://UPDATES.Hollowmarsh.App/feed", true },
        { "https://evilhollowmarsh.app/feed", false },
        { "https://hollowmarsh.app.example.com/feed", false },
        { "https://example.com/feed", false },
        { "//localhost/feed", false },
        { "not a url", false },
        { "https:///feed", false },
        { "", false },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        const auto answer = BarUpdater::acceptedFeedURL(row.text);
        EXPECT_EQ(answer.has_value(), row.accepted);
        if (answer) {
            EXPECT_EQ(*answer, row.text); // as stored, never normalised
        }
    }
}

TEST_F(BarUpdaterTest, FeedOverrideIsReadFromTheDefaults)
{
    const auto updater = makeUpdater();
    EXPECT_EQ(updater->feedURLOverride(), std::nullopt);
    // Stored after the updater was made, yet seen by the next call. An address the rule refuses
    // reads as no override at all.
    defaults.setString(BarUpdater::feedURLKey, "https://beta.hollowmarsh.app/cast.xml");
    EXPECT_EQ(updater->feedURLOverride(), "https://beta.hollowmarsh.app/cast.xml");
    defaults.setString(BarUpdater::feedURLKey, "https://example.com/cast.xml");
    EXPECT_EQ(updater->feedURLOverride(), std::nullopt);
}

// The updater chooses only when the feed holds a later major version and the running version can
// be read; otherwise the framework decides. item() takes a zero-based position in the feed. With
// 1.4 running and builds 150, 200 and 160, the 2.0 entry is passed over and 160 beats 150, giving
// item(2).
TEST_F(BarUpdaterTest, BestUpdateStaysWithinTheRunningMajorVersion)
{
    using Choice = BarUpdateChoice;
    struct Case
    {
        const char *name;
        std::string running;
        std::vector<BarUpdateItem> feed;
        Choice expected;
    };
    const Case cases[] = {
        { "newest of the same major", "1.4",
            { { "2.0", "200" }, { "1.5", "150" }, { "1.3", "130" } }, Choice::item(1) },
        { "only a next major", "1.4", { { "2.0", "200" } }, Choice::noUpdate() },
        { "no next major", "1.4", { { "1.5", "150" } }, Choice::frameworkDefault() },
        { "highest build wins", "1.4",
            { { "1.5", "150" }, { "2.0", "200" }, { "1.6", "160" } }, Choice::item(2) },
        { "equal builds: earliest", "1.4",
            { { "2.0", "200" }, { "1.5", "150" }, { "1.5.0", "150" } }, Choice::item(1) },
        { "the running build itself counts", "1.4",
            { { "2.0", "200" }, { "1.4", "140" } }, Choice::item(1) },
        { "unreadable running version", "one",
            { { "2.0", "200" }, { "1.5", "150" } }, Choice::frameworkDefault() },
        { "empty feed", "1.4", {}, Choice::frameworkDefault() },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const auto updater = makeUpdater(supportedBundle(row.running, "140"));
        EXPECT_EQ(updater->bestUpdate(row.feed), row.expected);
    }
}

// Runs of digits compare by value, so 99 is below 100 and 0150 equals 150. Letters after a number
// rank it lower: 1.0b1 is below 1.0. The last pair has 21 digits, more than a 64-bit integer
// holds, so the comparison can't go through one.
TEST_F(BarUpdaterTest, BuildsCompareByNumberThenText)
{
    struct Case
    {
        const char *a;
        const char *b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        { "150", "140", std::strong_ordering::greater },
        { "99", "100", std::strong_ordering::less },
        { "0150", "150", std::strong_ordering::equal },
        { "1.0.1", "1.0", std::strong_ordering::greater },
        { "1.0", "1.0b1", std::strong_ordering::greater },
        { "1.0b2", "1.0b10", std::strong_ordering::less },
        { "1.1", "1.0b9", std::strong_ordering::greater },
        { "123456789012345678901", "123456789012345678900", std::strong_ordering::greater },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(BarUpdater::compareBuilds(row.a, row.b), row.expected);
        // 0 <=> x turns an ordering round, so swapping the builds must swap less and greater and
        // keep equal.
        EXPECT_EQ(BarUpdater::compareBuilds(row.b, row.a), 0 <=> BarUpdater::compareBuilds(row.a, row.b));
    }
}

TEST_F(BarUpdaterTest, FrameworkAnswersAreFixed)
{
    EXPECT_EQ(BarUpdater::allowedChannels(), std::set<std::string> { "tarnwick" });
    EXPECT_TRUE(BarUpdater::standardInterfaceShowsScheduledUpdate(true));
    EXPECT_FALSE(BarUpdater::standardInterfaceShowsScheduledUpdate(false));
}

TEST_F(BarUpdaterTest, RelaunchLeavesTheMarker)
{
    const auto updater = makeUpdater();
    advance(42);
    updater->willRelaunch();
    EXPECT_EQ(defaults.date(LaunchReason::relaunchMarkerKey), clock().now());
}

TEST_F(BarUpdaterTest, PendingVersionFollowsTheFrameworkOnTheMainQueue)
{
    const auto updater = makeUpdater();
    updater->willShowUpdate({ "1.4.2", "142" }, true);
    // Without this turn of the queue the empty value would prove nothing, as a queued version
    // would not have arrived yet.
    advance(0);
    EXPECT_EQ(updater->pendingVersion.value(), std::nullopt);

    updater->willShowUpdate({ "1.4.2", "142" }, false);
    EXPECT_EQ(updater->pendingVersion.value(), std::nullopt);
    advance(0);
    EXPECT_EQ(updater->pendingVersion.value(), "1.4.2");

    updater->userAttendedToUpdate();
    advance(0);
    EXPECT_EQ(updater->pendingVersion.value(), std::nullopt);

    updater->willShowUpdate({ "1.4.3", "143" }, false);
    // Both calls are queued before either takes effect; out of order, they would leave 1.4.3
    // pending.
    updater->willEndUpdateSession();
    advance(0);
    EXPECT_EQ(updater->pendingVersion.value(), std::nullopt);
}

TEST_F(BarUpdaterTest, StartMirrorsTheFrameworkOnce)
{
    const auto updater = makeUpdater();
    updater->start();
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(updater->controller(), framework);
    // No advance(0) comes first: start() itself reads the opening values, and it must not write
    // the automatic setting back.
    EXPECT_TRUE(updater->canCheck.value());
    EXPECT_TRUE(updater->checksAutomatically());
    EXPECT_EQ(framework->automaticWrites, 0);
    EXPECT_EQ(framework->observers.size(), 3u);

    const auto *first = framework;
    updater->start();
    EXPECT_EQ(framework, first);
}

TEST_F(BarUpdaterTest, ObservedChangesReachTheMirrorsWithoutWritingBack)
{
    const auto updater = makeUpdater();
    updater->start();
    using Property = BarUpdateFramework::Property;

    framework->canCheck = false;
    framework->report(Property::canCheck);
    framework->lastCheck = clock().now().adding(-60);
    framework->report(Property::lastCheck);
    framework->automatic = false;
    framework->report(Property::automaticChecks);
    // The reports have run, but their updates still wait on the main queue. The turn below passes
    // no virtual time, so now minus 60 seconds still matches afterwards.
    EXPECT_TRUE(updater->canCheck.value());
    advance(0);
    EXPECT_FALSE(updater->canCheck.value());
    EXPECT_EQ(updater->lastChecked.value(), clock().now().adding(-60));
    EXPECT_FALSE(updater->checksAutomatically());
    EXPECT_EQ(framework->automaticWrites, 0);
}

TEST_F(BarUpdaterTest, SwitchingAutomaticChecksSetsTheFrameworksSetting)
{
    const auto updater = makeUpdater();
    updater->start();
    updater->setChecksAutomatically(false);
    EXPECT_FALSE(framework->automatic);
    EXPECT_EQ(framework->automaticWrites, 1);
    // The same value again is not passed on, so the count stays at 1.
    updater->setChecksAutomatically(false);
    EXPECT_EQ(framework->automaticWrites, 1);
}

} // namespace
