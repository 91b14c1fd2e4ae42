/*
 * Builds countdowns for tests on a UTC Gregorian calendar, so results don't depend on the
 * machine's time zone.
 */
#pragma once

#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <string>

namespace tarnwick::test {

inline constexpr double day = 86400;

inline IcuCalendar utcCalendar()
{
    return IcuCalendar::gregorian("UTC");
}

// Noon of a day, UTC.
inline Date noon(int year, int month, int dayOfMonth)
{
    // UTC has no clock changes, so 43,200 seconds after the day's start is noon.
    return utcCalendar().date(year, month, dayOfMonth).value().adding(day / 2);
}

inline SharedCountdown countdown(
    std::string title, Date target, bool yearly = false, Date from = noon(2026, 1, 1))
{
    return SharedCountdown::make(title, target, from, yearly, utcCalendar());
}

} // namespace tarnwick::test
