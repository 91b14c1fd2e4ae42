/*
 * Checks how the colours panel turns a list of colour texts and the last copied one into swatches,
 * a detail line and the newest colour, with and without entries.
 */
#include <TarnwickBarCore/Panels/BarColoursPanelModel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

TEST(BarColoursPanelModel, SwatchesTheirChecksAndTheDetail)
{
    const auto model
        = BarColoursPanelModel::make({ "#FFFFFF", "#000000", "grey?" }, std::string("#FFFFFF"));
    EXPECT_EQ(model.detail, "Copied #FFFFFF");
    // The newest colour is the first of the list, so callers must pass the latest one first.
    EXPECT_EQ(model.newest, "#FFFFFF");
    ASSERT_EQ(model.swatches.size(), 3U);
    EXPECT_EQ(model.swatches[0], (BarColoursPanelModel::Swatch { "#FFFFFF", { 1, 1, 1 }, true, true }));
    EXPECT_EQ(model.swatches[1], (BarColoursPanelModel::Swatch { "#000000", { 0, 0, 0 }, false, false }));
    // Text that cannot be read as a colour keeps its swatch and its wording, and is drawn in mid
    // grey, 0.5 in each channel.
    EXPECT_EQ(model.swatches[2], (BarColoursPanelModel::Swatch { "grey?", { 0.5, 0.5, 0.5 }, false, false }));
    EXPECT_EQ(model.swatches[0].help(), "Copy #FFFFFF");

    const auto empty = BarColoursPanelModel::make({}, std::nullopt);
    EXPECT_FALSE(empty.detail) << "no hint to click over the empty state";
    EXPECT_EQ(BarColoursPanelModel::make({ "#000000" }, std::nullopt).detail, "Click one to copy it");
    EXPECT_FALSE(empty.newest);
}

} // namespace
} // namespace tarnwick
