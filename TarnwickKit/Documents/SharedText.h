#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::SharedText {

// Texts of the shared documents are UTF-8. They compare equal when canonically equivalent
// Unicode, and their lengths count user-perceived characters (extended grapheme clusters).

bool equal(std::string_view a, std::string_view b);
// The same comparison over optional texts, lists of texts and maps of texts.
bool equalTexts(const std::optional<std::string> &a, const std::optional<std::string> &b);
bool equalTexts(const std::vector<std::string> &a, const std::vector<std::string> &b);
bool equalTexts(const std::optional<std::vector<std::string>> &a,
    const std::optional<std::vector<std::string>> &b);
bool equalTexts(
    const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b);

// Trimming and counting are UnicodeText's (IcuCalendar.h); these complete them.

// Without the white space and line breaks at both ends (UnicodeText's rule).
std::string trimmed(std::string_view text);
// Empty once trimmed.
bool isBlank(std::string_view text);
bool containsWhitespace(std::string_view text);

// The first `limit` characters.
std::string prefix(std::string_view text, std::size_t limit);
// The title rule of the documents: trimmed, then cut to its first `limit` characters.
std::string limitedTitle(std::string_view text, std::size_t limit);

// Splits at every separator, leaving out empty pieces.
std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator);

} // namespace tarnwick::SharedText
