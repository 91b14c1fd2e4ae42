/*
 * Derives a UUID from the SHA-256 digest of the content, so equal content gives an equal id.
 */
#include <TarnwickKit/Foundation/ContentUUID.h>

#include <TarnwickPlatform/Support/Sha256.h>

#include <algorithm>

namespace tarnwick::ContentUUID {

UUID of(std::string_view content)
{
    const auto digest = Sha256::of(content);
    UUID::Bytes bytes;
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    // Sets version 5, keeping the low nibble: 0xAB becomes 0x5B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

} // namespace tarnwick::ContentUUID
