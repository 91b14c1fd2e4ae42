#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

// A failed file operation: a code of this layer, with the system's errno beneath it as the
// underlying error, so callers can test the whole chain as they would a platform error.
struct FileError
{
    enum class Domain { file, posix };

    // The file-domain codes this layer reports (the platform's own numbers).
    static constexpr int readUnknown = 256;
    static constexpr int readNoPermission = 257;
    static constexpr int readCorruptFile = 259;
    static constexpr int readNoSuchFile = 260;
    static constexpr int writeNoPermission = 513;

    Domain domain = Domain::file;
    int code = 0;
    std::shared_ptr<const FileError> underlying;

    // The file-domain error for an errno, with that errno as its underlying POSIX error.
    static FileError fromErrno(int error);
};

// Where files go that are not where they were: the XDG trash, the trash folders at the top of
// other volumes, and the folders under which removable volumes are mounted. Tests point each
// of these at folders of their own.
struct FilePlaces
{
    // Folders whose sub-folders are mount points of removable volumes.
    std::vector<std::filesystem::path> volumeRoots;
    std::filesystem::path mountInfo;
    // $XDG_DATA_HOME/Trash.
    std::filesystem::path homeTrash;

    static FilePlaces system();

    // True when the path lies under a volume root and no mount in the mount table holds it:
    // its volume is not mounted.
    bool isOnMissingVolume(const std::filesystem::path &path) const;
    bool isInHomeTrash(const std::filesystem::path &path) const;
    // The "files" folders of the home trash and of the trash at the top of the path's volume.
    std::vector<std::filesystem::path> trashFoldersFor(const std::filesystem::path &path) const;
};

// Linux has no bookmark data, so a file is remembered by its device and inode and the path it
// last had. Resolving tries that path, then looks for the inode under the last folder, in the
// trash, and under the folders above (up to the home folder for a file inside it), on the same
// device only and within a bounded number of entries; never mounting anything (automount points
// are not triggered).
struct FileBookmark
{
    struct Resolution
    {
        std::filesystem::path path;
        // The file is no longer what the bookmark names (moved, or replaced at its path).
        bool isStale = false;
    };

    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::filesystem::path path;

    // Of an existing file, its links followed; nothing when it cannot be looked at.
    static std::optional<FileBookmark> make(const std::filesystem::path &path);
    // Nothing for bytes that are not a bookmark of this form.
    static std::optional<FileBookmark> decode(std::string_view bytes);
    std::string encoded() const;

    std::variant<Resolution, FileError> resolve(const FilePlaces &places) const;

    // Nothing when the file can be reached; else why not.
    static std::optional<FileError> checkReachable(const std::filesystem::path &path);

    friend bool operator==(const FileBookmark &, const FileBookmark &) = default;
};

} // namespace tarnwick
