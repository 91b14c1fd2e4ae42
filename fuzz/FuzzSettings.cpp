#include <TarnwickBarCore/Settings/BarSettings.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The settings document as stored on disk, which anything may have written.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    (void)tarnwick::BarSettings::decode(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
