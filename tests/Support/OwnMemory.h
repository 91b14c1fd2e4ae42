#pragma once

// This process's resident memory, for the tests and benchmarks that measure what a piece of work
// adds at its peak.

#include <fstream>
#include <optional>
#include <string>

namespace tarnwick::test {

// A size field of /proc/self/status ("VmRSS" now, "VmHWM" the peak) in KiB; nothing without it.
inline std::optional<long> ownMemoryKiB(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return std::nullopt;
}

// Sets the peak mark back to the present size; false where the kernel does not allow it.
inline bool resetPeakMemory()
{
    std::ofstream reset("/proc/self/clear_refs");
    return static_cast<bool>(reset << "5" << std::flush);
}

} // namespace tarnwick::test
