/*
 * Trims the heap, then walks the process's memory map and asks the kernel to page out the file
 * mappings that are not writable. A line that cannot be parsed yields a mapping with `fromFile`
 * false, which the walk skips.
 */
#include <TarnwickPlatform/Program/MemoryAtRest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <malloc.h>
#include <sys/mman.h>

namespace tarnwick::MemoryAtRest {

namespace {

// A line of /proc/self/maps: "start-end perms offset dev inode path".
struct MappedFile
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readOnly = false;
    bool fromFile = false;
};

MappedFile parseMapping(const std::string &line)
{
    MappedFile mapping;
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    std::string offset;
    std::string device;
    std::string inode;
    std::string path;
    // A path with spaces is cut at the first one, which is enough for the leading slash tested
    // below. Anonymous memory has no path, and "[heap]" has no slash.
    fields >> range >> permissions >> offset >> device >> inode >> path;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || permissions.size() < 4)
        return mapping;
    const char *text = range.data();
    // The bounds are hexadecimal: "1000-3000" gives 4096 and 12288, which release() counts as 8
    // kilobytes.
    const auto [startEnd, startError] = std::from_chars(text, text + dash, mapping.start, 16);
    const auto [endEnd, endError] = std::from_chars(text + dash + 1, text + range.size(), mapping.end, 16);
    if (startError != std::errc() || endError != std::errc())
        return {};
    mapping.readOnly = permissions[1] != 'w';
    mapping.fromFile = path.starts_with('/') && inode != "0";
    return mapping;
}

} // namespace

std::size_t release(const std::filesystem::path &maps)
{
    // What the heap gives back is not part of the returned sum. If `maps` cannot be opened, the
    // loop does not run and the sum is 0.
    malloc_trim(0);
    std::ifstream lines(maps);
    std::size_t asked = 0;
    for (std::string line; std::getline(lines, line);) {
        const MappedFile mapping = parseMapping(line);
        if (!mapping.fromFile || !mapping.readOnly || mapping.end <= mapping.start)
            continue;
        // MADV_PAGEOUT never drops data: a page written since it was mapped, or mapped by
        // another process too, stays.
        if (::madvise(reinterpret_cast<void *>(mapping.start), mapping.end - mapping.start, MADV_PAGEOUT) == 0)
            asked += (mapping.end - mapping.start) / 1024;
    }
    return asked;
}

} // namespace tarnwick::MemoryAtRest
