/*
 * Checks how timer presets are toggled and titled. Each row sets a list, asks the model whether a
 * minute value is chosen, passes that answer to the toggle and compares the list afterwards.
 */
#include <TarnwickBarCore/Panels/BarTimerPresetsModel.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

struct PresetCase
{
    const char *name;
    std::vector<std::int64_t> before;
    std::int64_t minutes;
    std::vector<std::int64_t> after;
};

TEST(BarTimerPresets, ToggleKeepsOneToSixSorted)
{
    // The list stays sorted and holds one to six entries, so a seventh and the removal of the last
    // are refused. A 7 counts toward both limits like any other entry.
    const std::vector<PresetCase> cases {
        { "add sorts", { 1, 5, 10, 25 }, 3, { 1, 3, 5, 10, 25 } },
        { "hour at the end", { 1, 5, 10, 25, 30 }, 60, { 1, 5, 10, 25, 30, 60 } },
        { "seventh refused", { 1, 3, 5, 10, 15, 20 }, 60, { 1, 3, 5, 10, 15, 20 } },
        { "remove", { 1, 5, 10, 25 }, 5, { 1, 10, 25 } },
        { "last stays", { 25 }, 25, { 25 } },
        { "foreign preset counts toward six", { 1, 5, 7, 10, 25, 30 }, 3, { 1, 5, 7, 10, 25, 30 } },
        { "foreign preset keeps the last one", { 7, 10 }, 10, { 7 } },
    };
    for (const auto &row : cases) {
        BarOptions options;
        options.timerPresets = row.before;
        // Must be read before the toggle, which takes it as the current state.
        const bool chosen = BarTimerPresetsModel::isChosen(options, row.minutes);
        const bool changed = toggleTimerPreset(options, row.minutes, chosen);
        EXPECT_EQ(options.timerPresets, row.after) << row.name;
        // The return value must be true exactly when the list differs, so a refused toggle reports
        // false.
        EXPECT_EQ(changed, row.before != row.after) << row.name;
    }
}

TEST(BarTimerPresets, TitlesInMinutesThenAnHour)
{
    EXPECT_EQ(BarTimerPresetsModel::title(1), "1 min");
    EXPECT_EQ(BarTimerPresetsModel::title(45), "45 min");
    EXPECT_EQ(BarTimerPresetsModel::title(60), "1 hr");
}

} // namespace
