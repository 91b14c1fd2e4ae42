#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Program/CommandLine.h>

namespace tarnwick::CommandLine {

std::vector<std::string> arguments()
{
    // The kernel keeps the command line as arguments each ended by a zero byte.
    const auto bytes = AtomicFile::read("/proc/self/cmdline");
    std::vector<std::string> result;
    if (!bytes)
        return result;
    std::size_t start = 0;
    while (start < bytes->size()) {
        const std::size_t end = bytes->find('\0', start);
        const std::size_t stop = end == std::string::npos ? bytes->size() : end;
        result.emplace_back(bytes->substr(start, stop - start));
        start = stop + 1;
    }
    return result;
}

} // namespace tarnwick::CommandLine
