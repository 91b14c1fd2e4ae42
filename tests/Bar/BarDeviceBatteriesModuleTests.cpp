/*
 * Checks how device batteries travel from the monitor through the module's engine into the hub's
 * state, and from there into the panel's lines. The monitor reads a list owned by the fixture on a
 * queue of the virtual loop, so a test changes the list and then advances time to have it read.
 * Wanting the module places a demand on the monitor, and dropping it withdraws the demand and
 * clears the state. The caption cases skip this path and build the panel's model directly from a
 * state.
 */
#include <TarnwickBar/Everyday/BarDeviceBatteriesModule.h>

#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

#include <Core/AccessoryBatteries.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarDeviceBatteriesPanelModel;

using test::earbuds;
using test::mouse;

// The hub and a monitor whose reads run on the virtual loop, with the module's engine over it.
class DeviceBatteriesEngineTest : public test::VirtualTimeTest
{
protected:
    DeviceBatteriesEngineTest()
    {
        // The members declared below are already initialised when this body runs, so the monitor
        // exists by the time an engine is made from it.
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id == BarModuleID::deviceBatteries)
                return std::make_shared<BarDeviceBatteriesEngine>(*monitor);
            return std::make_shared<BarClockOnlyEngine>();
        };
        hub = BarEveryday::make(std::move(setup));
    }

    void want(bool wanted)
    {
        hub->setWanted(
            wanted ? std::set { BarModuleID::deviceBatteries } : std::set<BarModuleID> {}, {});
    }

    TarnwickActivity activity { nullptr };
    // The reader returns this list as it stands at the time of the read. It is declared before the
    // monitor and so outlives it; the hub comes last and is destroyed first, before the monitor
    // its engine was built on.
    std::vector<AccessoryBattery> connected { mouse(42) };
    int reads = 0;
    std::shared_ptr<AccessoryBatteryMonitor> monitor = AccessoryBatteryMonitor::make({
        [this] {
            ++reads;
            return connected;
        },
        [](std::function<void()>) { return std::vector<Subscription> {}; },
        std::make_shared<LoopQueue>("test.accessories", loop),
        &activity,
    });
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(DeviceBatteriesEngineTest, looksForDevicesUntilTheFirstReadThenCopiesThem)
{
    want(true);
    EXPECT_EQ(monitor->demands(), std::set<std::string> { "bar.deviceBatteries" });
    EXPECT_FALSE(hub->state().devicesRead);
    EXPECT_TRUE(hub->state().devices.empty());

    // Moves no time, but lets work that is already due run, here the first read.
    advance(0);
    EXPECT_TRUE(hub->state().devicesRead);
    EXPECT_EQ(hub->state().devices, connected);

    connected = { mouse(41) };
    // Waits for the interval plus its tolerance, so that a timer using its full leeway has fired
    // too.
    advance(AccessoryBatteryMonitor::interval + AccessoryBatteryMonitor::tolerance);
    EXPECT_EQ(hub->state().devices, connected);
}

TEST_F(DeviceBatteriesEngineTest, startingWhileTheMonitorHoldsDevicesCopiesThemAtOnce)
{
    // Another user of the monitor has it read first. The engine then finds devices waiting, and
    // the checks after want(true) pass without advancing the loop.
    monitor->setDemand("elsewhere", true);
    advance(0);

    want(true);
    EXPECT_TRUE(hub->state().devicesRead);
    EXPECT_EQ(hub->state().devices, connected);
}

TEST_F(DeviceBatteriesEngineTest, droppingTheModuleWithdrawsTheDemandAndClearsTheState)
{
    want(true);
    advance(0);
    want(false);
    EXPECT_TRUE(monitor->demands().empty());
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(hub->state().devicesRead);
    EXPECT_TRUE(hub->state().devices.empty());

    connected = { mouse(10) };
    // The monitor runs again for someone else and reads the new list, so the state stays empty
    // because the engine has stopped and not for lack of a reading.
    monitor->setDemand("elsewhere", true);
    advance(0);
    EXPECT_TRUE(hub->state().devices.empty()) << "a stopped engine copies nothing";

    want(true);
    EXPECT_EQ(monitor->demands(), (std::set<std::string> { "bar.deviceBatteries", "elsewhere" }));
    EXPECT_EQ(hub->state().devices, connected);
}

struct CaptionCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    AccessoryBattery device;
    std::optional<std::string> caption;
    std::optional<Model::Figure> figure;
};

class DeviceBatteriesCaption : public testing::TestWithParam<CaptionCase>
{
};

TEST_P(DeviceBatteriesCaption, followsTheHeadlineBatteryOrNamesBothBuds)
{
    BarEverydayState state;
    state.devices = { GetParam().device };
    const auto model = Model::make(state);
    ASSERT_EQ(model.lines.size(), 1u);
    EXPECT_EQ(model.lines[0].caption, GetParam().caption);
    EXPECT_EQ(model.lines[0].figure, GetParam().figure);
}

// A charge of 20 is low and 21 is not, and charging lifts the warning at 20. With two buds the
// figure is the lower one, 75 of 80 and 75, and the third value, 40, appears nowhere. A low bud
// marks the figure, but the caption still names both buds and does not ask for a charge.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceBatteriesCaption,
    testing::Values(CaptionCase { "low", mouse(20), "Charge it soon", Model::Figure { 20, true } },
        CaptionCase { "lowCharging", mouse(20, true), "Charging", Model::Figure { 20, false } },
        CaptionCase { "fine", mouse(21), std::nullopt, Model::Figure { 21, false } },
        CaptionCase { "twoBuds", earbuds(80, 75, 40), "Left 80% \u00B7 Right 75%",
            Model::Figure { 75, false } },
        CaptionCase { "lowBud", earbuds(15, 90, std::nullopt), "Left 15% \u00B7 Right 90%",
            Model::Figure { 15, true } },
        CaptionCase { "noBatteries",
            AccessoryBattery("pad", "Pad", AccessoryBatteryKind::magicTrackpad, {}), std::nullopt,
            std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceBatteriesEngineTest, theEverydayPanelFollowsTheHub)
{
    const std::unique_ptr<BarDeviceBatteriesPanel> panel(new BarDeviceBatteriesPanel(hub));
    EXPECT_TRUE(panel->model().lines.empty());

    want(true);
    advance(0);
    // Has the panel build its model again from the hub's current state before the lines are
    // checked.
    panel->reevaluate();
    ASSERT_EQ(panel->model().lines.size(), 1u);
    EXPECT_EQ(panel->model().lines[0].name, "Mouse");
    EXPECT_EQ(
        BarEverydayPanel::choice(BarModuleID::deviceBatteries), BarEverydayPanel::Choice::ownPanel);
}

} // namespace
} // namespace tarnwick
