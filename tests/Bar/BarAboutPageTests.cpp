#include <QtSupport/Children.h>
#include "BarSettingsPagesSupport.h"

#include <TarnwickBar/Settings/BarAboutPage.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <QLabel>

namespace tarnwick {
namespace {

using Rows = BarAboutPage::UpdateRows;

// An update framework that only records the checks it is asked for.
class CheckRecorder final : public BarUpdateFramework
{
public:
    // Keeps a reference to the journal, which must outlive the recorder. The empty subscription
    // from observe means that a change to the automatic flag is never announced; tests read the
    // flag itself.
    explicit CheckRecorder(std::vector<std::string> &journal) : m_journal(journal) { }

    bool canCheckForUpdates() const override { return true; }
    std::optional<Date> lastUpdateCheckDate() const override { return std::nullopt; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void checkForUpdates() override { m_journal.push_back("check"); }
    Subscription observe(Property, std::function<void()>) override { return {}; }

    bool automatic = true;

private:
    std::vector<std::string> &m_journal;
};

class BarAboutPageTest : public test::SettingsPageTest
{
protected:
    // Makes an updater whose factory hands over a recorder and keeps a plain pointer to it. The
    // factory captures the fixture, so the updater must not outlive the test.
    std::shared_ptr<BarUpdater> updater(bool supported)
    {
        BarUpdater::Bundle bundle { supported ? "/opt/Pennant.app" : "/opt/tarnwick", supported, supported, "1.4",
            "140" };
        return BarUpdater::make(std::move(bundle), defaults, clock(), [this] {
            auto made = std::make_unique<CheckRecorder>(journal);
            framework = made.get();
            return made;
        });
    }

    // The page takes the updater by reference, so tests declare the updater first and it is
    // destroyed last. The version shown is this argument, not the one in the updater's bundle.
    std::unique_ptr<BarAboutPage> page(BarUpdater &updater, std::string version = "1.4")
    {
        BarSettingsPageActions actions;
        actions.closePanel = [this] { journal.push_back("close panel"); };
        actions.activateApplication = [this] { journal.push_back("activate"); };
        actions.showLicences = [this] { journal.push_back("licences"); };
        actions.openURL = [this](const std::string &url) { journal.push_back("open " + url); };
        auto made = std::make_unique<BarAboutPage>(updater, std::move(version), actions);
        // Never put in a window, the page gets its size here, which the rendering and centring
        // checks rely on.
        made->resize(620, made->sizeHint().height());
        return made;
    }

    UserDefaults defaults;
    // Not owned, and null until an updater calls its factory; a second updater's recorder would
    // replace the first.
    CheckRecorder *framework = nullptr;
    std::vector<std::string> journal;
};

// Each case goes through the function alone, without a page. The plain word STATUS must come out
// unchanged, which shows that the status line is passed through and not made up here.
TEST(BarAboutUpdateRows, FollowTheUpdatersState)
{
    struct Case
    {
        const char *name;
        bool supported;
        std::optional<std::string> pending;
        bool canCheck;
        std::string version;
        Rows rows;
    };
    // Lack of support outranks the rest: the second case can check, yet gets no button and a false
    // last flag. While checking, the button keeps its label and only that flag drops. A pending
    // 2.1 replaces the up-to-date title and turns the label into an install one.
    const Case cases[] = {
        { "unsupported", false, std::nullopt, false, "1.4",
            { false, "Tarnwick Pennant 1.4", "STATUS", std::nullopt, false } },
        { "unsupported, no version", false, std::nullopt, true, "",
            { false, "Tarnwick Pennant ", "STATUS", std::nullopt, false } },
        { "up to date", true, std::nullopt, true, "1.4",
            { true, "Tarnwick Pennant is up to date", "STATUS", QStringLiteral("Check for Updates"), true } },
        { "checking", true, std::nullopt, false, "1.4",
            { true, "Tarnwick Pennant is up to date", "STATUS", QStringLiteral("Check for Updates"), false } },
        { "pending", true, "2.1", true, "1.4",
            { true, "Tarnwick Pennant 2.1 is ready", "STATUS", QStringLiteral("Install…"), true } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarAboutPage::updateRows(c.supported, c.pending, "STATUS", c.canCheck, c.version), c.rows) << c.name;
    // An empty version leaves the trailing space in place.
    EXPECT_EQ(BarAboutPage::versionLine(""), "Version ");
}

TEST(BarAboutUpdateRows, WebPageIsTheMakersHostOverHttps)
{
    // The default host gives a full address, while a host with a space in it gives no address at
    // all.
    EXPECT_EQ(BarAboutPage::webPageURL(), "https://hollowmarsh.app");
    EXPECT_EQ(BarAboutPage::webPageURL("bad host"), std::nullopt);
}

TEST_F(BarAboutPageTest, ThisProgramsUpdaterShowsOneRowWithoutAButton)
{
    // The test program's own bundle with an empty factory, so there is no framework behind this
    // page and nothing to offer a button or switch for.
    const auto thisProgram = BarUpdater::make(BarUpdater::Bundle::main(), defaults, clock(), {});
    const auto about = page(*thisProgram);
    EXPECT_EQ(about->checkButton(), nullptr);
    EXPECT_EQ(about->automaticRow(), nullptr);
    EXPECT_TRUE(showsText(*about, "Tarnwick Pennant 1.4"));
    EXPECT_TRUE(showsText(*about, "Updates come with a newer checkout, built again."));
}

TEST_F(BarAboutPageTest, PendingUpdateTurnsTheRowIntoTheReadyFormWhileShowing)
{
    const auto supported = updater(true);
    supported->start();
    const auto about = page(*supported);
    ASSERT_NE(about->checkButton(), nullptr);
    EXPECT_EQ(about->checkButton()->text(), "Check for Updates");
    EXPECT_TRUE(showsText(*about, "Not checked yet."));

    // Set while the page is up, so the texts must follow without a new page. The button is asked
    // for again after each change, so the test holds whether the row is altered or rebuilt.
    supported->pendingVersion.set(std::string("2.1"));
    EXPECT_EQ(about->checkButton()->text(), "Install…");
    EXPECT_TRUE(showsText(*about, "Tarnwick Pennant 2.1 is ready"));
    EXPECT_TRUE(showsText(*about, "Tarnwick Pennant 2.1 is ready to install."));

    // A waiting update does not keep the button enabled when the updater cannot check.
    supported->canCheck.set(false);
    EXPECT_FALSE(about->checkButton()->isEnabled());
}

TEST_F(BarAboutPageTest, CheckClosesThePanelAndActivatesBeforeTheFrameworkChecks)
{
    const auto supported = updater(true);
    supported->start();
    // A click on a disabled button does nothing in Qt, so the updater must be able to check before
    // the click below.
    supported->canCheck.set(true);
    const auto about = page(*supported);
    about->checkButton()->click();
    EXPECT_EQ(journal, (std::vector<std::string> { "close panel", "activate", "check" }));

    // Never started, and asked directly instead of through the button. The panel must stay open
    // too, so the journal is emptied of the first page's three entries before the call.
    const auto notStarted = updater(true);
    const auto idle = page(*notStarted);
    journal.clear();
    idle->checkForUpdates();
    EXPECT_TRUE(journal.empty()) << "no update controller: nothing happens";
}

TEST_F(BarAboutPageTest, AutomaticSwitchReachesTheFramework)
{
    const auto supported = updater(true);
    supported->start();
    const auto about = page(*supported);
    ASSERT_NE(about->automaticRow(), nullptr);
    // The recorder starts with automatic checks on, so one click must turn them off, both in the
    // framework and in what the updater reports.
    about->automaticRow()->control()->click();
    EXPECT_FALSE(framework->automatic);
    EXPECT_FALSE(supported->checksAutomatically());
}

TEST_F(BarAboutPageTest, LinksOpenTheNoticesAndTheMakersPage)
{
    const auto thisProgram = BarUpdater::make(BarUpdater::Bundle::main(), defaults, clock(), {});
    const auto about = page(*thisProgram);
    const auto links = test::childrenOfType<BarLinkRow>(*about);
    // Stops the test here if a row is missing, as the lines below index both: licences first, the
    // web page second.
    ASSERT_EQ(links.size(), 2);
    links[0]->click();
    links[1]->click();
    EXPECT_EQ(journal, (std::vector<std::string> { "licences", "open https://hollowmarsh.app" }));
}

TEST_F(BarAboutPageTest, RendersInLightAndDarkWithOnlyTheVersionSelectable)
{
    const auto thisProgram = BarUpdater::make(BarUpdater::Bundle::main(), defaults, clock(), {});
    // The appearance is forced before each page is built, so each page is made and drawn wholly in
    // one of the two.
    for (const auto appearance : { BarAppearanceState::light(), BarAppearanceState::dark() }) {
        DesktopAppearance::shared().force(appearance);
        const auto about = page(*thisProgram, "1.4");
        EXPECT_FALSE(about->grab().toImage().isNull());
        EXPECT_EQ(about->versionLabel()->text(), "Version 1.4");
        EXPECT_TRUE(about->versionLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_EQ(about->findChildren<QLabel *>().size(), 1) << "the name and tagline cannot be selected";
        for (const char *text : { "Tarnwick Pennant", "Your computer, at a glance.", "Updates" })
            EXPECT_TRUE(showsText(*about, text)) << text;
        // The name, version and tagline stand centred on the page.
        const QPoint version = about->versionLabel()->mapTo(about.get(), QPoint(about->versionLabel()->width() / 2, 0));
        // The label's midpoint in page coordinates: on a page 620 wide it must fall from 309 to
        // 311, the one pixel allowing for rounding of odd widths.
        EXPECT_NEAR(version.x(), about->width() / 2, 1);
    }
    // The forced appearance is shared by the whole process, so it is released for the tests that
    // follow. The checks above do not return early on failure, so this line is still reached.
    DesktopAppearance::shared().force(std::nullopt);
}

} // namespace
} // namespace tarnwick
