/*
 * Checks the panel that lists the batteries of connected devices. Devices from the shared helpers
 * go into the everyday state, and make turns it into lines, a count and an empty-state title. The
 * title depends on whether devices have been read at all, and the line order on battery level.
 */
#include <Core/AccessoryBatteries.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Panels/BarDeviceBatteriesPanelModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarDeviceBatteriesPanelModel;

using test::earbuds;
using test::mouse;

TEST(DeviceBatteriesPanelModel, earbudsInTheirCaseGetACaseLineAndALabelWithEveryLevel)
{
    BarEverydayState state;
    state.devices = { earbuds(80, 75, 40), earbuds(60, 60, std::nullopt) };
    // Both come from the same helper, so the second is given its own id to tell their lines apart.
    state.devices[1].id = "bare";
    const auto model = Model::make(state);
    ASSERT_EQ(model.lines.size(), 2u);
    // The lines are found by id because their order follows the battery levels, not the order of
    // the devices.
    const auto &inCase = model.lines[0].id == "buds" ? model.lines[0] : model.lines[1];
    const auto &bare = model.lines[0].id == "buds" ? model.lines[1] : model.lines[0];
    EXPECT_EQ(inCase.caseFigure, (Model::Figure { 40, false }));
    EXPECT_EQ(inCase.caseFigure->text(), "40%");
    EXPECT_EQ(bare.caseFigure, std::nullopt);
    EXPECT_EQ(
        inCase.accessibilityLabel, "Buds, " + BarDeviceBatteryText::levelsText(state.devices[0]));
    EXPECT_EQ(inCase.symbol, state.devices[0].symbolName());
}

TEST(DeviceBatteriesPanelModel, countsDevicesAndWaitsForTheFirstReadBeforeSayingNone)
{
    BarEverydayState state;
    auto model = Model::make(state);
    EXPECT_EQ(model.detail, std::nullopt);
    EXPECT_EQ(model.emptyStateTitle, "Looking for devices…");

    state.devicesRead = true;
    EXPECT_EQ(Model::make(state).emptyStateTitle, "No devices connected");

    state.devices = { mouse(50) };
    EXPECT_EQ(Model::make(state).detail, "1 device");
    // The earbuds sit second with the lowest level, 1 percent, so finding that figure in the first
    // line proves the sorting.
    state.devices = { mouse(50), earbuds(1, 2, 3), mouse(9) };
    state.devices[2].id = "other";
    model = Model::make(state);
    EXPECT_EQ(model.detail, "3 devices");
    EXPECT_EQ(model.lines.front().figure->percent, 1) << "the lowest battery first";
}

} // namespace
} // namespace tarnwick
