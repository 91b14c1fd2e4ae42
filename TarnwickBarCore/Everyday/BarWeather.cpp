/*
 * Decides when a weather report is due for renewal, whether it may still be shown, and which of
 * its rows appear under which words. Each function works only from its arguments, the present time
 * among them, and keeps nothing between calls. Renewal and display are separate: a report falls
 * due after 1800 seconds but passes freshReport() until it is 10800 seconds old.
 */
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Everyday/BarWeather.h>
#include <TarnwickBarCore/Items/BarFormat.h>

#include <algorithm>

namespace tarnwick::BarWeatherRules {

namespace {

// The hour that began less than an hour ago still counts.
constexpr double currentHourReach = 3599;
constexpr double hourLength = 3600;

template<typename Row>
std::vector<Row> firstFrom(const std::vector<Row> &rows, Date cutOff, std::size_t limit)
{
    std::vector<Row> kept;
    std::ranges::copy_if(
        rows, std::back_inserter(kept), [&](const Row &row) { return row.date >= cutOff; });
    // Sorting comes before the cut, so the limit keeps the earliest rows even when the report
    // lists them out of order.
    std::ranges::stable_sort(kept, {}, &Row::date);
    if (kept.size() > limit)
        kept.resize(limit);
    return kept;
}

} // namespace

Date nextFetch(const std::optional<BarWeatherReport> &report, BarWeatherStatus status,
    std::optional<Date> lastTry, Date now)
{
    // A failure outranks the report's own age: with a report from 12:00 and a failed try at 12:30,
    // the next is due at 12:35. Without a known try the report decides.
    if (status == BarWeatherStatus::failed && lastTry)
        return lastTry->adding(retryInterval);
    if (!report || report->fetched > now)
        return now;
    return report->fetched.adding(refreshInterval);
}

std::optional<BarWeatherReport> freshReport(const std::optional<BarWeatherReport> &report, Date now)
{
    // A report exactly maxAge old is already dropped.
    if (report && now.secondsSince(report->fetched) < maxAge)
        return report;
    return std::nullopt;
}

std::vector<BarWeatherReport::Hour> upcomingHours(
    const BarWeatherReport &report, Date now, std::size_t limit)
{
    // At 15:20:00 the cut is 14:20:01, so the 15:00 row stays. At 15:00:00 it is 14:00:01, so the
    // 14:00 row has just gone.
    return firstFrom(report.hours, now.adding(-currentHourReach), limit);
}

std::vector<BarWeatherReport::Day> upcomingDays(
    const BarWeatherReport &report, Date now, std::size_t limit, const IcuCalendar &calendar)
{
    return firstFrom(report.days, calendar.startOfDay(now).adding(-1), limit);
}

std::string hourLabel(Date date, Date now, std::string_view locale, std::string_view timeZone)
{
    if (date <= now && now.secondsSince(date) < hourLength)
        return "Now";
    const IcuCalendar calendar(
        { .timeZone = std::string(timeZone), .locale = std::string(locale) });
    // "j" is ICU's skeleton letter for the hour in the locale's preferred 12 or 24 hour form.
    return withPlainSpaces(calendar.format(date, "j", locale));
}

std::string dayLabel(Date date, Date now, std::string_view locale, const IcuCalendar &calendar)
{
    // Both dates are cut to midnight by the same calendar, so its time zone decides what counts as
    // today.
    if (calendar.startOfDay(date) == calendar.startOfDay(now))
        return "Today";
    return calendar.format(date, "EEE", locale);
}

std::string temperatureText(
    const BarWeatherReport &report, BarTemperatureUnit unit, std::string_view locale)
{
    return BarFormat::temperatureText(report.temperature, unit, locale);
}

std::string accessibilityText(const std::optional<BarWeatherReport> &report,
    const std::optional<std::string> &placeName, BarTemperatureUnit unit, std::string_view locale)
{
    if (!report)
        return "Weather";
    std::string text = "Weather";
    if (placeName)
        text += ", " + *placeName;
    return text + ", " + temperatureText(*report, unit, locale) + ", " + report->condition;
}

} // namespace tarnwick::BarWeatherRules
