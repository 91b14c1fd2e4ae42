/*
 * Makes, reads, writes and hashes 128-bit identifiers. Reading and writing share the hyphen
 * positions and text length below, so uuidString's output is always accepted by fromString.
 * Reading is strict about length and hyphens and yields nothing on any mismatch.
 */
#include <TarnwickKit/Foundation/UUID.h>

#include <TarnwickKit/Foundation/HexDigits.h>

#include <algorithm>
#include <random>

namespace tarnwick {

namespace {

// Indices into the full text, earlier hyphens counted: 13 is eight digits, a hyphen and four
// digits.
constexpr std::array<std::size_t, 4> hyphenPositions { 8, 13, 18, 23 };
constexpr std::size_t textLength = 36;

bool isHyphenPosition(std::size_t index)
{
    return std::find(hyphenPositions.begin(), hyphenPositions.end(), index)
        != hyphenPositions.end();
}

} // namespace

UUID UUID::random()
{
    // One device per thread, so concurrent calls share no generator.
    static thread_local std::random_device device;
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The high half becomes version 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the variant, 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text)
{
    if (text.size() != textLength)
        return std::nullopt;
    Bytes bytes {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexDigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // Even nibbles fill the high half, odd ones the low: "4B" gives 0x40, then 0x4B. The OR
        // relies on bytes starting at zero.
        bytes[nibble / 2]
            = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(textLength);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        // The current length is the index of the next character.
        if (isHyphenPosition(text.size()))
            text += '-';
        text += digits[m_bytes[i] >> 4];
        text += digits[m_bytes[i] & 0x0F];
    }
    return text;
}

} // namespace tarnwick

std::size_t std::hash<tarnwick::UUID>::operator()(const tarnwick::UUID &uuid) const noexcept
{
    std::size_t value = 0;
    for (const auto byte : uuid.bytes())
        value = value * 131 + byte;
    return value;
}
