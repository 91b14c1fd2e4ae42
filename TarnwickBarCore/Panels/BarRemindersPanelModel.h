#pragma once

#include <TarnwickBarCore/Everyday/BarCalendarServiceWords.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the reminders panel shows for the permission and the reminders due today.
struct BarRemindersPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "Reminders";
    static constexpr std::string_view footer = platformText<"Read on ", PlatformWords::thisComputer>;
    static constexpr std::string_view askTitle = "See what's due today";
    static constexpr std::string_view askDetail
        = platformText<"Tarnwick Pennant reads your reminders on ", PlatformWords::thisComputer,
            ", and they never leave it.">;
    static constexpr std::string_view askButton = "Allow Reminders Access…";
    // "Open " and the desktop's name for its task list program.
    static constexpr std::string_view openPrefix = "Open ";
    static constexpr std::string_view rowHelp = "Complete it";

    enum class Shows { askForAccess, accessOff, nothingDue, reminders };

    struct Row
    {
        BarReminder reminder;
        std::string due;
        bool overdue = false;
        std::string accessibilityLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    Shows shows = Shows::askForAccess;
    // Without access or with nothing due: what the calendar service's state gives to say. Without
    // access there is nothing to allow, so no button follows.
    BarCalendarServiceWords::Empty empty;
    std::optional<std::string> detail;
    std::vector<Row> rows;
    // "3 more in Reminders" beyond the rows shown.
    std::optional<std::string> more;
    // Why a ticked-off reminder is still listed.
    std::optional<std::string> failure;

    friend bool operator==(const BarRemindersPanelModel &, const BarRemindersPanelModel &)
        = default;

    // `unsaved`: the reminder whose completion the store did not keep; `service`: the state of
    // the calendar service that keeps the task lists.
    static BarRemindersPanelModel make(const BarEverydayState &state, bool includeOverdue, Date now,
        const IcuCalendar &calendar, std::string_view locale = {},
        const std::optional<std::string> &unsaved = std::nullopt,
        CalendarServiceState service = CalendarServiceState::answering);
    static std::string failureText(std::string_view title);
};

} // namespace tarnwick
