/*
 * Joins spans of use into separate stretches and finds the wall-clock hour that holds a moment.
 * HourClock takes its zone from the calendar once; after that each hour is worked out from the
 * zone's offset at the moment asked for.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/UseSpan.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double useSpanSecondsPerHour = 3'600;
constexpr double useSpanMillisecondsPerSecond = 1'000;

} // namespace

std::vector<UseSpan> UseSpans::mergeSpans(std::vector<UseSpan> spans)
{
    // UseSpanUnion::add looks only at the last joined span, so unsorted input would leave
    // overlaps.
    std::sort(spans.begin(), spans.end(),
        [](const UseSpan &a, const UseSpan &b) { return a.start < b.start; });
    UseSpanUnion result;
    for (const UseSpan &span : spans)
        result.add(span);
    return result.take();
}

double UseSpans::totalSeconds(const std::vector<UseSpan> &spans)
{
    double total = 0;
    for (const UseSpan &span : spans)
        total += span.duration();
    return total;
}

HourClock::HourClock(const IcuCalendar &calendar)
    : m_zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())))
{
}

// Defined here because the header only forward-declares icu::TimeZone, and deleting the zone needs
// the full type.
HourClock::~HourClock() = default;
HourClock::HourClock(HourClock &&) noexcept = default;
HourClock &HourClock::operator=(HourClock &&) noexcept = default;

HourClock::Hour HourClock::hourAt(double moment) const
{
    const double unixSeconds = Date::fromReferenceSeconds(moment).secondsSince1970;
    int32_t rawOffset = 0;
    int32_t daylightOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    m_zone->getOffset(unixSeconds * useSpanMillisecondsPerSecond, false, rawOffset, daylightOffset,
        status);
    const double offset
        = U_SUCCESS(status) ? (rawOffset + daylightOffset) / useSpanMillisecondsPerSecond : 0;
    // Wall-clock time is the moment shifted by the zone's offset at that moment.
    const double wall = unixSeconds + offset;
    // forEachPiece skips hour -1, and an end no later than its cursor makes it finish the span at
    // once.
    if (!std::isfinite(wall))
        return Hour { -1, moment };
    const double hoursSinceEpoch = std::floor(wall / useSpanSecondsPerHour);
    const double intoHour = wall - hoursSinceEpoch * useSpanSecondsPerHour;
    // Rounding down keeps moments before 1970 in range: hour -1 becomes -1 + 24 = 23.
    const double hourOfDay = hoursSinceEpoch - 24 * std::floor(hoursSinceEpoch / 24);
    // At 14:30 wall-clock time intoHour is 1,800, so the hour ends 1,800 seconds after the moment.
    return Hour { static_cast<int>(hourOfDay), moment - intoHour + useSpanSecondsPerHour };
}

} // namespace tarnwick
