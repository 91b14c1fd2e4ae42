#pragma once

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

// Moves a damaged file aside under a name no earlier move took ("name.broken-<time>-<n>"), so
// the next write does not destroy it. Gives the new path, or nothing when the move failed.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path &path);

} // namespace tarnwick::AtomicFile
