#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::AtomicFile {

// Replaces the file's content as one step: a temporary file in the same folder is written and
// synced, renamed over the file, and the folder synced. On failure the old file stays as it was
// and the temporary file is removed. Creates the folder when missing.
bool write(const std::filesystem::path &path, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read(const std::filesystem::path &path);

// A read that refuses a file larger than a limit before reading it, so that no file can make
// the reader hold more than the limit.
struct LimitedRead
{
    enum class Status { read, missing, tooLarge };
    Status status = Status::missing;
    std::string bytes;
};
LimitedRead read(const std::filesystem::path &path, std::size_t limit);
// The same read from a file already open; the descriptor stays open. `missing` when it failed.
LimitedRead readOpen(int fd, std::size_t limit);

// Moves a damaged file aside under a name no earlier move took ("name.broken-<time>-<n>"), so
// the next write does not destroy it. Gives the new path, or nothing when the move failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path &path);

// Writes the bytes beside the file under a name no earlier copy took ("name.<label>-<time>-<n>"),
// leaving the file itself alone. Gives the copy's path, or nothing when it could not be written.
std::optional<std::filesystem::path> keepCopy(
    const std::filesystem::path &path, std::string_view label, std::string_view bytes);

} // namespace tarnwick::AtomicFile
