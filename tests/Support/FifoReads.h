#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace tarnwick::test {

// Makes a FIFO at the path (its folder made first); false when it could not.
bool makeFifo(const std::filesystem::path &path);

// Whether `read` returns within the limit while a FIFO with no writer sits where it reads. A read
// that blocks on the FIFO forever is released when the limit has passed (the FIFO opened for
// writing and closed, so the reader sees its end), so the test fails instead of hanging.
bool returnsWithFifo(const std::filesystem::path &fifo, const std::function<void()> &read,
    std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace tarnwick::test
