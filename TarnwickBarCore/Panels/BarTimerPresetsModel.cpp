/*
 * Labels the timer presets and applies a press on one of their buttons to the options.
 * toggleTimerPreset() edits the list in place and returns whether it changed.
 */
#include <TarnwickBarCore/Panels/BarTimerPresetsModel.h>

#include <algorithm>

namespace tarnwick {

namespace BarTimerPresetsModel {

std::string title(std::int64_t minutes)
{
    constexpr std::int64_t hour = 60;
    if (minutes < hour)
        return std::to_string(minutes) + " min";
    return "1 hr";
}

bool isChosen(const BarOptions &options, std::int64_t minutes)
{
    return std::ranges::find(options.timerPresets, minutes) != options.timerPresets.end();
}

} // namespace BarTimerPresetsModel

bool toggleTimerPreset(BarOptions &options, std::int64_t minutes, bool chosen)
{
    auto &presets = options.timerPresets;
    if (chosen) {
        if (presets.size() <= BarTimerPresetsModel::minimumCount)
            return false;
        // Finding nothing to erase also returns false, since the list is unchanged.
        return std::erase(presets, minutes) > 0;
    }
    if (presets.size() >= BarTimerPresetsModel::maximumCount)
        return false;
    // Sorting after the append keeps the list ascending: adding 10 to 5 and 25 gives 5, 10, 25.
    presets.push_back(minutes);
    std::ranges::sort(presets);
    return true;
}

} // namespace tarnwick
