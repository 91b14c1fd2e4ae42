#include <TarnwickKit/ScreenTime/MacAppCategory.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An installed app's desktop entry: its "Categories=" line found in the main group, and the
// category type made of that list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    // The entry is read from a file, here one in memory, rewritten for each input.
    static const int entry = memfd_create("entry.desktop", MFD_CLOEXEC);
    static const std::string entryPath = "/proc/self/fd/" + std::to_string(entry);
    if (entry < 0 || ftruncate(entry, 0) != 0
        || pwrite(entry, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    (void)MacAppCategories::fromCategoryType(MacAppCategories::categoryType(entryPath));
    (void)MacAppCategories::categoryTypeOfCategories(
        std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
