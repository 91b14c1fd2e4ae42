#pragma once

#include <unicode/measfmt.h>
#include <unicode/measure.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::IcuMeasures {

// The ICU locale of an identifier; the empty identifier is the user's current locale.
icu::Locale locale(std::string_view identifier);

// The measures as one text ("1 hr, 5 min"); the empty text when ICU cannot format them.
std::string formatted(const std::vector<icu::Measure> &measures, UMeasureFormatWidth width,
    std::string_view locale);

} // namespace tarnwick::IcuMeasures
