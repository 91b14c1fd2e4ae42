#include <TarnwickKit/NowPlaying/Artwork.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Artwork bytes a player or the bridge hands over, decoded at the shown size and in full.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)tarnwick::decodeArtwork(bytes, 256);
    (void)tarnwick::decodeArtwork(bytes);
    return 0;
}
