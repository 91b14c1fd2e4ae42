/*
 * Turns bytes into padded base64 text and back, three bytes to four characters at a time. Both
 * directions pack a group into the low 24 bits of an integer, first byte highest, and cut it up
 * again by shifts. The decode table is built from the encoder's alphabet at compile time, so the
 * two cannot drift apart.
 */
#include <TarnwickPlatform/Support/Base64.h>

#include <array>
#include <cstdint>

namespace tarnwick::Base64 {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table {};
    // -1 marks a character outside the alphabet. '=' is one of them, so padding in a wrong place
    // fails the lookup.
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

} // namespace

std::string encode(std::string_view bytes)
{
    std::string text;
    // Rounded up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16
            | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left gives two characters and "==", two give three and "=". "M" (77) becomes 77 >>
    // 2 = 19, 'T', then its low two bits shifted up, 16, 'Q': "TQ==".
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::string> decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=' && last && j >= 2) {
                ++padding;
                // Shifts in zeros for the absent character, so the earlier ones still end up in
                // their usual bits.
                group <<= 6;
                continue;
            }
            const std::int8_t value = decodeTable[static_cast<unsigned char>(c)];
            // The padding test refuses a character that follows '=', as in "TQ=A".
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = group << 6 | std::uint32_t(value);
        }
        bytes += char(group >> 16 & 0xFF);
        if (padding < 2)
            bytes += char(group >> 8 & 0xFF);
        if (padding < 1)
            bytes += char(group & 0xFF);
    }
    return bytes;
}

} // namespace tarnwick::Base64
