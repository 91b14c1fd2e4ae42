#pragma once

#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::OutsideFile {

// Reads of files that other programs write or that the user may put anything in, guarded as the
// shared documents are: opened without blocking, so a FIFO or a device in the file's place never
// hangs the reader; only a regular file is read; and a file past `limit` bytes is refused before
// any byte of it is read or parsed.

// The whole file, or nothing when it is missing, not a regular file, unreadable or too large.
std::optional<std::string> read(const std::filesystem::path &path, std::size_t limit);

// The file opened for reading, for a reader that takes it piece by piece; not open (-1) unless it
// is a regular file. The descriptor is left non-blocking, which a regular file ignores.
UniqueDescriptor open(const std::filesystem::path &path);

} // namespace tarnwick::OutsideFile
