#pragma once

#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the countdown panel shows: the coming dates, or the count to the New Year with none.
struct BarCountdownPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "Countdown";
    static constexpr std::string_view datesSuffix = " dates";
    static constexpr std::string_view newYearSuffix = " to the New Year";
    static constexpr std::string_view emptyDetail
        = "Add your own dates in Settings, and the nearest shows in the menu bar.";
    static constexpr std::string_view addLabel = "Add a Date\u2026";
    static constexpr std::string_view yearlySuffix = ", every year";
    static constexpr std::string_view footer = "Shared with Marram and Jetty";

    enum class Tone { ink, faintInk, accent };

    struct Row
    {
        UUID id;
        std::string symbol;
        Tone iconTone = Tone::ink;
        std::string title;
        std::string caption;
        std::string figure;
        Tone figureTone = Tone::ink;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // "1 dates", "3 dates": one word for every count; none without rows.
    std::optional<std::string> detail;
    // The empty state's title, present only without rows ("Tomorrow to the New Year").
    std::optional<std::string> newYearTitle;
    std::vector<Row> rows;

    friend bool operator==(const BarCountdownPanelModel &, const BarCountdownPanelModel &) = default;

    // An empty locale means the user's.
    static BarCountdownPanelModel make(const std::vector<SharedCountdown> &countdowns, Date now,
        const IcuCalendar &calendar, std::string_view locale = {});
};

} // namespace tarnwick
