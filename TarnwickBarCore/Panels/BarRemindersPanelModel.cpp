/*
 * Builds the reminders panel in stages, each of which may end the work: first the access state,
 * then the case of nothing due, then the rows. The fields of a later stage keep their defaults
 * when an earlier one returns, so `shows` tells which of them carry meaning. The visible list, not
 * the shorter list of rows, feeds the count, the overflow text and the failure text.
 */
#include <TarnwickBarCore/Panels/BarRemindersPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickBarCore/Panels/BarAgendaAccessShows.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

std::string BarRemindersPanelModel::failureText(std::string_view title)
{
    return "Couldn’t mark “" + std::string(title) + "” as done";
}

BarRemindersPanelModel BarRemindersPanelModel::make(const BarEverydayState &state,
    bool includeOverdue, Date now, const IcuCalendar &calendar, std::string_view locale,
    const std::optional<std::string> &unsaved, CalendarServiceState service)
{
    BarRemindersPanelModel model;
    // A value here means the panel has an access state to show instead, so the reminders are not
    // looked at.
    if (const auto withoutAccess = barShowsWithoutAccess<Shows>(state.remindersAccess)) {
        model.shows = *withoutAccess;
        model.empty = BarCalendarServiceWords::remindersWithoutAccess(service);
        return model;
    }
    const auto visible = BarReminderText::visible(state.reminders, now, includeOverdue, calendar);
    if (visible.empty()) {
        model.shows = Shows::nothingDue;
        model.empty = BarCalendarServiceWords::remindersNothingDue(service);
        return model;
    }
    model.shows = Shows::reminders;
    model.detail = std::to_string(visible.size()) + " due";
    for (std::size_t index = 0; index < std::min(visible.size(), rowLimit); ++index) {
        const BarReminder &reminder = visible[index];
        // The label is left empty at first because it is put together from the row's own due text.
        Row row { reminder, BarReminderText::dueText(reminder, now, locale, calendar),
            BarReminderText::isOverdue(reminder, now, calendar), {} };
        row.accessibilityLabel = reminder.title + ", " + row.due;
        model.rows.push_back(std::move(row));
    }
    // With 11 visible reminders, eight become rows and this reads "3 more in Reminders"; with
    // exactly eight it stays unset.
    if (visible.size() > rowLimit)
        model.more = std::to_string(visible.size() - rowLimit) + " more in Reminders";
    // Searching `visible` instead of the rows also finds a reminder past the row limit. An empty
    // `unsaved` equals no ID, so nothing matches then, and a reminder that is no longer visible
    // gives no failure text either.
    const auto failed = std::ranges::find_if(
        visible, [&unsaved](const BarReminder &reminder) { return reminder.id == unsaved; });
    if (failed != visible.end())
        model.failure = failureText(failed->title);
    return model;
}

} // namespace tarnwick
