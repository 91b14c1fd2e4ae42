/*
 * Turns a calendar day into a hyphenated text and back. The caller passes the calendar both ways,
 * and a stamp is sure to name the same day only when read with the calendar and time zone that
 * wrote it.
 */
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Time/HostTimeZone.h>

#include <charconv>
#include <cstdio>
#include <vector>

namespace tarnwick::DayStamp {

namespace {

std::optional<std::int64_t> wholeNumber(std::string_view piece)
{
    // std::from_chars takes no leading plus, so one is removed here; a second sign is refused.
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '-' || piece.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be used up, so "12a" fails, as does a number too large for 64 bits.
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

} // namespace

IcuCalendar gregorian()
{
    return IcuCalendar::gregorian(HostTimeZone::current());
}

std::string string(Date date, const IcuCalendar &calendar)
{
    const auto fields = calendar.fields(date);
    // Three 64-bit numbers of up to 20 characters, two hyphens and the terminator need at most 63.
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(fields.year),
        static_cast<long long>(fields.month), static_cast<long long>(fields.day));
    return text;
}

std::optional<Date> date(std::string_view text, const IcuCalendar &calendar)
{
    std::vector<std::int64_t> numbers;
    for (const auto &piece : SharedText::splitDroppingEmpty(text, '-')) {
        if (const auto number = wholeNumber(piece))
            numbers.push_back(*number);
    }
    if (numbers.size() != 3)
        return std::nullopt;
    const auto [year, month, day] = std::tuple(numbers[0], numbers[1], numbers[2]);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return calendar.date(year, month, day);
}

} // namespace tarnwick::DayStamp
