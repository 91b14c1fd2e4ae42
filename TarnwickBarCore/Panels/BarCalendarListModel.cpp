/*
 * Builds the calendar panel's rows for today and tomorrow from the family state. Access is settled
 * first, and only a granted calendar gets as far as choosing events. BarCalendarText picks the
 * events of each day, then each one passes through row, which gives it its time text and current
 * mark.
 */
#include <TarnwickBarCore/Panels/BarCalendarListModel.h>

#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Panels/BarAgendaAccessShows.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::vector<BarCalendarListModel::Row> rows(const std::vector<AgendaEvent> &events, Date now,
    std::string_view locale, std::string_view timeZone)
{
    std::vector<BarCalendarListModel::Row> made;
    for (const auto &event : events)
        made.push_back(BarCalendarListModel::row(event, now, locale, timeZone));
    return made;
}

} // namespace

BarCalendarListModel::Row BarCalendarListModel::row(
    const AgendaEvent &event, Date now, std::string_view locale, std::string_view timeZone)
{
    Row row;
    row.event = event;
    row.time = BarCalendarText::timeText(event, now, locale, timeZone);
    row.isCurrent = event.isHappening(now);
    // Reuses the time text made above, so the spoken and the drawn time agree.
    row.accessibilityLabel = event.title + ", " + row.time;
    return row;
}

BarCalendarListModel BarCalendarListModel::make(const BarFamilyState &state, Date now,
    Options options, const IcuCalendar &calendar, std::string_view locale,
    std::string_view timeZone)
{
    BarCalendarListModel model;
    model.title = std::string(calendarTitle);
    // Returns with the general title and no rows, detail or cut mark.
    if (const auto withoutAccess = barShowsWithoutAccess<Shows>(state.calendarAccess)) {
        model.shows = *withoutAccess;
        return model;
    }
    model.title = std::string(todayTitle);
    model.detail = calendar.format(now, "EEEEMMMMd", locale);
    model.isCut = state.calendarCut;
    const auto today = BarCalendarText::todayEvents(state.events, now, calendar);
    const auto tomorrow = options.showsTomorrow
        ? BarCalendarText::tomorrowEvents(state.events, now, tomorrowLimit, calendar)
        : std::vector<AgendaEvent> {};
    // Tests the full list for today, before the limit: with a limit of 0 and events today, the
    // panel still shows events.
    if (today.empty() && tomorrow.empty()) {
        model.shows = Shows::clear;
        return model;
    }
    model.shows = Shows::events;
    // Negative limits become 0 before the cast, which would otherwise turn -1 into a huge count.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(options.todayLimit, 0));
    const std::vector<AgendaEvent> shownToday(
        today.begin(), today.begin() + static_cast<std::ptrdiff_t>(std::min(limit, today.size())));
    model.today = rows(shownToday, now, locale, timeZone);
    // Counts what the limit left out: 7 events with a limit of 5 give "2 more in Calendar".
    if (options.interactive && today.size() > limit)
        model.overflow = std::to_string(today.size() - limit) + " more in Calendar";
    model.tomorrow = rows(tomorrow, now, locale, timeZone);
    return model;
}

} // namespace tarnwick
