#pragma once

#include <cstddef>
#include <filesystem>

namespace tarnwick {

// Gives back what start-up touched and the program at rest does not use: the heap freed since,
// and the pages of code and read-only data mapped from files that no other process maps (the
// kernel skips shared pages and anything written). Pages the program uses again come back from
// the file on their first touch. Returns the resident kilobytes it asked the kernel to reclaim.
namespace MemoryAtRest {

std::size_t release(const std::filesystem::path &maps = "/proc/self/maps");

} // namespace MemoryAtRest

} // namespace tarnwick
