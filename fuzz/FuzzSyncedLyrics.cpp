#include <TarnwickKit/NowPlaying/SyncedLyrics.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The lyrics server's synced-lyrics text, and a player's title and artist cleaned for a
// second lookup.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick::TarnwickLyrics;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)Parser::lines(text);
    (void)Parser::time(text);
    const auto split = text.size() / 2;
    (void)Track(text.substr(0, split), text.substr(split), 180.0).cleaned();
    (void)Track(text, std::nullopt, std::nullopt).cleaned();
    return 0;
}
