/*
 * Writes bytes outside a kept set as percent escapes and turns such escapes back into bytes. Both
 * directions work byte by byte, so a multi-byte UTF-8 letter becomes several escapes. Decoding
 * never fails: a malformed escape passes through unchanged.
 */
#include <TarnwickKit/Foundation/PercentEncoding.h>

#include <TarnwickKit/Foundation/HexDigits.h>

namespace tarnwick {

namespace {

bool percentEncodingKeeps(unsigned char byte, std::string_view safeMarks)
{
    // A zero byte is escaped even when safeMarks contains one.
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
        || (byte != 0 && safeMarks.find(static_cast<char>(byte)) != std::string_view::npos);
}

} // namespace

std::string PercentEncoding::encoded(std::string_view text, std::string_view safeMarks)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (percentEncodingKeeps(byte, safeMarks)) {
            result += character;
            continue;
        }
        result += '%';
        result += digits[byte >> 4];
        result += digits[byte & 0x0F];
    }
    return result;
}

std::string PercentEncoding::decoded(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist, so a text ending in "%4" keeps those two characters.
        const bool escaped = text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0
            && hexDigitValue(text[i + 2]) >= 0;
        if (escaped) {
            result += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            // Steps past the digits without rereading the result: "%2541" becomes "%41", not "A".
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace tarnwick
