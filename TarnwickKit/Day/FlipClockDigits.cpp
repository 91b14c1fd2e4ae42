/*
 * Produces the texts of a flip clock's cards for a date, tells which cards differ from an earlier
 * set, and lists the coming minute boundaries at which to flip. The locale constructor only picks
 * the mode and hands over to the main one.
 */
#include <TarnwickKit/Day/FlipClockDigits.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cstdio>

namespace tarnwick {

namespace {

std::string twoDigits(int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

std::string twelveHourText(int64_t hour)
{
    // Hours 0 and 12 both leave 0, shown as 12, and 13 becomes 1. No leading zero is added.
    const int64_t onDial = hour % 12;
    return std::to_string(onDial == 0 ? 12 : onDial);
}

} // namespace

FlipClockDigits::FlipClockDigits(Date date, const IcuCalendar &calendar, Mode mode)
{
    const CalendarFields fields = calendar.fields(date);
    minutes = twoDigits(fields.minute);
    if (mode == Mode::twentyFourHour) {
        hours = twoDigits(fields.hour);
        return;
    }
    hours = twelveHourText(fields.hour);
    // Noon, hour 12, already counts as PM.
    period = fields.hour > 11 ? calendar.pmSymbol() : calendar.amSymbol();
}

FlipClockDigits::FlipClockDigits(Date date, const IcuCalendar &calendar, std::string_view locale)
    : FlipClockDigits(
        date, calendar, usesTwentyFourHour(locale) ? Mode::twentyFourHour : Mode::twelveHour)
{
}

bool FlipClockDigits::usesTwentyFourHour(std::string_view locale)
{
    return Locales::usesTwentyFourHourClock(locale);
}

std::vector<FlipClockDigits::Card> FlipClockDigits::changedCards(
    const FlipClockDigits &previous) const
{
    std::vector<Card> cards;
    // The day-period mark belongs to the hours card: between 9 AM and 9 PM the hour text is equal,
    // yet the card must flip.
    if (hours != previous.hours || period != previous.period)
        cards.push_back(Card::hours);
    if (minutes != previous.minutes)
        cards.push_back(Card::minutes);
    return cards;
}

std::vector<Date> FlipClockDigits::flipDates(Date after, int64_t count, const IcuCalendar &calendar)
{
    // Counts from the start of the minute, not from the date, so after 10:15:40 come 10:16:00 and
    // 10:17:00.
    const auto minute = calendar.interval(CalendarUnit::minute, after);
    const Date minuteStart = minute ? minute->start : after;
    std::vector<Date> dates;
    // Each boundary is worked out from the same start, and one the calendar cannot give is left
    // out.
    for (int64_t step = 1; step <= std::max<int64_t>(count, 1); ++step)
        if (const auto next = calendar.adding(CalendarUnit::minute, step, minuteStart))
            dates.push_back(*next);
    return dates;
}

std::string_view toString(FlipClockDigits::Card card)
{
    return card == FlipClockDigits::Card::hours ? "hours" : "minutes";
}

std::optional<FlipClockDigits::Card> flipClockCardFromString(std::string_view text)
{
    if (text == "hours")
        return FlipClockDigits::Card::hours;
    if (text == "minutes")
        return FlipClockDigits::Card::minutes;
    return std::nullopt;
}

} // namespace tarnwick
