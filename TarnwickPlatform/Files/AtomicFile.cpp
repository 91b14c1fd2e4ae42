#include <TarnwickPlatform/Files/AtomicFile.h>

#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnwick::AtomicFile {

namespace {

// A file the program makes is the user's alone.
constexpr mode_t privatePermissions = 0600;

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::filesystem::path folderOf(const std::filesystem::path &path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

void syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Who may read and write a file: its permissions and its group.
struct Access
{
    mode_t permissions = privatePermissions;
    std::optional<gid_t> group;
};

// The access of the file a write replaces, so the write keeps it as editors do; a new file is
// private.
Access accessOf(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return { static_cast<mode_t>(status.st_mode & 0777), status.st_gid };
}

// A hidden temporary file in the folder holding the bytes, written and synced; its name, or
// nothing (and no file left) when it could not be written.
std::optional<std::string> writtenTemporary(const std::filesystem::path &folder,
    const std::filesystem::path &path, std::string_view bytes, const Access &access = {})
{
    std::string temporary = folder / ".";
    temporary += path.filename().native();
    temporary += ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The group first, since changing it may clear permission bits. Only a group the user
    // belongs to may be given: when refused, the file keeps the group it was made with.
    if (access.group && ::fchown(fd, static_cast<uid_t>(-1), *access.group) != 0)
        errno = 0;
    ::fchmod(fd, access.permissions);
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return temporary;
    const int failure = written ? errno : writeError;
    ::unlink(temporary.c_str());
    errno = failure;
    return std::nullopt;
}

// Links the source beside the path as "name.<label>-<time>-<n>" under the first name free.
// link() refuses an existing name, so two processes never take the same one and nothing is
// replaced.
std::optional<std::filesystem::path> linkBeside(
    const std::filesystem::path &source, const std::filesystem::path &path, std::string_view label)
{
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                           .count();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto target = path;
        target += joinedText({ ".", label, "-", std::to_string(stamp), "-", std::to_string(attempt) });
        if (::link(source.c_str(), target.c_str()) == 0)
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

LimitedRead unreadable(Failure failure)
{
    return { LimitedRead::Status::unreadable, {}, failure };
}

} // namespace

Failure failureOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Failure::diskFull;
    case EROFS:
        return Failure::readOnly;
    case EACCES:
    case EPERM:
        return Failure::noPermission;
    case EISDIR:
    case ENXIO:
        return Failure::notAFile;
    default:
        return Failure::other;
    }
}

std::optional<std::filesystem::path> writtenFile(const std::filesystem::path &path)
{
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int mostLinks = 40;
    auto file = path;
    for (int followed = 0; followed <= mostLinks; ++followed) {
        struct stat status
        {
        };
        if (::lstat(file.c_str(), &status) != 0)
            return followed == 0 || errno != ENOENT ? std::optional(file) : std::nullopt;
        if (!S_ISLNK(status.st_mode))
            return file;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(file, error);
        if (error)
            return std::nullopt;
        file = target.is_absolute() ? target : folderOf(file) / target;
    }
    return std::nullopt;
}

std::optional<Failure> replace(const std::filesystem::path &linkOrFile, std::string_view bytes)
{
    return replace(linkOrFile, bytes, linkOrFile);
}

std::optional<Failure> replace(const std::filesystem::path &linkOrFile, std::string_view bytes,
    const std::filesystem::path &accessFrom)
{
    const auto written = writtenFile(linkOrFile);
    if (!written)
        return Failure::danglingLink;
    const auto &path = *written;
    const auto folder = folderOf(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto temporary = writtenTemporary(folder, path, bytes, accessOf(accessFrom));
    if (!temporary)
        return failureOf(errno);
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary->c_str());
        return failureOf(renameError);
    }
    syncFolder(folder);
    return std::nullopt;
}

bool write(const std::filesystem::path &path, std::string_view bytes)
{
    return !replace(path, bytes);
}

std::optional<std::string> read(const std::filesystem::path &path)
{
    auto file = read(path, std::numeric_limits<std::size_t>::max());
    if (file.status != LimitedRead::Status::read)
        return std::nullopt;
    return std::move(file.bytes);
}

// Refused by its size before any byte is read; since the size of a pipe or a /proc file says
// nothing, reading also stops as soon as the limit is passed.
namespace {

LimitedRead readOpened(int fd, std::size_t limit, struct stat &status)
{
    LimitedRead result;
    if (::fstat(fd, &status) != 0)
        return unreadable(failureOf(errno));
    if (!S_ISREG(status.st_mode))
        return unreadable(Failure::notAFile);
    if (status.st_size > 0 && static_cast<std::size_t>(status.st_size) > limit) {
        result.status = LimitedRead::Status::tooLarge;
        return result;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return unreadable(failureOf(errno));
        if (count == 0)
            break;
        if (result.bytes.size() + static_cast<std::size_t>(count) > limit) {
            result.bytes.clear();
            result.status = LimitedRead::Status::tooLarge;
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    result.status = LimitedRead::Status::read;
    return result;
}

} // namespace

LimitedRead readOpen(int fd, std::size_t limit)
{
    struct stat status
    {
    };
    return readOpened(fd, limit, status);
}

LimitedRead read(const std::filesystem::path &path, std::size_t limit, struct stat &opened)
{
    opened = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        struct stat link
        {
        };
        const bool dangling = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        return dangling ? unreadable(Failure::danglingLink) : LimitedRead {};
    }
    if (fd < 0)
        return unreadable(failureOf(errno));
    auto result = readOpened(fd, limit, opened);
    ::close(fd);
    return result;
}

LimitedRead read(const std::filesystem::path &path, std::size_t limit)
{
    struct stat opened
    {
    };
    return read(path, limit, opened);
}

std::optional<std::filesystem::path> moveAside(
    const std::filesystem::path &path, std::size_t *olderCopiesRemoved)
{
    struct stat status
    {
    };
    std::optional<std::filesystem::path> kept;
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // Moving the link would leave the file it names behind, and the next write would make a
        // plain file in the link's place.
        const auto file = read(path, std::numeric_limits<std::size_t>::max());
        if (file.status == LimitedRead::Status::read)
            kept = keepCopy(path, "broken", file.bytes);
    } else {
        kept = linkBeside(path, path, "broken");
        if (kept)
            ::unlink(path.c_str());
    }
    if (kept) {
        syncFolder(folderOf(path));
        const auto removed = pruneCopies(path, "broken", keptBrokenCopies);
        if (olderCopiesRemoved)
            *olderCopiesRemoved = removed;
    }
    return kept;
}

std::optional<std::filesystem::path> keepCopy(
    const std::filesystem::path &path, std::string_view label, std::string_view bytes)
{
    const auto folder = folderOf(path);
    const auto temporary = writtenTemporary(folder, path, bytes);
    if (!temporary)
        return std::nullopt;
    const auto kept = linkBeside(*temporary, path, label);
    ::unlink(temporary->c_str());
    if (kept)
        syncFolder(folder);
    return kept;
}

namespace {

// The files in the path's folder whose names start with the prefix and have `tail` characters
// after it (any number when `tail` is 0), with their status.
std::vector<std::pair<std::filesystem::path, struct stat>> filesBeside(
    const std::filesystem::path &path, const std::string &prefix, std::size_t tail)
{
    std::vector<std::pair<std::filesystem::path, struct stat>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folderOf(path), error), end;
         !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().native();
        if (!name.starts_with(prefix) || (tail != 0 && name.size() != prefix.size() + tail))
            continue;
        struct stat status
        {
        };
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            found.emplace_back(entry->path(), status);
    }
    return found;
}

std::int64_t nanosecondsOf(const struct timespec &time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::size_t pruneCopies(const std::filesystem::path &path, std::string_view label, std::size_t kept)
{
    auto copies = filesBeside(path, path.filename().native() + "." + std::string(label) + "-", 0);
    if (copies.size() <= kept)
        return 0;
    std::sort(copies.begin(), copies.end(), [](const auto &left, const auto &right) {
        return std::pair(nanosecondsOf(left.second.st_mtim), left.first)
            > std::pair(nanosecondsOf(right.second.st_mtim), right.first);
    });
    for (auto copy = copies.begin() + static_cast<std::ptrdiff_t>(kept); copy != copies.end();
         ++copy)
        ::unlink(copy->first.c_str());
    syncFolder(folderOf(path));
    return copies.size() - kept;
}

void removeStaleTemporaries(const std::filesystem::path &linkOrFile, double age)
{
    // Writes through a link leave their temporaries beside the file it names.
    const auto path = writtenFile(linkOrFile).value_or(linkOrFile);
    constexpr std::size_t randomPart = std::string_view("XXXXXX").size();
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto oldest = now - static_cast<std::int64_t>(age * 1e9);
    for (const auto &[temporary, status] :
        filesBeside(path, "." + path.filename().native() + ".", randomPart)) {
        if (status.st_uid == ::geteuid() && nanosecondsOf(status.st_mtim) < oldest)
            ::unlink(temporary.c_str());
    }
}

} // namespace tarnwick::AtomicFile
