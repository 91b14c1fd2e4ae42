/*
 * Turns raw figures into the short texts of the bar, through ICU and NumberText. The public
 * formatters first deal with missing or out-of-range input, then pick a unit and a number of
 * digits, and leave the writing to number, grouped or formatMeasures. Byte counts and rates share
 * scaled, which climbs the units and calls a digit rule passed to it. Percent and duration texts
 * are cached per thread, so the caches need no lock; their keys hold the resolved locale, so a
 * change of the current locale doesn't bring back old texts.
 */
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/uchar.h>
#include <unicode/ulocdata.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnwick::BarFormat {

namespace {

constexpr double thousand = 1000;
constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;
constexpr double mebibyte = 1024.0 * 1024.0;
// A value that would round to 1000 of its unit moves up to the next one.
constexpr double nextUnitThreshold = 999.5;
// Below this a value keeps one fraction digit (it would not round to 10).
constexpr double oneDigitLimit = 9.95;
// Under this a rate would round to 0.0, so it is written as a bare 0.
constexpr double zeroRateLimit = 0.05;

using Rounding = NumberText::NumberStyle::Rounding;

// NaN and infinity count as missing, which also keeps them out of the arithmetic, the casts and
// the cache keys further on.
bool isPresent(std::optional<double> value)
{
    return value && std::isfinite(*value);
}

// Rounds to a whole number away from zero; adding 0 turns a negative zero into zero.
double whole(double value)
{
    return std::round(value) + 0.0;
}

std::string grouped(double value, std::string_view locale)
{
    return NumberText::formatted(whole(value),
        { .kind = NumberText::NumberStyle::Kind::decimal,
            .grouping = true,
            .rounding = Rounding::halfAwayFromZero },
        locale);
}

// Looks up the default at the time of the call, so an empty locale follows a later change.
icu::Locale icuLocale(std::string_view locale)
{
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
}

std::string utf8(const icu::UnicodeString &text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

struct HoursAndMinutes
{
    std::int64_t hours;
    std::int64_t minutes;
};

// Negative durations count as zero; 125 minutes give 2 hours and 5 minutes.
HoursAndMinutes split(std::int64_t minutes)
{
    const auto total = std::max<std::int64_t>(minutes, 0);
    return { total / 60, total % 60 };
}

// The Measure takes ownership of the unit, so the pointers from createHour and createMinute must
// not be deleted by the caller.
icu::Measure measure(std::int64_t amount, icu::MeasureUnit *unit, UErrorCode &status)
{
    return icu::Measure(icu::Formattable(static_cast<int64_t>(amount)), unit, status);
}

// One status runs through all the ICU calls, which do nothing once it holds a failure, so a single
// check at the end covers them. No text is returned on failure, and the callers then write a plain
// one of their own.
std::optional<std::string> formatMeasuresAnew(HoursAndMinutes parts, bool includeZeroHours,
    bool includeZeroMinutes, UMeasureFormatWidth width, std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat format(icuLocale(locale), width, status);
    std::vector<icu::Measure> measures;
    if (parts.hours != 0 || includeZeroHours)
        measures.push_back(measure(parts.hours, icu::MeasureUnit::createHour(status), status));
    // The empty check keeps a zero duration from vanishing: with both flags off, 0 hours and 0
    // minutes still give one measure, zero minutes.
    if (parts.minutes != 0 || includeZeroMinutes || measures.empty())
        measures.push_back(measure(parts.minutes, icu::MeasureUnit::createMinute(status), status));
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(
        measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return utf8(text);
}

// ICU makes a number formatter for every measure it formats, far dearer than the text: an open
// timers panel names its timers every second. Each thread keeps the texts it has written.
std::optional<std::string> formatMeasures(HoursAndMinutes parts, bool includeZeroHours,
    bool includeZeroMinutes, UMeasureFormatWidth width, std::string_view locale)
{
    using Key
        = std::tuple<std::int64_t, std::int64_t, bool, bool, UMeasureFormatWidth, std::string>;
    constexpr std::size_t mostKept = 256;
    thread_local std::map<Key, std::optional<std::string>> written;
    // Everything that shapes the text must be in the key. The locale goes in by its resolved name,
    // because an empty one could mean different locales over time.
    Key key { parts.hours, parts.minutes, includeZeroHours, includeZeroMinutes, width,
        icuLocale(locale).getName() };
    if (const auto found = written.find(key); found != written.end())
        return found->second;
    auto text = formatMeasuresAnew(parts, includeZeroHours, includeZeroMinutes, width, locale);
    // The whole cache is dropped when full, which bounds its memory without tracking the age of
    // entries.
    if (written.size() >= mostKept)
        written.clear();
    // A failure is kept like a text, so the same request isn't tried again until the cache is
    // cleared.
    written.emplace(std::move(key), text);
    return text;
}

// Steps up through the units while the value would read 1000 or more of the current one.
template<std::size_t N>
NumberAndUnit scaled(double value, const std::array<std::string_view, N> &units,
    std::string (*digits)(double, std::string_view), std::string_view locale)
{
    std::size_t index = 0;
    // 999.6 KB would read 1000, so it becomes 0.9996 MB and reads 1 MB. The last unit has nowhere
    // to go and may show 1000 or more.
    while (value >= nextUnitThreshold && index + 1 < units.size()) {
        value /= thousand;
        ++index;
    }
    return { digits(value, locale), std::string(units[index]) };
}

// Drops a tenth that would be zero: 1.5 gives "1.5", but 2.04 rounds to 2.0 and gives "2". From
// 9.95 on there are no tenths.
std::string byteDigits(double value, std::string_view locale)
{
    const bool showsTenths
        = value < oneDigitLimit && std::round(value * 10) / 10 != std::round(value);
    return number(value, showsTenths ? 1 : 0, locale);
}

// Unlike byteDigits this keeps a zero tenth, so 2 reads "2.0" and a changing rate doesn't gain and
// lose a digit around whole numbers.
std::string rateDigits(double value, std::string_view locale)
{
    if (value < zeroRateLimit)
        return "0";
    return number(value, value < oneDigitLimit ? 1 : 0, locale);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles)
{
    return std::ranges::any_of(
        needles, [&](std::string_view needle) { return text.find(needle) != text.npos; });
}

// Judges by the first code point of the character. Ill-formed UTF-8 yields a negative code point
// and counts as not numeric. The Unicode property also covers digits of other scripts.
bool isNumeric(std::string_view character)
{
    int32_t offset = 0;
    UChar32 codePoint = 0;
    U8_NEXT(character.data(), offset, static_cast<int32_t>(character.size()), codePoint);
    return codePoint >= 0 && u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

std::string number(double value, int fractionDigits, std::string_view locale)
{
    // Adding 0 turns a negative zero into zero, so no minus sign appears.
    return NumberText::formatted(value + 0.0,
        { .kind = NumberText::NumberStyle::Kind::decimal,
            .minimumFractionDigits = fractionDigits,
            .maximumFractionDigits = fractionDigits,
            .grouping = false,
            .rounding = Rounding::halfAwayFromZero },
        locale);
}

std::string percent(std::optional<double> fraction, std::string_view locale)
{
    if (!isPresent(fraction))
        return std::string(placeholder);
    const double clamped = *fraction <= 0 ? 0 : std::min(*fraction, 1.0);
    // Rounding before the lookup is what keeps the cache small: 0.426 and 0.431 both become 43 and
    // share one text.
    const double percents = whole(clamped * 100);
    // The bar writes percent figures every second, and a locale has only 101 of them: each is
    // kept once written.
    thread_local std::map<std::pair<double, std::string>, std::string> written;
    std::pair key { percents, locale.empty() ? Locales::current() : std::string(locale) };
    if (const auto found = written.find(key); found != written.end())
        return found->second;
    // The percent style multiplies by 100 itself, so the rounded percentage goes back to a
    // fraction: 43 is passed as 0.43.
    std::string text = NumberText::formatted(percents / 100,
        { .kind = NumberText::NumberStyle::Kind::percent,
            .grouping = true,
            .rounding = Rounding::halfAwayFromZero },
        locale);
    written.emplace(std::move(key), text);
    return text;
}

std::string percentNumber(std::optional<double> fraction)
{
    if (!isPresent(fraction))
        return std::string(placeholder);
    const double clamped = *fraction <= 0 ? 0 : std::min(*fraction, 1.0);
    return std::to_string(static_cast<long long>(whole(clamped * 100)));
}

NumberAndUnit bytes(std::optional<double> bytes, std::string_view locale)
{
    if (!isPresent(bytes))
        return { std::string(placeholder), "GB" };
    // Below 1000 the count is written whole, with negative input as 0. From there on it enters
    // scaled in KB, the first of byteUnits.
    if (*bytes < thousand)
        return { number(std::max(*bytes, 0.0), 0, locale), "bytes" };
    return scaled(*bytes / thousand, byteUnits, byteDigits, locale);
}

std::string bytesText(std::optional<double> bytes, std::string_view locale)
{
    return BarFormat::bytes(bytes, locale).text();
}

NumberAndUnit size(std::uint64_t bytes, std::string_view locale)
{
    const double gigabytes = static_cast<double>(bytes) / gibibyte;
    if (gigabytes >= 1) {
        // Exactly 8 GB reads "8" and 8.8 keeps its tenth, while 9.95 and more would round to 10
        // and go without.
        const bool noTenths = gigabytes == std::floor(gigabytes) || gigabytes >= oneDigitLimit;
        return { number(gigabytes, noTenths ? 0 : 1, locale), "GB" };
    }
    return { number(std::round(static_cast<double>(bytes) / mebibyte), 0, locale), "MB" };
}

std::string sizeText(std::uint64_t bytes, std::string_view locale)
{
    return size(bytes, locale).text();
}

NumberAndUnit rate(std::optional<double> bytesPerSecond, bool bits, std::string_view locale)
{
    const auto &units = bits ? bitRateUnits : byteRateUnits;
    if (!isPresent(bytesPerSecond))
        return { std::string(placeholder), std::string(units.front()) };
    // The smallest unit is the kilo one, so 300 bytes per second read "0.3 KB/s". In bits, 125,000
    // bytes per second make 1000 Kb/s, which scaled turns into "1.0 Mb/s".
    const double perSecond = std::max(*bytesPerSecond, 0.0) * (bits ? 8 : 1);
    return scaled(perSecond / thousand, units, rateDigits, locale);
}

std::string rateText(std::optional<double> bytesPerSecond, bool bits, std::string_view locale)
{
    return rate(bytesPerSecond, bits, locale).text();
}

std::optional<BarTemperatureUnit> localeTemperatureUnit(std::string_view locale)
{
    const std::string identifier = UnicodeText::lowercased(locale);
    // The second spelling is the BCP 47 form, whose subtags have at most eight letters, hence the
    // cut "fahrenhe". Lowercasing first makes the match ignore case. An empty locale matches
    // neither form and gives no unit.
    if (containsAny(identifier, { "mu=fahrenheit", "-mu-fahrenhe" }))
        return BarTemperatureUnit::fahrenheit;
    if (containsAny(identifier, { "mu=celsius", "-mu-celsius" }))
        return BarTemperatureUnit::celsius;
    return std::nullopt;
}

BarTemperatureUnit resolvedTemperatureUnit(BarTemperatureUnit unit, std::string_view locale)
{
    if (unit != BarTemperatureUnit::automatic)
        return unit;
    if (const auto keyword = localeTemperatureUnit(locale))
        return *keyword;
    UErrorCode status = U_ZERO_ERROR;
    const auto system = ulocdata_getMeasurementSystem(icuLocale(locale).getName(), &status);
    // If ICU fails to tell the system, Celsius is used.
    return U_SUCCESS(status) && system == UMS_US ? BarTemperatureUnit::fahrenheit
                                                 : BarTemperatureUnit::celsius;
}

double displayTemperature(double celsius, BarTemperatureUnit unit, std::string_view locale)
{
    if (resolvedTemperatureUnit(unit, locale) == BarTemperatureUnit::fahrenheit)
        return celsius * 9 / 5 + 32;
    return celsius;
}

std::string temperatureText(
    std::optional<double> celsius, BarTemperatureUnit unit, std::string_view locale)
{
    if (!isPresent(celsius))
        return std::string(placeholder);
    // Rounds after the conversion, not before: 21.4 °C is 70.52 °F and reads 71, whereas 21 °C
    // would have given 70.
    return number(whole(displayTemperature(*celsius, unit, locale)), 0, locale) + "\u00B0";
}

std::string temperatureWithUnit(
    std::optional<double> celsius, BarTemperatureUnit unit, std::string_view locale)
{
    if (!isPresent(celsius))
        return std::string(placeholder);
    const bool fahrenheit
        = resolvedTemperatureUnit(unit, locale) == BarTemperatureUnit::fahrenheit;
    return number(whole(displayTemperature(*celsius, unit, locale)), 0, locale)
        + (fahrenheit ? " \u00B0F" : " \u00B0C");
}

std::string hoursMinutes(std::int64_t minutes, std::string_view locale)
{
    const auto parts = split(minutes);
    if (auto text = formatMeasures(parts, true, true, UMEASFMT_WIDTH_NUMERIC, locale))
        return *std::move(text);
    // Without ICU the minutes are padded by hand, so 125 still reads "2:05".
    const auto padded = std::to_string(parts.minutes);
    return std::to_string(parts.hours) + ":" + (parts.minutes < 10 ? "0" : "") + padded;
}

std::string duration(std::int64_t minutes, std::string_view locale)
{
    const auto parts = split(minutes);
    if (auto text = formatMeasures(parts, false, false, UMEASFMT_WIDTH_SHORT, locale))
        return *std::move(text);
    // Without ICU the parts are joined again into minutes: 125 reads "125 min".
    return std::to_string(parts.hours * 60 + parts.minutes) + " min";
}

std::string fanSpeed(std::optional<double> rpm, std::string_view locale)
{
    if (!isPresent(rpm))
        return std::string(placeholder);
    return grouped(*rpm, locale) + " rpm";
}

std::string watts(std::optional<double> watts, std::string_view locale)
{
    if (!isPresent(watts))
        return std::string(placeholder);
    // The sign is dropped, so a flow in either direction reads alike: -7.25 gives "7.3 W" and
    // -12.4 gives "12 W".
    const double magnitude = std::abs(*watts);
    return number(magnitude, magnitude < 10 ? 1 : 0, locale) + " W";
}

std::string hundredths(std::optional<double> value, std::string_view locale)
{
    if (!isPresent(value))
        return std::string(placeholder);
    return number(*value, 2, locale);
}

std::string integer(double value, std::string_view locale)
{
    return grouped(value, locale);
}

std::string widthTemplate(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // Goes by whole characters, so a multi-byte digit becomes a single 8. Separators and units
    // stay: "12.5 GB" gives "88.8 GB".
    for (const auto &character : UnicodeText::characters(text))
        result += isNumeric(character) ? std::string("8") : character;
    return result;
}

bool showsFigure(std::string_view text)
{
    // Tests the start alone, so a placeholder followed by a unit, as bytesText writes it, also
    // counts as no figure.
    return !text.starts_with(placeholder);
}

} // namespace tarnwick::BarFormat
