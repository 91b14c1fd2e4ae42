/*
 * Trims and shortens text by counting grapheme clusters instead of bytes.
 */
#include <TarnwickBarCore/BarFamilyState.h>
#include <TarnwickKit/IcuCalendar.h>

#include <algorithm>

namespace tarnwick {

std::string shortenedText(std::string_view text, std::int64_t limit)
{
    const std::string trimmed = UnicodeText::trimmingWhitespaceAndNewlines(text);
    const auto characters = UnicodeText::characters(trimmed);
    if (static_cast<std::int64_t>(characters.size()) <= limit)
        return trimmed;
    // One place goes to the ellipsis: "abcdefg" with limit 5 keeps four and gives "abcd…". The
    // floor of one means limit 1 gives "a…".
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit - 1, 1));
    std::string head;
    for (std::size_t index = 0; index < kept; ++index)
        head += characters[index];
    return UnicodeText::trimmingWhitespace(head) + "\u2026";
}

} // namespace tarnwick
