/*
 * Prepares the countdown options: a row with its date and relative text for each countdown, the
 * day proposed for a new one, and the message to show after an attempt to add it.
 */
#include <TarnwickBarCore/Settings/BarCountdownOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

namespace tarnwick {

BarCountdownOptionsModel BarCountdownOptionsModel::make(
    const std::vector<SharedCountdown> &countdowns, Date now, const IcuCalendar &calendar,
    std::string_view locale)
{
    BarCountdownOptionsModel model;
    // The rows keep the order that BarCountdownText::rows gives them.
    for (const auto &[countdown, relative] : BarCountdownText::rows(countdowns, now, calendar, locale)) {
        model.rows.push_back({ countdown.id, countdown.title,
            BarCountdownText::dateText(countdown, now, calendar, locale), relative,
            "Remove " + countdown.title });
    }
    return model;
}

Date BarCountdownOptionsModel::proposedDay(Date now, const IcuCalendar &calendar)
{
    // Falls back to now itself when the calendar cannot work out the later day.
    return calendar.adding(CalendarUnit::day, proposedDaysAhead, now).value_or(now);
}

std::optional<std::string> BarCountdownOptionsModel::message(BarCountdownEngine::AddOutcome outcome)
{
    switch (outcome) {
    case BarCountdownEngine::AddOutcome::added:
        // An empty result means success, so there is nothing to tell the user.
        return std::nullopt;
    case BarCountdownEngine::AddOutcome::full:
        return std::string(fullMessage);
    case BarCountdownEngine::AddOutcome::notSaved:
        return std::string(notSavedMessage);
    }
    // Reached just for a value outside the three named outcomes, and keeps every path returning.
    return std::nullopt;
}

} // namespace tarnwick
