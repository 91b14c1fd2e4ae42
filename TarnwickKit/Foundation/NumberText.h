#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Numbers written for people in a given locale (an ICU identifier such as "en_US"; empty means
// the user's current locale), for the readers' texts.
namespace tarnwick::NumberText {

// The value with at least `minimumFractionDigits` and at most `maximumFractionDigits` digits after
// the separator, with the locale's grouping and minus sign; halves round to even.
std::string decimal(
    double value, int minimumFractionDigits, int maximumFractionDigits, std::string_view locale);
std::string integer(std::int64_t value, std::string_view locale);
// A share (0.25) as the locale writes a percentage ("25%"), with exactly that many fraction digits.
std::string percent(double share, int fractionDigits, std::string_view locale);

// How a byte count is written: with units of 1000 bytes (file sizes) or 1024 bytes (memory),
// and with 0 fraction digits up to KB, 1 for MB and 2 from GB on (adaptive) or with at least
// three significant digits.
struct ByteCountStyle
{
    std::int64_t unitBytes = 1000;
    bool adaptive = true;

    static constexpr ByteCountStyle file(bool adaptive) { return { 1000, adaptive }; }
    static constexpr ByteCountStyle memory(bool adaptive) { return { 1024, adaptive }; }
};

// How a figure is written when the caller fixes rounding and grouping itself (the menu-bar items
// round halves away from zero and write decimals without grouping).
struct NumberStyle
{
    enum class Kind { decimal, percent };
    enum class Rounding { halfEven, halfAwayFromZero };

    Kind kind = Kind::decimal;
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    bool grouping = true;
    Rounding rounding = Rounding::halfEven;
};

std::string formatted(double value, const NumberStyle &style, std::string_view locale);

// "Zero KB", "1 byte", "512 bytes", "1.5 MB"... A count below zero is written as zero.
std::string byteCount(std::int64_t bytes, ByteCountStyle style, std::string_view locale);

} // namespace tarnwick::NumberText
