/*
 * Drives the general settings page through its own controls and checks what reaches the
 * controller's settings, the page's labels and a journal of requested actions. The fixture hands
 * the page a login status held in a plain variable, so a test changes that variable and then makes
 * the page read it again by a click or a refresh. Fades are stepped by advancing time in the test,
 * which lets a half-finished one be inspected. The two tests at the end bypass the page and write
 * a startup entry through BarLoginItem, for programs created under the test home.
 */
#include "BarSettingsPagesSupport.h"
#include "ProgramShell.h"

#include <TarnwickBar/Welcome/BarAppearanceChoice.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarGeneralPage.h>
#include <TarnwickBar/App/BarLoginItem.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/App/DesktopAppearance.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Status = BarGeneralPage::LoginStatus;

// The callbacks given to the page capture this fixture, so a page must not outlive it. The tests
// hold their pages in locals, which go first.
class BarGeneralPageTest : public test::SettingsPageTest
{
protected:
    // Runs makeController before building the page, because the page is constructed from the
    // dereferenced controller. A test that calls this twice has gone through makeController twice,
    // and should check later registry changes on the newer page.
    std::unique_ptr<BarGeneralPage> page(const std::set<BarModuleID> &on = {})
    {
        makeController(on);
        BarSettingsPageActions actions;
        actions.closeSettingsWindow = [this] { journal.push_back("close settings"); };
        actions.showWelcome = [this] { journal.push_back("show welcome"); };
        actions.quit = [this] { journal.push_back("quit"); };
        actions.openLoginItems = [this] { journal.push_back("login items"); };
        // The status is read through the lambda at the time of asking, not copied here, so a test
        // can change it after the page exists.
        auto made = std::make_unique<BarGeneralPage>(*controller, [this] { return status; }, actions);
        // Nothing lays the page out by showing it, so it gets an explicit size for clicks and
        // geometry checks to work with.
        made->resize(620, made->sizeHint().height());
        return made;
    }

    // The centre of a segment of the control, in its own coordinates.
    static QPointF segmentCentre(BarSegments *segments, std::size_t index)
    {
        // Reads the layout at the time of the call, so the point follows the control's present
        // size. An index past the last segment throws from at() instead of clicking somewhere
        // arbitrary.
        return segments->currentLayout().segments.at(index).frame.center();
    }

    // What the page is told when it asks for the login status. The initial value is one that needs
    // no approval, so the approval button starts hidden.
    Status status = Status::notRegistered;
    // Actions in the order they were requested. Tests compare the whole list, so an extra or
    // misplaced action fails too.
    std::vector<std::string> journal;
};

TEST_F(BarGeneralPageTest, LoginRowFollowsTheLoginItemStatus)
{
    const QString waiting = QStringLiteral("Waiting for your approval in the desktop’s startup programs.");
    const QString comesBack = QStringLiteral("Your modules come back to the menu bar when you log in.");
    const QString gone = QStringLiteral(
        "The startup entry names a program that is no longer there. Turn this on to start this copy at login.");
    struct Case
    {
        Status status;
        bool switchOn;
        QString detail;
        bool button;
    };
    // Waiting for approval counts as switched on, since the user has already asked for it. A
    // missing program counts as off, so that turning the switch on is the way to write a new
    // entry.
    const Case cases[] = {
        { Status::notRegistered, false, comesBack, false },
        { Status::enabled, true, comesBack, false },
        { Status::requiresApproval, true, waiting, true },
        { Status::notFound, false, gone, false },
    };
    for (const auto &c : cases) {
        // The status is streamed as a number so that a failure tells which row of the table it
        // came from.
        EXPECT_EQ(BarGeneralPage::opensAtLogin(c.status), c.switchOn) << static_cast<int>(c.status);
        EXPECT_EQ(BarGeneralPage::loginDetail(c.status), c.detail) << static_cast<int>(c.status);
        EXPECT_EQ(BarGeneralPage::asksForApproval(c.status), c.button) << static_cast<int>(c.status);
    }
}

TEST_F(BarGeneralPageTest, TurningTheSwitchOnSetsTheLoginItemAndReadsTheStatusAgain)
{
    const auto general = page();
    // isVisibleTo asks whether the button would show if the page did. The page is never shown
    // here, so isVisible would be false throughout.
    EXPECT_FALSE(general->approvalButton()->isVisibleTo(general.get()));
    // Set before the click, because the write is merely recorded and does not change the status by
    // itself. The page can learn of the new value only by asking again after writing.
    status = Status::requiresApproval;
    general->loginSwitch()->click();
    // Exactly one write: bringing the switch in line with the status that was read back must not
    // count as another request.
    EXPECT_EQ(loginWrites, std::vector<bool> { true });
    EXPECT_EQ(general->loginStatus(), Status::requiresApproval);
    // The button comes in with the standard spring.
    EXPECT_TRUE(general->approvalButton()->isVisibleTo(general.get()));
    EXPECT_EQ(general->approvalButtonOpacity(), 0);
    advance(1);
    EXPECT_EQ(general->approvalButtonOpacity(), 1);
    EXPECT_TRUE(showsText(*general, "Waiting for your approval in the desktop’s startup programs."));

    // Approved elsewhere: coming back to the program reads the status without a click; the
    // button fades out before it goes.
    status = Status::enabled;
    general->refreshLoginStatus();
    // A tenth of a second lands inside the fade, where the button must still be present and its
    // opacity strictly between 0 and 1.
    advance(0.1);
    EXPECT_TRUE(general->approvalButton()->isVisibleTo(general.get()));
    EXPECT_GT(general->approvalButtonOpacity(), 0);
    EXPECT_LT(general->approvalButtonOpacity(), 1);
    advance(1);
    EXPECT_FALSE(general->approvalButton()->isVisibleTo(general.get()));
    // A programmatic click depends on the button being enabled, not visible, so the action can be
    // checked after the fade has hidden it.
    general->approvalButton()->click();
    EXPECT_EQ(journal, std::vector<std::string> { "login items" });
}

TEST_F(BarGeneralPageTest, TemperatureShowsTheUnitInEffectAndAClickStoresAnExplicitOne)
{
    // The automatic unit is resolved from the locale, while an explicit one wins over it: celsius
    // stays celsius even for en_US.
    EXPECT_EQ(BarGeneralPage::shownTemperatureUnit(BarTemperatureUnit::automatic, "en_US"), BarTemperatureUnit::fahrenheit);
    EXPECT_EQ(BarGeneralPage::shownTemperatureUnit(BarTemperatureUnit::automatic, "de_DE"), BarTemperatureUnit::celsius);
    EXPECT_EQ(BarGeneralPage::shownTemperatureUnit(BarTemperatureUnit::celsius, "en_US"), BarTemperatureUnit::celsius);

    const auto general = page();
    // Segment 1 is Fahrenheit. The stored value must be the explicit unit and not automatic, even
    // where the locale already shows Fahrenheit.
    test::click(*general->temperatureSegments(), segmentCentre(general->temperatureSegments(), 1));
    EXPECT_EQ(controller->registry().settings().temperatureUnit, BarTemperatureUnit::fahrenheit);
}

TEST_F(BarGeneralPageTest, NetworkSpeedsStartInBytesAndBitsChangesOnlyThatOption)
{
    const auto general = page();
    EXPECT_EQ(general->networkSegments()->currentLayout().segments.at(0).selected, true);
    // A copy of the full settings with one flag flipped. Comparing everything afterwards catches a
    // click that disturbs any other setting.
    BarSettings expected = controller->registry().settings();
    expected.options.networkBits = true;
    test::click(*general->networkSegments(), segmentCentre(general->networkSegments(), 1));
    EXPECT_EQ(controller->registry().settings(), expected);
}

TEST_F(BarGeneralPageTest, ControlsWriteTheSamplingRateAndTheAppearance)
{
    const auto general = page();
    EXPECT_EQ(general->samplingPopUp()->currentText(), "2 seconds");
    general->samplingPopUp()->setCurrentIndex(2);
    // A combo box emits activated for a user's choice and not for setCurrentIndex, so the test
    // emits it by hand after moving the index.
    general->samplingPopUp()->activated(2);
    EXPECT_EQ(controller->registry().settings().sampling, BarSamplingRate::relaxed);
    general->appearanceChoice()->thumbnails()[1]->click();
    EXPECT_EQ(controller->registry().settings().appearance, BarAppearance::light);
}

TEST_F(BarGeneralPageTest, ItemStyleLabelledRestylesEveryModuleThatOffersIt)
{
    const auto general = page({ BarModuleID::cpu, BarModuleID::memory });
    auto *look = general->lookSegments();
    EXPECT_TRUE(look->currentLayout().segments.at(0).selected) << "Symbols";
    test::click(*look, segmentCentre(look, 1));
    const BarSettings &settings = controller->registry().settings();
    EXPECT_EQ(welcomeLook(settings, controller->registry().availability()), BarWelcomeLook::labelled);
    EXPECT_EQ(settings.style(BarModuleID::cpu), BarItemStyle::labelled);
    // Disk was not among the modules switched on for this page, yet it takes the style as well, so
    // it will match when it is turned on later.
    EXPECT_EQ(settings.style(BarModuleID::disk), BarItemStyle::labelled) << "modules that are off follow too";
    EXPECT_TRUE(look->currentLayout().segments.at(1).selected);
}

TEST_F(BarGeneralPageTest, PreviewShowsTheShownModulesOrTheEmptyTextAndTheClockInBothStrips)
{
    const auto empty = page();
    for (BarMenuBarStrip *strip : { empty->lightStrip(), empty->darkStrip() }) {
        EXPECT_TRUE(strip->fields().items.empty());
        EXPECT_EQ(strip->fields().emptyText, QStringLiteral("Nothing in the menu bar yet"));
        EXPECT_TRUE(strip->fields().clock);
    }
    // Each strip must carry a value of its own here, since it is dereferenced: false for the light
    // one and true for the dark one.
    EXPECT_FALSE(*empty->lightStrip()->fields().dark);
    EXPECT_TRUE(*empty->darkStrip()->fields().dark);

    const auto shown = page({ BarModuleID::cpu });
    EXPECT_EQ(shown->lightStrip()->fields().items.size(), 1u);
    // Changes the registry behind the page's back. The count must go from 1 to 2 with no refresh
    // call and no time advanced.
    controller->registry().setOn(BarModuleID::uptime, true);
    EXPECT_EQ(shown->lightStrip()->fields().items.size(), 2u) << "a newly shown module shows at once";
    EXPECT_EQ(shown->darkStrip()->fields().items.size(), 2u);
}

TEST_F(BarGeneralPageTest, ShowAgainClosesTheSettingsWindowBeforeTheWelcomeOpensAndQuitQuits)
{
    const auto general = page();
    general->showWelcomeAgain();
    general->quit();
    EXPECT_EQ(journal, (std::vector<std::string> { "close settings", "show welcome", "quit" }));
}

TEST_F(BarGeneralPageTest, RendersItsSectionsInOrderInLightAndDark)
{
    for (const auto appearance : { BarAppearanceState::light(), BarAppearanceState::dark() }) {
        // Forced before the page is built, so that construction and drawing both happen under the
        // appearance being tested.
        DesktopAppearance::shared().force(appearance);
        const auto general = page({ BarModuleID::cpu });
        // Grabbing a widget that was never shown also activates its layouts, so this has to come
        // before the geometry is read.
        EXPECT_FALSE(general->grab().toImage().isNull());
        const QRect preview = general->preview()->geometry();
        // The row may sit inside nested containers, so its position is mapped to the page instead
        // of taken from its own geometry.
        const int loginTop = general->loginRow()->mapTo(general.get(), QPoint(0, 0)).y();
        EXPECT_EQ(preview.top(), 0);
        EXPECT_GE(loginTop, preview.bottom() + static_cast<int>(BarGeneralPage::loginGroupTop));
        EXPECT_EQ(general->lightStrip()->height(), 38);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A light strip
        // at y 0 with height 38 has bottom 37, so a dark strip at 48 would give a gap of 48 - 37 -
        // 1 = 10.
        EXPECT_EQ(general->darkStrip()->geometry().top() - general->lightStrip()->geometry().bottom() - 1,
            static_cast<int>(BarGeneralPage::previewSpacing));
        EXPECT_EQ(general->preview()->accessibleName(),
            "Your Tarnwick Pennant items in a light and a dark menu bar");
        for (const char *text : { "Open at login", "Appearance", "Figures", "Menu bar", "Update figures every",
                 "Temperatures", "Network speeds", "Item style", "The welcome", "Quit Tarnwick Pennant" })
            EXPECT_TRUE(showsText(*general, text)) << text;
    }
    // The forced appearance lives in a shared object and would leak into later tests. The checks
    // above are EXPECTs, which do not return early, so this line is reached even when one fails.
    DesktopAppearance::shared().force(std::nullopt);
}

TEST_F(BarGeneralPageTest, TheAutostartEntryPassesTheDesktopFileValidator)
{
    if (!test::hasTool("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    // Spaces and double quotes in the path make the entry depend on correct quoting of its
    // command.
    const auto program = test::testHome() / "Tarnwick Pennant" / "bin" / "tarnwick \"bar\"";
    std::filesystem::create_directories(program.parent_path());
    // The program has to exist, since an entry naming a missing one is reported as notFound and
    // not as enabled.
    ASSERT_TRUE(AtomicFile::write(program, "#!/bin/sh\n"));
    ASSERT_EQ(BarLoginItem::set(true, program), std::nullopt);
    EXPECT_EQ(BarGeneralPage::systemLoginStatus(), Status::enabled);
    // Error output is merged in and the exit status appended, so a silent success reads exactly
    // "status=0" and even a mere warning fails the comparison.
    const std::string report
        = test::output("desktop-file-validate '" + BarLoginItem::entryPath().string() + "' 2>&1; echo status=$?");
    EXPECT_EQ(report, "status=0\n");
    ASSERT_EQ(BarLoginItem::set(false), std::nullopt);
    EXPECT_EQ(BarGeneralPage::systemLoginStatus(), Status::notRegistered);
}

TEST_F(BarGeneralPageTest, AnEntryLeftByARemovedBuildTreeIsReportedAndReplacedWhenTurnedOn)
{
    const auto buildTree = test::testHome() / "clone" / "build" / "release" / "TarnwickBar";
    std::filesystem::create_directories(buildTree);
    ASSERT_TRUE(AtomicFile::write(buildTree / "TarnwickBar", "#!/bin/sh\n"));
    ASSERT_EQ(BarLoginItem::set(true, buildTree / "TarnwickBar"), std::nullopt);
    // Removes the program but leaves the startup entry, which now points at nothing.
    std::filesystem::remove_all(test::testHome() / "clone");

    const auto stale = BarGeneralPage::systemLoginStatus();
    EXPECT_EQ(stale, Status::notFound);
    EXPECT_FALSE(BarGeneralPage::opensAtLogin(stale));

    const auto installed = test::testHome() / "prefix" / "bin" / "tarnwick-pennant";
    std::filesystem::create_directories(installed.parent_path());
    ASSERT_TRUE(AtomicFile::write(installed, "#!/bin/sh\n"));
    // Set again without clearing the stale entry first: turning the switch on must replace it in
    // one step.
    ASSERT_EQ(BarLoginItem::set(true, installed), std::nullopt);
    EXPECT_EQ(BarGeneralPage::systemLoginStatus(), Status::enabled);
}

} // namespace
} // namespace tarnwick
