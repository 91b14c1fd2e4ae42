#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickKit/Photos/PhotoHeaders.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace {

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
    (void)tarnwick::readPhotoHeader(bytes);
    (void)tarnwick::PhotoFolder::pixelSize(bytes);
    const auto file = photoFileOf(bytes);
    if (!file.empty())
        (void)tarnwick::PhotoFolder::thumbnail(file, 48);
    return 0;
}
