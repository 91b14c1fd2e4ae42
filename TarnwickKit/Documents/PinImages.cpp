/*
 * Stores the images of image pins as files in the shared folder and deletes them again. A pin
 * holds no path: imageURL derives it from the id and image type, so removeImages finds a file by
 * the rule that named it. sweepImages goes the other way, from file name back to id, to find
 * leftovers.
 */
#include <TarnwickKit/Documents/ClipboardPins.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/FolderEntries.h>

#include <set>
#include <sys/stat.h>

namespace tarnwick {

namespace {

constexpr double nanosecondsPerSecond = 1e9;

// lstat looks at a symbolic link itself, not its target. A failed lookup gives distantPast, which
// sweepImages sees as very old.
Date modificationDate(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        return SharedJSON::distantPast;
    return Date { static_cast<double>(status.st_mtim.tv_sec)
        + static_cast<double>(status.st_mtim.tv_nsec) / nanosecondsPerSecond };
}

} // namespace

// Each call asks for the folders to be created, so even working out a path through imageURL
// touches the disk.
std::filesystem::path ClipboardPins::imagesFolder()
{
    const auto folder = SharedDocuments::folderURL() / "Pinned Images";
    SharedDocuments::createPrivateFolders(folder);
    return folder;
}

std::filesystem::path ClipboardPins::imageURL(const UUID &id, std::string_view type)
{
    return imagesFolder() / (id.uuidString() + "." + std::string(imageExtension(type)));
}

std::optional<std::filesystem::path> ClipboardPins::imageURL(const PinRecord &pin)
{
    if (pin.kind != PinRecord::kindText(PinRecord::Kind::image))
        return std::nullopt;
    return imageURL(pin.id, pin.imageType.value_or(std::string(pngType)));
}

// Changing a mapping would make removeImages miss files already saved under the old extension.
std::string_view ClipboardPins::imageExtension(std::string_view type)
{
    if (type == "public.png" || type == "Apple PNG pasteboard type")
        return "png";
    if (type == "public.tiff" || type == "NeXT TIFF v4.0 pasteboard type")
        return "tiff";
    if (type == "public.jpeg")
        return "jpg";
    if (type == "public.heic")
        return "heic";
    return "data";
}

// False can also mean that the bytes were written but the file's mode could not be set; the file
// then stays.
bool ClipboardPins::saveImage(std::string_view bytes, const std::filesystem::path &location)
{
    const auto folder = location.parent_path();
    SharedDocuments::createPrivateFolders(folder);
    ::chmod(folder.c_str(), 0700);
    if (!AtomicFile::write(location, bytes))
        return false;
    return ::chmod(location.c_str(), 0600) == 0;
}

void ClipboardPins::removeImages(const std::vector<PinRecord> &pins)
{
    std::vector<std::filesystem::path> files;
    for (const auto &pin : pins) {
        if (auto file = imageURL(pin))
            files.push_back(std::move(*file));
    }
    // Errors are ignored, so one file that cannot be removed does not stop the rest.
    for (const auto &file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void ClipboardPins::sweepImages(const std::vector<PinRecord> &keeping, double olderThan, Date now)
{
    std::set<UUID> kept;
    for (const auto &pin : keeping) {
        if (pin.kind == PinRecord::kindText(PinRecord::Kind::image))
            kept.insert(pin.id);
    }
    FolderEntries entries(imagesFolder());
    if (entries.failed())
        return;
    for (const auto &entry : entries) {
        // The extension plays no part in the match, and a file whose name is no UUID is left
        // alone.
        const auto id = UUID::fromString(entry.path().stem().string());
        if (!id || kept.contains(*id))
            continue;
        // The age spares an image whose pin is not in `keeping` yet: with 3600, a file saved ten
        // minutes ago stays.
        if (now.secondsSince(modificationDate(entry.path())) > olderThan) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

} // namespace tarnwick
