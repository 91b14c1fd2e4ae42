/*
 * Lays out one month as weeks of optional days. The grid and its week numbers come from
 * BarDateText for the month at `offset`, while the today mark and the footer follow `now`, so
 * paging to another month leaves the footer unchanged.
 */
#include <TarnwickBarCore/Panels/BarDatePanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Day/MonthGrid.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

BarDatePanelModel BarDatePanelModel::make(
    Date now, std::int64_t offset, const IcuCalendar &calendar, std::string_view locale)
{
    const auto [grid, weekNumbers] = BarDateText::weekNumbers(now, offset, calendar);
    // Days are matched by key, so the key is made in the Gregorian calendar whatever calendar is
    // shown, but in that calendar's time zone, which decides when the day turns.
    const auto todayKey = DayStamp::string(now, IcuCalendar::gregorian(calendar.timeZone()));
    BarDatePanelModel model;
    model.title = BarDateText::monthTitle(grid.month, locale, calendar);
    model.showsToday = offset != 0;
    model.symbols = grid.weekdaySymbols(calendar);
    for (std::size_t row = 0; row < grid.weeks.size(); ++row) {
        // Week numbers run parallel to the grid's weeks, one per row.
        Week week { weekNumbers[row], {} };
        for (const auto &slot : grid.weeks[row]) {
            // A slot outside the month stays as an empty cell, so the days after it keep their
            // weekday columns.
            if (!slot) {
                week.days.emplace_back();
                continue;
            }
            const bool isToday = slot->key == todayKey;
            week.days.push_back(Day { slot->number, isToday, slot->isWeekend,
                calendar.format(slot->date, "EEEEdMMMM", locale) + (isToday ? ", today" : "") });
        }
        model.weeks.push_back(std::move(week));
    }
    model.footer = BarDateText::label(now, true, locale, calendar);
    return model;
}

} // namespace tarnwick
