#include <TarnwickPlatform/Files/AtomicFile.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::AtomicFile {

namespace {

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

// Refused by its size before any byte is read; since the size of a pipe or a /proc file says
// nothing, reading also stops as soon as the limit is passed.
LimitedRead readOpen(int fd, std::size_t limit)
{
    LimitedRead result;
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && status.st_size > 0
        && static_cast<std::size_t>(status.st_size) > limit) {
        result.status = LimitedRead::Status::tooLarge;
        return result;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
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

std::filesystem::path besideName(
    const std::filesystem::path &path, std::string_view label, std::int64_t stamp, int attempt)
{
    auto target = path;
    target
        += "." + std::string(label) + "-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    return target;
}

std::int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr int namesTried = 1000;

void syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool write(const std::filesystem::path &path, std::string_view bytes)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    std::string temporary = folder / ".";
    temporary += path.filename().native();
    temporary += ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

std::optional<std::string> read(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

LimitedRead read(const std::filesystem::path &path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    auto result = readOpen(fd, limit);
    ::close(fd);
    return result;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path &path)
{
    const auto stamp = secondsNow();
    for (int attempt = 0; attempt < namesTried; ++attempt) {
        const auto target = besideName(path, "broken", stamp, attempt);
        // link() refuses an existing name, so two processes never take the same one.
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            syncFolder(path.parent_path());
            return target;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> keepCopy(
    const std::filesystem::path &path, std::string_view label, std::string_view bytes)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = folder / ".";
    temporary += path.filename().native();
    temporary += ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::fchmod(fd, 0600);
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    std::optional<std::filesystem::path> kept;
    const auto stamp = secondsNow();
    for (int attempt = 0; written && closed && attempt < namesTried; ++attempt) {
        const auto target = besideName(path, label, stamp, attempt);
        // link() refuses an existing name, so a copy never replaces another.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            kept = target;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    ::unlink(temporary.c_str());
    if (kept)
        syncFolder(folder);
    return kept;
}

} // namespace tarnwick::AtomicFile
