#pragma once

#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the countdown options list: every date with its relative day and a remove button.
struct BarCountdownOptionsModel
{
    static constexpr std::string_view heading = "Your dates";
    static constexpr std::string_view placeholder = "A name, like Holiday";
    static constexpr std::string_view dateLabel = "Date";
    static constexpr std::string_view yearlyLabel = "Every year";
    static constexpr std::string_view addLabel = "Add";
    static constexpr std::int64_t proposedDaysAhead = 30;
    static constexpr std::string_view fullMessage
        = "You have 50 dates, the most that can be kept. Remove one to add another.";
    static constexpr std::string_view notSavedMessage = "The date couldn\u2019t be saved. Try again.";

    struct Row
    {
        UUID id;
        std::string title;
        std::string detail;
        std::string figure;
        std::string removeHelp;

        friend bool operator==(const Row &, const Row &) = default;
    };

    std::vector<Row> rows;

    static BarCountdownOptionsModel make(const std::vector<SharedCountdown> &countdowns, Date now,
        const IcuCalendar &calendar, std::string_view locale = {});
    // The day the form proposes: 30 days ahead, or now when that day cannot be formed.
    static Date proposedDay(Date now, const IcuCalendar &calendar);
    // What the form says after an add; none when the countdown was stored.
    static std::optional<std::string> message(BarCountdownEngine::AddOutcome outcome);
};

} // namespace tarnwick
