#include <TarnwickPlatform/Files/FileBookmark.h>

#include <TarnwickPlatform/Devices/Volumes.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view magic = "TWBM";
constexpr std::size_t headerSize = magic.size() + 2 * sizeof(std::uint64_t);
// Entries looked at per resolution: the nearer reaches of a home folder, never a whole disk.
constexpr std::size_t searchBudget = 10'000;

void appendUInt64(std::string &bytes, std::uint64_t value)
{
    for (std::size_t shift = 0; shift < 64; shift += 8)
        bytes.push_back(static_cast<char>(value >> shift & 0xff));
}

std::uint64_t readUInt64(std::string_view bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < sizeof value; ++index)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[offset + index])) << (8 * index);
    return value;
}

std::optional<struct stat> statWithoutMounting(
    int folder, const char *path, bool followLinks, int *error = nullptr)
{
    struct stat info
    {
    };
    const int flags = AT_NO_AUTOMOUNT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::fstatat(folder, path, &info, flags) == 0)
        return info;
    if (error)
        *error = errno;
    return std::nullopt;
}

std::optional<struct stat> statWithoutMounting(const fs::path &path, int *error = nullptr)
{
    return statWithoutMounting(AT_FDCWD, path.c_str(), true, error);
}

fs::path trimmed(const fs::path &path)
{
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool isWithin(const fs::path &path, const fs::path &folder)
{
    const auto normal = trimmed(path);
    const auto base = trimmed(folder);
    return std::mismatch(base.begin(), base.end(), normal.begin(), normal.end()).first
        == base.end();
}

bool isStrictlyWithin(const fs::path &path, const fs::path &folder)
{
    return isWithin(path, folder) && trimmed(path) != trimmed(folder);
}

// Looks for one file by its device and inode, breadth first, spending one budget over all the
// folders it is asked about; it never follows links nor enters another device.
class InodeSearch
{
public:
    InodeSearch(std::uint64_t device, std::uint64_t inode)
        : m_device(device)
        , m_inode(inode)
    {
    }

    bool isExhausted() const { return m_budget == 0; }

    // The folder and its sub-folders, leaving out the sub-folder `skip` (searched before).
    std::optional<fs::path> under(const fs::path &folder, const fs::path &skip = {})
    {
        std::deque<fs::path> pending { folder };
        while (!pending.empty() && !isExhausted()) {
            const fs::path current = std::move(pending.front());
            pending.pop_front();
            if (auto found = inFolder(current, skip, pending))
                return found;
        }
        return std::nullopt;
    }

private:
    std::optional<fs::path> inFolder(
        const fs::path &folder, const fs::path &skip, std::deque<fs::path> &pending)
    {
        DIR *directory = ::opendir(folder.c_str());
        if (!directory)
            return std::nullopt;
        std::optional<fs::path> found;
        while (!found && !isExhausted()) {
            const dirent *entry = ::readdir(directory);
            if (!entry)
                break;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            --m_budget;
            const auto info = statWithoutMounting(::dirfd(directory), entry->d_name, false);
            if (!info || info->st_dev != m_device)
                continue;
            if (info->st_ino == m_inode)
                found = folder / name;
            else if (S_ISDIR(info->st_mode) && folder / name != skip)
                pending.push_back(folder / name);
        }
        ::closedir(directory);
        return found;
    }

    std::uint64_t m_device;
    std::uint64_t m_inode;
    std::size_t m_budget = searchBudget;
};

std::optional<fs::path> findByIdentity(const FileBookmark &bookmark, const FilePlaces &places)
{
    InodeSearch search(bookmark.device, bookmark.inode);
    const fs::path lastFolder = bookmark.path.parent_path();
    if (auto found = search.under(lastFolder))
        return found;
    for (const auto &trash : places.trashFoldersFor(bookmark.path)) {
        if (auto found = search.under(trash))
            return found;
    }
    // A file kept in the home folder is looked for no higher up than the home folder.
    std::error_code error;
    const auto home = fs::weakly_canonical(XdgPaths::home(), error);
    const auto top = isWithin(lastFolder, home) ? trimmed(home) : fs::path("/");
    fs::path searched = lastFolder;
    for (fs::path above = lastFolder.parent_path();
         above != searched && isWithin(above, top) && !search.isExhausted();
         searched = above, above = above.parent_path()) {
        const auto info = statWithoutMounting(above);
        if (!info)
            continue;
        if (info->st_dev != bookmark.device)
            break;
        if (auto found = search.under(above, searched))
            return found;
    }
    return std::nullopt;
}

} // namespace

FileError FileError::fromErrno(int error)
{
    const auto posix = std::make_shared<const FileError>(FileError { Domain::posix, error, {} });
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return { Domain::file, readNoSuchFile, posix };
    case EACCES:
    case EPERM:
        return { Domain::file, readNoPermission, posix };
    default:
        return { Domain::file, readUnknown, posix };
    }
}

FilePlaces FilePlaces::system()
{
    return { { "/media", "/run/media", "/mnt" }, "/proc/self/mountinfo",
        XdgPaths::dataHome() / "Trash" };
}

bool FilePlaces::isOnMissingVolume(const fs::path &path) const
{
    const auto root = std::find_if(volumeRoots.begin(), volumeRoots.end(),
        [&](const fs::path &folder) { return isStrictlyWithin(path, folder); });
    if (root == volumeRoots.end())
        return false;
    // Without a mount table nothing can be said, and a file is not kept waiting on a guess.
    const auto mounts = Volumes::mounted(mountInfo);
    if (!mounts)
        return false;
    return std::none_of(mounts->begin(), mounts->end(), [&](const MountedVolume &mount) {
        return isStrictlyWithin(mount.mountPoint, *root) && isWithin(path, mount.mountPoint);
    });
}

bool FilePlaces::isInHomeTrash(const fs::path &path) const
{
    return isWithin(path, homeTrash);
}

std::vector<fs::path> FilePlaces::trashFoldersFor(const fs::path &path) const
{
    std::vector<fs::path> folders { homeTrash / "files" };
    const auto mounts = Volumes::mounted(mountInfo);
    if (!mounts)
        return folders;
    const MountedVolume *top = nullptr;
    for (const auto &mount : *mounts) {
        const bool deeper = !top
            || trimmed(mount.mountPoint).string().size() > trimmed(top->mountPoint).string().size();
        if (isWithin(path, mount.mountPoint) && deeper)
            top = &mount;
    }
    if (!top)
        return folders;
    const auto uid = std::to_string(::getuid());
    folders.push_back(fs::path(top->mountPoint) / (".Trash-" + uid) / "files");
    folders.push_back(fs::path(top->mountPoint) / ".Trash" / uid / "files");
    return folders;
}

std::optional<FileBookmark> FileBookmark::make(const fs::path &path)
{
    if (path.empty() || !statWithoutMounting(path))
        return std::nullopt;
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    const auto info = statWithoutMounting(real);
    if (!info)
        return std::nullopt;
    return FileBookmark { static_cast<std::uint64_t>(info->st_dev),
        static_cast<std::uint64_t>(info->st_ino), real };
}

std::optional<FileBookmark> FileBookmark::decode(std::string_view bytes)
{
    if (bytes.size() <= headerSize || !bytes.starts_with(magic))
        return std::nullopt;
    const fs::path path(std::string(bytes.substr(headerSize)));
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos)
        return std::nullopt;
    return FileBookmark { readUInt64(bytes, magic.size()),
        readUInt64(bytes, magic.size() + sizeof(std::uint64_t)), path };
}

std::string FileBookmark::encoded() const
{
    std::string bytes(magic);
    appendUInt64(bytes, device);
    appendUInt64(bytes, inode);
    return bytes + path.native();
}

std::variant<FileBookmark::Resolution, FileError> FileBookmark::resolve(
    const FilePlaces &places) const
{
    int error = 0;
    const auto atPath = statWithoutMounting(path, &error);
    if (atPath && atPath->st_dev == device && atPath->st_ino == inode)
        return Resolution { path, false };
    if (auto moved = findByIdentity(*this, places))
        return Resolution { *moved, true };
    // Saved by replacing: another inode now stands at the path the file had.
    if (atPath)
        return Resolution { path, true };
    return FileError::fromErrno(error);
}

std::optional<FileError> FileBookmark::checkReachable(const fs::path &path)
{
    int error = 0;
    if (statWithoutMounting(path, &error))
        return std::nullopt;
    return FileError::fromErrno(error);
}

} // namespace tarnwick
