/*
 * Tests the eject module from the drive service up to the panel. A fake service lists the volumes
 * and answers the ejects, an ExternalDrivesMonitor works it through two queues on the virtual
 * loop, the hub copies the monitor's state, and the panel turns that state into one control a
 * line. An eject waits on its queue until the loop runs, so a test sees the spinner before
 * advance(0) and the outcome after it. A change in the hub is taken into the panel's model by
 * reevaluate(), which the tests call before they read the controls.
 */
#include <TarnwickBar/Everyday/BarEjectModule.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarEjectPanelModel;
using Control = Model::Control;

// A drive service with the volumes the test mounts, recording every eject it is asked for.
class FakeDrives final : public DriveService
{
public:
    std::vector<VolumeValues> volumes;
    // False makes unmountAndEject refuse, though the request is still recorded. A forced eject
    // does not look at it and succeeds.
    bool ejectSucceeds = true;
    std::vector<std::filesystem::path> ejects;
    std::vector<std::filesystem::path> forcedEjects;

    void mount(const std::string &name)
    {
        volumes.push_back(
            { "/media/me/" + name, name, false, true, true, { std::nullopt, 100, 1000 }, false });
    }

    std::vector<VolumeValues> mountedVolumes() override { return volumes; }
    bool unmountAndEject(const std::filesystem::path &mountPoint) override
    {
        ejects.push_back(mountPoint);
        return ejectSucceeds;
    }
    bool forceUnmountAndEject(const std::filesystem::path &mountPoint) override
    {
        forcedEjects.push_back(mountPoint);
        return true;
    }
    // The callback is dropped, so mount() tells nobody; the constructor below mounts both volumes
    // before a test turns the module on.
    Subscription observeChanges(std::function<void()>) override { return {}; }
};

// A tenth of the total is the third argument: 1000 gives 100, the same pair of figures that
// mount() uses.
ExternalDrive drive(const std::string &name, std::int64_t total = 1000)
{
    return ExternalDrive("/media/me/" + name, name, total / 10, total);
}

class EjectModuleTest : public test::VirtualTimeTest
{
protected:
    EjectModuleTest()
    {
        service->mount("Photos");
        service->mount("Backup");
        BarEveryday::Setup setup;
        setup.clock = &clock();
        // The eject module alone gets its real engine, over this test's monitor; another module
        // gets one that just follows the clock.
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id == BarModuleID::eject)
                return std::make_shared<BarEjectEngine>(*monitor);
            return std::make_shared<BarClockOnlyEngine>();
        };
        hub = BarEveryday::make(std::move(setup));
    }

    // advance(0) runs what is due now without moving the clock, so the state can be read as soon
    // as this returns.
    void want(bool wanted)
    {
        hub->setWanted(wanted ? std::set { BarModuleID::eject } : std::set<BarModuleID> {}, {});
        advance(0);
    }

    std::unique_ptr<BarEjectPanel> panel(bool interactive = true)
    {
        return std::make_unique<BarEjectPanel>(hub, interactive, *monitor);
    }

    // Reads the model and not the widgets, in the order of the lines. Backup comes before Photos,
    // although Photos was mounted first.
    static std::vector<Control> controls(const BarEjectPanel &panel)
    {
        std::vector<Control> found;
        for (const auto &line : panel.model().lines)
            found.push_back(line.control);
        return found;
    }

    // The order matters: the monitor is built from the service and both queues, and the hub,
    // declared last, is let go before the monitor its engine refers to.
    std::shared_ptr<FakeDrives> service = std::make_shared<FakeDrives>();
    LoopQueue volumes { "test.volumes", loop };
    LoopQueue ejects { "test.ejects", loop };
    std::shared_ptr<ExternalDrivesMonitor> monitor
        = ExternalDrivesMonitor::make(service, volumes, ejects);
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(EjectModuleTest, copiesTheMonitorsDrivesWhileWantedAndClearsThemWhenDropped)
{
    want(true);
    EXPECT_TRUE(monitor->isWatching());
    ASSERT_EQ(hub->state().drives.size(), 2u);

    // The loop has not run since this call, so the drive still counts as being ejected in the next
    // check.
    monitor->eject(hub->state().drives[0]);
    EXPECT_EQ(hub->state().ejecting, std::set<std::string> { "/media/me/Backup" });

    want(false);
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_TRUE(hub->state().drives.empty());
    EXPECT_TRUE(hub->state().ejecting.empty());
}

TEST_F(EjectModuleTest, aRefusedEjectShowsInTheStateAndThePanel)
{
    service->ejectSucceeds = false;
    want(true);
    const auto shown = panel();
    // A copy, as the hub's list may change while the test still needs the drive.
    const ExternalDrive backup = hub->state().drives[0];
    shown->eject(backup);
    shown->reevaluate();
    EXPECT_EQ(controls(*shown), (std::vector { Control::spinner, Control::eject }));

    advance(0);
    EXPECT_EQ(hub->state().refused, std::set<std::string> { backup.id() });
    shown->reevaluate();
    EXPECT_EQ(controls(*shown), (std::vector { Control::forceEject, Control::eject }));
    EXPECT_EQ(shown->model().lines[0].caption, "In use by an app");
}

TEST_F(EjectModuleTest, forceEjectAsksFirstAndOnlyTheConfirmationForcesIt)
{
    service->ejectSucceeds = false;
    want(true);
    const auto shown = panel();
    const ExternalDrive backup = hub->state().drives[0];
    shown->eject(backup);
    advance(0);

    shown->forceEject(backup);
    advance(0);
    EXPECT_TRUE(service->forcedEjects.empty());
    EXPECT_EQ(controls(*shown), (std::vector { Control::confirmForceEject, Control::eject }));

    // Withdraws the question, so the confirmation that follows finds nothing to confirm.
    shown->cancelForceEject();
    EXPECT_EQ(controls(*shown), (std::vector { Control::forceEject, Control::eject }));
    shown->confirmForceEject(backup);
    advance(0);
    EXPECT_TRUE(service->forcedEjects.empty()) << "a cancelled question confirms nothing";

    shown->forceEject(backup);
    shown->confirmForceEject(backup);
    advance(0);
    EXPECT_EQ(service->forcedEjects, std::vector<std::filesystem::path> { backup.url });
}

TEST_F(EjectModuleTest, aQuestionEndsWhenTheRefusalDoes)
{
    service->ejectSucceeds = false;
    want(true);
    const auto shown = panel();
    const ExternalDrive backup = hub->state().drives[0];
    shown->eject(backup);
    advance(0);
    shown->forceEject(backup);

    // The refusal lapses by time alone and takes the open question with it; the confirmation below
    // then comes too late.
    advance(ExternalDrivesMonitor::refusedFor);
    shown->reevaluate();
    EXPECT_EQ(controls(*shown), (std::vector { Control::eject, Control::eject }));
    shown->confirmForceEject(backup);
    advance(0);
    EXPECT_TRUE(service->forcedEjects.empty());
}

TEST_F(EjectModuleTest, ejectAllHandsEveryListedDriveToTheMonitorAtOnce)
{
    want(true);
    const auto shown = panel();
    shown->ejectAll();
    EXPECT_EQ(hub->state().ejecting.size(), 2u);
    shown->reevaluate();
    EXPECT_EQ(controls(*shown), (std::vector { Control::spinner, Control::spinner }));
    advance(0);
    EXPECT_EQ(service->ejects.size(), 2u);
}

TEST_F(EjectModuleTest, actionsDoNothingInAPreviewOrWithoutAnEjectEngine)
{
    want(true);
    const auto preview = panel(false);
    preview->ejectAll();
    preview->forceEject(hub->state().drives[0]);
    advance(0);
    EXPECT_TRUE(service->ejects.empty());
    EXPECT_EQ(controls(*preview), (std::vector { Control::eject, Control::eject }));

    const auto shown = panel();
    // The hub drops its eject engine while another owner keeps the monitor watching, so it is the
    // missing engine, not an idle monitor, that stops the eject.
    hub->setWanted({}, {});
    monitor->setWanted(true, "elsewhere");
    advance(0);
    // Made by hand, since the hub lists no drives once the module is dropped.
    shown->eject(drive("Photos"));
    advance(0);
    EXPECT_TRUE(service->ejects.empty());
}

} // namespace
} // namespace tarnwick
