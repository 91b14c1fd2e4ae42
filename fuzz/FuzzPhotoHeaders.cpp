#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickKit/Photos/PhotoHeaders.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Pictures past this stay out of the decode here: the decoders take up to the limits, but a
// garbled picture of millions of pixels costs a second under the sanitizers and would leave the
// fuzzer little time for the headers and fronts it is here for.
constexpr std::int64_t largestFuzzedPicture = 1 << 20;

// The bytes as a file of its own, so that each decoder reads them as it reads a photo.
std::string photoFileOf(std::string_view bytes)
{
    static const int descriptor = ::memfd_create("photo", 0);
    if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0
        || ::pwrite(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return {};
    return "/proc/self/fd/" + std::to_string(descriptor);
}

} // namespace

// Photo file bytes from a folder the user picked: the header walkers, then the thumbnail as the
// slideshow asks for it, through each format's decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto header = tarnwick::readPhotoHeader(bytes);
    (void)tarnwick::PhotoFolder::pixelSize(bytes);
    if (header && header->size
        && static_cast<double>(header->size->width) * static_cast<double>(header->size->height)
            > largestFuzzedPicture)
        return 0;
    const auto file = photoFileOf(bytes);
    if (!file.empty())
        (void)tarnwick::PhotoFolder::thumbnail(file, 48);
    return 0;
}
