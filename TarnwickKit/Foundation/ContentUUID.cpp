#include <TarnwickKit/Foundation/ContentUUID.h>

#include <openssl/evp.h>

#include <algorithm>

namespace tarnwick::ContentUUID {

UUID of(std::string_view content)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
    UUID::Bytes bytes;
    std::copy_n(digest, bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

} // namespace tarnwick::ContentUUID
