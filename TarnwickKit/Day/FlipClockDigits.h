#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class IcuCalendar;

// The texts on a flip clock's two cards, and the day-period mark in twelve-hour mode.
struct FlipClockDigits
{
    enum class Card { hours, minutes };
    enum class Mode { twelveHour, twentyFourHour };

    std::string hours;
    std::string minutes; // always two digits
    std::optional<std::string> period; // the AM or PM symbol; none in twenty-four-hour mode

    FlipClockDigits(Date date, const IcuCalendar &calendar, Mode mode);
    // The mode from the locale's hour cycle.
    FlipClockDigits(Date date, const IcuCalendar &calendar, std::string_view locale);

    static bool usesTwentyFourHour(std::string_view locale);

    // The cards that must flip from the previous digits to these, hours before minutes.
    std::vector<Card> changedCards(const FlipClockDigits &previous) const;

    // The next count minute boundaries after the date (at least one), the first less than a
    // minute away.
    static std::vector<Date> flipDates(Date after, int64_t count, const IcuCalendar &calendar);

    friend bool operator==(const FlipClockDigits &, const FlipClockDigits &) = default;
};

std::string_view toString(FlipClockDigits::Card card);
std::optional<FlipClockDigits::Card> flipClockCardFromString(std::string_view text);

} // namespace tarnwick
