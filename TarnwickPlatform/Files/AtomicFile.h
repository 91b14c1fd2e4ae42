#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tarnwick::AtomicFile {

// Why a file could not be read or written, as far as the user can act on it.
enum class Failure {
    diskFull, // no space or quota left, or the file-size limit reached
    readOnly, // a read-only file system
    noPermission, // the file's or the folder's permissions forbid it
    notAFile, // a folder, a FIFO, a device or anything else that is not a regular file
    danglingLink, // a symbolic link to nothing
    tooLarge, // a file larger than its reader takes
    lockHeld, // another program holds the file's lock
    other, // an input/output error or anything else
};
Failure failureOf(int error);

// Replaces the file's content as one step: a temporary file in the same folder is written and
// synced, renamed over the file, and the folder synced. On failure the old file stays as it was
// and the temporary file is removed. Creates the folder when missing. Nothing when written.
// A symbolic link is written through: the temporary is made beside the file it names and renamed
// over that, so the link stays; a link to nothing is refused (danglingLink). The file keeps its
// permissions and, where the user may give it, its group; a new file is made 0600.
std::optional<Failure> replace(const std::filesystem::path &path, std::string_view bytes);
// replace(), the file written taking the permissions and group of `accessFrom` (0600 when that
// names no file).
std::optional<Failure> replace(const std::filesystem::path &path, std::string_view bytes,
    const std::filesystem::path &accessFrom);
// replace(), true when written.
bool write(const std::filesystem::path &path, std::string_view bytes);

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read(const std::filesystem::path &path);

// A read that refuses a file larger than a limit before reading it, so that no file can make
// the reader hold more than the limit. Only a path that names nothing is `missing`: a file the
// program may not open, or one that is not a regular file, is `unreadable`, and must never be
// taken for an empty one and written over. The file is opened without blocking, so a FIFO or a
// device in its place cannot hang the reader. A symbolic link to nothing is `unreadable`
// (danglingLink), never `missing`.
struct LimitedRead
{
    enum class Status { read, missing, unreadable, tooLarge };
    Status status = Status::missing;
    std::string bytes;
    // Why an `unreadable` file could not be read.
    Failure failure = Failure::other;
};
LimitedRead read(const std::filesystem::path &path, std::size_t limit);
// The same, also giving the status of the file opened, so a later step can tell whether the path
// still names the file read.
LimitedRead read(const std::filesystem::path &path, std::size_t limit, struct stat &opened);
// The same read from a file already open, which must be a regular file (else `unreadable`); the
// descriptor stays open.
LimitedRead readOpen(int fd, std::size_t limit);

// The file a write to the path replaces: the path itself, or the end of its symbolic links;
// nothing when a link leads to nothing or loops.
std::optional<std::filesystem::path> writtenFile(const std::filesystem::path &path);

// How many copies of a damaged file stay beside it.
inline constexpr std::size_t keptBrokenCopies = 3;
// Moves a damaged file aside under a name no earlier move took ("name.broken-<time>-<n>"), so
// the next write does not destroy it; only the newest keptBrokenCopies such copies stay. Through
// a symbolic link the file it names is copied beside the link, and the link and its file stay
// for the next write to replace. Gives the copy's path, or nothing when it could not be kept;
// and, when asked, how many older copies went.
std::optional<std::filesystem::path> moveAside(
    const std::filesystem::path &path, std::size_t *olderCopiesRemoved = nullptr);

// Writes the bytes beside the file under a name no earlier copy took ("name.<label>-<time>-<n>"),
// leaving the file itself alone. Gives the copy's path, or nothing when it could not be written.
std::optional<std::filesystem::path> keepCopy(
    const std::filesystem::path &path, std::string_view label, std::string_view bytes);
// Removes all but the `kept` newest copies that keepCopy() made of the file under the label;
// gives how many went.
std::size_t pruneCopies(const std::filesystem::path &path, std::string_view label, std::size_t kept);

// Removes the temporary files that replace() and keepCopy() leave behind when the program is
// killed mid-write (".name.XXXXXX" beside the file): only this user's, and only those older than
// `age` seconds, so a write under way in another process is never disturbed.
void removeStaleTemporaries(const std::filesystem::path &path, double age);

} // namespace tarnwick::AtomicFile
