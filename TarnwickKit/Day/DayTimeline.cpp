#include <TarnwickKit/Day/DayTimeline.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

namespace tarnwick::DayTimeline {

std::vector<Date> dayStarts(Date after, int64_t count, const IcuCalendar &calendar)
{
    std::vector<Date> starts;
    Date cursor = calendar.startOfDay(after);
    for (int64_t index = 0; index < count; ++index) {
        const auto next = calendar.adding(CalendarUnit::day, 1, cursor);
        if (!next)
            break;
        // A day whose midnight the clock skipped began later; the day after it begins at midnight.
        cursor = calendar.startOfDay(*next);
        starts.push_back(cursor);
    }
    return starts;
}

} // namespace tarnwick::DayTimeline
