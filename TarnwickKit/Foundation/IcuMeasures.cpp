/*
 * Turns ICU measures into text for a locale; any ICU failure along the way shows up as an empty
 * string.
 */
#include <TarnwickKit/Foundation/IcuMeasures.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

namespace tarnwick::IcuMeasures {

icu::Locale locale(std::string_view identifier)
{
    // ICU wants a zero-terminated name, which a string_view does not promise; the temporary copy
    // lives until the constructor has returned.
    return icu::Locale(identifier.empty() ? Locales::current().c_str() : std::string(identifier).c_str());
}

std::string formatted(const std::vector<icu::Measure> &measures, UMeasureFormatWidth width,
    std::string_view identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat format(locale(identifier), width, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(
        measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    std::string result;
    if (U_SUCCESS(status))
        text.toUTF8String(result);
    return result;
}

} // namespace tarnwick::IcuMeasures
