#pragma once

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Short texts of item figures. A locale is an ICU identifier ("en_US", "en_GB@mu=fahrenheit");
// the empty text means the user's current locale. Halves round away from zero throughout.
namespace tarnwick::BarFormat {

// An en dash: what every formatter writes for a missing or non-finite figure.
inline constexpr std::string_view placeholder = "\u2013";

inline constexpr std::array<std::string_view, 5> byteUnits { "KB", "MB", "GB", "TB", "PB" };
inline constexpr std::array<std::string_view, 4> byteRateUnits { "KB/s", "MB/s", "GB/s", "TB/s" };
inline constexpr std::array<std::string_view, 4> bitRateUnits { "Kb/s", "Mb/s", "Gb/s", "Tb/s" };

// A figure split so that callers can lay out the number and its unit apart.
struct NumberAndUnit
{
    std::string number;
    std::string unit;

    // The two joined with one space.
    std::string text() const { return number + " " + unit; }

    friend bool operator==(const NumberAndUnit &, const NumberAndUnit &) = default;
};

// Exactly `fractionDigits` digits after the separator, no grouping.
std::string number(double value, int fractionDigits, std::string_view locale);
// A fraction clamped to 0...1 as the locale writes a whole percentage.
std::string percent(std::optional<double> fraction, std::string_view locale);
// The whole percentage in plain digits, without sign or locale: 0.42 gives "42".
std::string percentNumber(std::optional<double> fraction);

// Byte counts in units of 1000 ("1.5 KB").
NumberAndUnit bytes(std::optional<double> bytes, std::string_view locale);
std::string bytesText(std::optional<double> bytes, std::string_view locale);
// Memory and disk sizes in units of 1024 with the words "GB" and "MB" ("8.8 GB").
NumberAndUnit size(std::uint64_t bytes, std::string_view locale);
std::string sizeText(std::uint64_t bytes, std::string_view locale);
// Transfer speeds from bytes per second, in bytes or in bits.
NumberAndUnit rate(std::optional<double> bytesPerSecond, bool bits, std::string_view locale);
std::string rateText(std::optional<double> bytesPerSecond, bool bits, std::string_view locale);

// The unit a locale identifier asks for with its "mu" keyword, if any.
std::optional<BarTemperatureUnit> localeTemperatureUnit(std::string_view locale);
// Never automatic: the keyword's unit, else Fahrenheit for the US measurement system.
BarTemperatureUnit resolvedTemperatureUnit(BarTemperatureUnit unit, std::string_view locale);
double displayTemperature(double celsius, BarTemperatureUnit unit, std::string_view locale);
// "21°": a whole number of the display unit, no unit letter.
std::string temperatureText(
    std::optional<double> celsius, BarTemperatureUnit unit, std::string_view locale);
// "21 °C" or "70 °F".
std::string temperatureWithUnit(
    std::optional<double> celsius, BarTemperatureUnit unit, std::string_view locale);

// "2:05": the locale's numeric hour-and-minute form.
std::string hoursMinutes(std::int64_t minutes, std::string_view locale);
// "2 hr, 5 min": abbreviated units, the zero ones left out.
std::string duration(std::int64_t minutes, std::string_view locale);
std::string fanSpeed(std::optional<double> rpm, std::string_view locale);
std::string watts(std::optional<double> watts, std::string_view locale);
std::string hundredths(std::optional<double> value, std::string_view locale);
// A whole number with the locale's grouping ("2,150").
std::string integer(double value, std::string_view locale);

// The text with every numeric character replaced by "8", the widest digit of the bar's font,
// so an item keeps one width while its figure changes.
std::string widthTemplate(std::string_view text);
bool showsFigure(std::string_view text);

} // namespace tarnwick::BarFormat
