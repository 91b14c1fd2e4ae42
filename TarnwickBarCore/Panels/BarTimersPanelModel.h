#pragma once

#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the timers panel shows: the shared timers in display order, and one start button per
// preset length.
struct BarTimersPanelModel
{
    static constexpr std::size_t rowLimit = 5;
    static constexpr std::string_view title = "Timers";
    static constexpr std::string_view emptyTitle = "No timers running";
    static constexpr std::string_view emptyDetail = "Pick a length below to start one.";
    static constexpr std::string_view presetsHeading = "Start a timer";
    static constexpr std::string_view footer = "The same timers in Orrery and Jetty";

    enum class Tone { ink, tertiary, orange };

    struct Row
    {
        UUID id;
        std::string name;
        std::string caption;
        std::string figure;
        Tone figureTone = Tone::ink;
        // The remaining part of the timer's length, 0 to 1.
        double fraction = 0;
        std::string stopLabel;
        bool finished = false;

        friend bool operator==(const Row &, const Row &) = default;
    };

    struct Preset
    {
        std::int64_t minutes = 0;
        std::string label;
        std::string accessibilityLabel;

        friend bool operator==(const Preset &, const Preset &) = default;
    };

    // The number of running timers, "3 running"; none when none runs.
    std::optional<std::string> detail;
    // No timers at all: the empty state stands in for the rows.
    bool isEmpty = true;
    std::vector<Row> rows;
    std::vector<Preset> presets;
    int columns = 1;

    // An empty locale or zone means the current one.
    static BarTimersPanelModel make(const std::vector<SharedTimer> &timers,
        const std::vector<std::int64_t> &presets, Date now, std::string_view locale = {},
        std::string_view timeZone = {});
    // What a second changes in a timer's row: its figure and the remaining part of its length.
    static void moveOn(Row &row, const SharedTimer &timer, Date now);
    // The timer's label, else its length and " timer" ("25 min timer").
    static std::string name(const SharedTimer &timer, std::string_view locale = {});
    // "25 min", or whole hours from an hour on ("1 hr" for 60 and 90); none under a minute.
    static std::optional<Preset> preset(std::int64_t minutes);
    // 1 to 4 presets side by side; 5 or more in three columns; none in one.
    static int columnCount(std::size_t presets);
    // The same timers in the same phases, names and captions: only the time left and the rings
    // differ, so the rows can stay and follow.
    static bool sameRows(const std::vector<Row> &shown, const std::vector<Row> &next);
    // What a screen reader reads of a row: its name, its caption and the time left ("25 min
    // timer, Ends at 14:05, 24:59 left").
    static std::string spokenRow(const Row &row);
    // What changed from the rows shown to the next, to be said: "25 min timer started" for each
    // new timer, "25 min timer finished" for each that has just finished.
    static std::vector<std::string> changesToSay(const std::vector<Row> &shown, const std::vector<Row> &next);
};

} // namespace tarnwick
