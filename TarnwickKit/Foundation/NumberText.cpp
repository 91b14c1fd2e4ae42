#include <TarnwickKit/Foundation/NumberText.h>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace tarnwick::NumberText {

namespace {

constexpr std::array<std::string_view, 6> byteUnits = { "KB", "MB", "GB", "TB", "PB", "EB" };
constexpr int significantDigits = 3;

icu::Locale localeOf(std::string_view locale)
{
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
}

std::string utf8(const icu::UnicodeString &text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::unique_ptr<icu::NumberFormat> decimalFormat(std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(localeOf(locale), status));
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

// Fraction digits for a value of `unit` (0 for KB, 1 for MB...) shown as `value` units.
int fractionDigits(double value, std::size_t unit, bool adaptive)
{
    if (adaptive)
        return unit == 0 ? 0 : unit == 1 ? 1 : 2;
    const int integerDigits = value < 1 ? 1 : static_cast<int>(std::floor(std::log10(value))) + 1;
    return std::max(0, significantDigits - integerDigits);
}

double rounded(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::nearbyint(value * scale) / scale;
}

} // namespace

std::string decimal(
    double value, int minimumFractionDigits, int maximumFractionDigits, std::string_view locale)
{
    const auto format = decimalFormat(locale);
    if (!format)
        return std::to_string(value);
    format->setMinimumFractionDigits(minimumFractionDigits);
    format->setMaximumFractionDigits(maximumFractionDigits);
    icu::UnicodeString text;
    format->format(value, text);
    return utf8(text);
}

std::string integer(std::int64_t value, std::string_view locale)
{
    const auto format = decimalFormat(locale);
    if (!format)
        return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    return utf8(text);
}

std::string percent(double share, int fractionDigits, std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(localeOf(locale), status));
    if (U_FAILURE(status) || !format)
        return std::to_string(share * 100) + "%";
    format->setMinimumFractionDigits(fractionDigits);
    format->setMaximumFractionDigits(fractionDigits);
    icu::UnicodeString text;
    format->format(share, text);
    return utf8(text);
}

namespace {

// One formatter per locale and style on each thread: the menu bar formats every shown figure on
// each redraw, and making the formatter was most of the cost (a composed overview item took
// 152 us before, 34 us after, Debug build). A formatter's settings are made once as well: ICU
// rebuilds its formatting rules on every change of one.
icu::NumberFormat *cachedFormat(const NumberStyle &style, std::string_view locale)
{
    using Key = std::tuple<NumberStyle::Kind, int, int, bool, NumberStyle::Rounding, std::string>;
    thread_local std::map<Key, std::unique_ptr<icu::NumberFormat>> formats;
    // Keyed by the resolved name, so the empty text follows a change of the current locale.
    const icu::Locale resolved = localeOf(locale);
    auto &slot = formats[{ style.kind, style.minimumFractionDigits, style.maximumFractionDigits,
        style.grouping, style.rounding, std::string(resolved.getName()) }];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(style.kind == NumberStyle::Kind::percent
                ? icu::NumberFormat::createPercentInstance(resolved, status)
                : icu::NumberFormat::createInstance(resolved, status));
        if (U_FAILURE(status)) {
            slot.reset();
            return nullptr;
        }
        slot->setMinimumFractionDigits(style.minimumFractionDigits);
        slot->setMaximumFractionDigits(style.maximumFractionDigits);
        slot->setGroupingUsed(style.grouping);
        slot->setRoundingMode(style.rounding == NumberStyle::Rounding::halfAwayFromZero
                ? icu::NumberFormat::kRoundHalfUp
                : icu::NumberFormat::kRoundHalfEven);
    }
    return slot.get();
}

} // namespace

std::string formatted(double value, const NumberStyle &style, std::string_view locale)
{
    icu::NumberFormat *format = cachedFormat(style, locale);
    if (!format)
        return std::to_string(value);
    icu::UnicodeString text;
    format->format(value, text);
    return utf8(text);
}

std::string byteCount(std::int64_t bytes, ByteCountStyle style, std::string_view locale)
{
    if (bytes <= 0)
        return "Zero KB";
    if (bytes == 1)
        return "1 byte";
    if (bytes < style.unitBytes)
        return integer(bytes, locale) + " bytes";
    const auto base = static_cast<double>(style.unitBytes);
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / base;
    while (unit + 1 < byteUnits.size() && value >= base) {
        value /= base;
        ++unit;
    }
    // 999.7 KB shown without fraction would read "1,000 KB": take the next unit instead.
    int digits = fractionDigits(value, unit, style.adaptive);
    if (rounded(value, digits) >= base && unit + 1 < byteUnits.size()) {
        value /= base;
        ++unit;
        digits = fractionDigits(value, unit, style.adaptive);
    }
    return decimal(value, 0, digits, locale) + " " + std::string(byteUnits[unit]);
}

} // namespace tarnwick::NumberText
