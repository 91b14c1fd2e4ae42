/*
 * Computes SHA-256 through GLib's GChecksum; both public functions hash with the same helper and
 * differ only in reading the result as raw bytes or as text.
 */
#include <TarnwickPlatform/Support/Sha256.h>

#include <glib.h>

#include <memory>

namespace tarnwick::Sha256 {

namespace {

std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksumOf(std::string_view bytes)
{
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
    // Fed in pieces: GLib takes a signed length.
    constexpr std::size_t piece = 1 << 30;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        const auto part = bytes.substr(offset, piece);
        g_checksum_update(checksum.get(), reinterpret_cast<const guchar *>(part.data()),
            static_cast<gssize>(part.size()));
    }
    return checksum;
}

} // namespace

Digest of(std::string_view bytes)
{
    Digest digest {};
    gsize length = digest.size();
    // `length` goes in as the room in `digest` and comes back as the bytes written, 32 for
    // SHA-256.
    g_checksum_get_digest(checksumOf(bytes).get(), digest.data(), &length);
    return digest;
}

std::string hexOf(std::string_view bytes)
{
    // The checksum owns this text and lives until the statement ends, so the returned string
    // copies it in time.
    return g_checksum_get_string(checksumOf(bytes).get());
}

} // namespace tarnwick::Sha256
