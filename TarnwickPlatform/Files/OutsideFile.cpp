/*
 * Gives bounded access to files whose contents the program does not control, either whole through
 * AtomicFile or as a descriptor.
 */
#include <TarnwickPlatform/Files/OutsideFile.h>

#include <TarnwickPlatform/Files/AtomicFile.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick::OutsideFile {

std::optional<std::string> read(const std::filesystem::path &path, std::size_t limit)
{
    auto file = AtomicFile::read(path, limit);
    if (file.status != AtomicFile::LimitedRead::Status::read)
        return std::nullopt;
    return std::move(file.bytes);
}

UniqueDescriptor open(const std::filesystem::path &path)
{
    UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status
    {
    };
    // The type is checked on the open descriptor, not on the path, so the file tested is the very
    // file returned.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return UniqueDescriptor();
    return file;
}

} // namespace tarnwick::OutsideFile
