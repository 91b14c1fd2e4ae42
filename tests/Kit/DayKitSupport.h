#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace tarnwick::test {

// "2024-06-21T03:43:14Z"
inline Date utc(std::string_view text)
{
    std::tm parts {};
    std::istringstream stream { std::string(text) };
    stream >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
    return Date { static_cast<double>(timegm(&parts)) };
}

// A wall-clock time in a tz zone; the earlier one when the clock repeats it.
inline Date local(std::string_view zone, int year, int month, int day, int hour = 0, int minute = 0,
    double second = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(zone))),
        icu::Locale::getRoot(), status));
    calendar->clear();
    calendar->set(year, month - 1, day, hour, minute, 0);
    return Date { calendar->getTime(status) / 1000.0 + second };
}

// Makes a locale the user's current one for the life of the guard.
class CurrentLocale
{
public:
    explicit CurrentLocale(const char *identifier)
        : m_previous(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(identifier), status);
    }
    ~CurrentLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_previous, status);
    }
    CurrentLocale(const CurrentLocale &) = delete;
    CurrentLocale &operator=(const CurrentLocale &) = delete;

private:
    icu::Locale m_previous;
};

// Makes a zone the current time zone for the life of the guard.
class CurrentTimeZone
{
public:
    explicit CurrentTimeZone(const char *identifier)
        : m_previous(icu::TimeZone::createDefault())
    {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(identifier));
    }
    ~CurrentTimeZone() { icu::TimeZone::adoptDefault(m_previous.release()); }
    CurrentTimeZone(const CurrentTimeZone &) = delete;
    CurrentTimeZone &operator=(const CurrentTimeZone &) = delete;

private:
    std::unique_ptr<icu::TimeZone> m_previous;
};

} // namespace tarnwick::test
