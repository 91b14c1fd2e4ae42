#include <TarnwickKit/Foundation/PercentEncoding.h>

namespace tarnwick {

namespace {

bool percentEncodingKeeps(unsigned char byte, std::string_view safeMarks)
{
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

} // namespace tarnwick
