#include <TarnwickKit/NowPlaying/NowPlayingStream.h>
#include <TarnwickMediaBridge/BridgeProtocol.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Both ends of the bridge's line protocol: the bridge cutting and reading its command input,
// and the kit cutting the bridge's output into lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    BridgeProtocol::CommandPieces pieces;
    const auto split = bytes.size() / 2;
    for (const auto part : { bytes.substr(0, split), bytes.substr(split) }) {
        for (const auto &piece : pieces.append(part))
            (void)BridgeProtocol::parseCommandLine(piece);
    }
    if (const auto last = pieces.finish())
        (void)BridgeProtocol::parseCommandLine(*last);
    (void)BridgeProtocol::readInteger(bytes);
    (void)BridgeProtocol::readDecimal(bytes);
    LineReader lines;
    (void)lines.append(bytes.substr(0, split));
    (void)lines.append(bytes.substr(split));
    return 0;
}
