#include <TarnwickKit/Developer/ContainerSocketScan.h>
#include <TarnwickKit/Developer/EngineContainer.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the container engine's socket answers: the HTTP head, chunked or sized bodies and the
// container list; and a line of the engine's command-line listing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)ContainerSocket::parseResponse(bytes);
    (void)ContainerSocket::isComplete(bytes);
    (void)ContainerSocket::replyBody(bytes);
    (void)ContainerSocket::decodeChunked(bytes);
    (void)ContainerSocket::parseContainers(bytes);
    (void)EngineContainer::fromListLine(bytes);
    (void)ContainerPortMapping::fromPortsText(bytes);
    (void)EngineContainerFailure::fromOutput(bytes);
    return 0;
}
