/*
 * Lists the photos of a folder, turns folders into bookmarks and back, and makes thumbnails. A
 * listing pulls entries one step at a time, keeps those with a photo's name, sorts them, and only
 * then asks the caller's test, stopping once the limit is filled. A thumbnail opens the file,
 * reads format and size from its header, and passes the same open file to the matching decoder
 * along with a callback that works out the target side. Overloads without types or places use the
 * system's.
 */
#include <TarnwickKit/Photos/PhotoFolder.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Photos/ImageTypes.h>
#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoHeaders.h>
#include <TarnwickPlatform/Files/FolderEntries.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::PhotoFolder {

namespace {

// The types the photo decoders read, as the shared MIME database names them.
bool isDecodedPhotoType(std::string_view type)
{
    // Compared by exact name: a subclass of a listed type may pass isImageType and still be turned
    // down here.
    constexpr std::string_view decoded[] = { "image/png", "image/jpeg", "image/gif", "image/webp",
        "image/tiff", "image/heif", "image/heic" };
    return std::find(std::begin(decoded), std::end(decoded), type) != std::end(decoded);
}

// unique_ptr calls this only for a non-null pointer, so fclose never receives null.
struct PhotoFileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

using PhotoFile = std::unique_ptr<std::FILE, PhotoFileCloser>;

// The file opened for reading when it is a regular file no larger than a photo may be. Opened
// without blocking, so that a pipe named like a photo is refused rather than waited on.
PhotoFile openPhotoFile(const std::filesystem::path &url)
{
    const int descriptor = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    // Asks the open descriptor rather than the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::uintmax_t>(status.st_size) > largestPhotoFile) {
        ::close(descriptor);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    PhotoFile file(::fdopen(descriptor, "rb"));
    if (!file)
        ::close(descriptor);
    return file;
}

bool isPhotoRegularFile(const std::filesystem::path &url)
{
    std::error_code error;
    // Links are not followed, so a symbolic link to a photo is not listed. With the error code
    // nothing is thrown, and a file that cannot be examined does not count as regular.
    return std::filesystem::symlink_status(url, error).type()
        == std::filesystem::file_type::regular;
}

// The steps of a folder's listing over its entries, which never throw.
class PhotoFolderWalk
{
public:
    explicit PhotoFolderWalk(const std::filesystem::path &folder)
        : m_entries(folder)
        , m_next(m_entries.begin())
    {
    }

    FolderStep next()
    {
        // The advance waits for the following call, so the first call returns the first entry.
        // Failure is tested after advancing and before the end test, or a read error could pass
        // for the end of the folder.
        if (m_started && m_next != m_entries.end())
            ++m_next;
        m_started = true;
        if (m_entries.failed())
            return { std::nullopt, true };
        if (m_next == m_entries.end())
            return {};
        return { m_next->path(), false };
    }

private:
    // Must stay declared before m_next: members are initialised in this order, and m_next is taken
    // from m_entries.
    FolderEntries m_entries;
    FolderEntries::Iterator m_next;
    bool m_started = false;
};

} // namespace

bool isPhoto(std::string_view name)
{
    return isPhoto(name, ImageTypes::system());
}

bool isPhoto(std::string_view name, const ImageTypes &types)
{
    if (name.starts_with('.'))
        return false;
    // Only the part after the last dot counts: "trip.final.jpg" gives "jpg", while "photo" and
    // "photo." have no extension and are refused.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return false;
    const auto extension = name.substr(dot + 1);
    const auto type = types.typeForExtension(extension);
    return type && types.isImageType(*type) && isDecodedPhotoType(*type);
}

std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where)
{
    return photos(std::move(files), where, ImageTypes::system());
}

std::vector<std::filesystem::path> photos(
    std::vector<std::filesystem::path> files, const Test &where, const ImageTypes &types)
{
    const LocalizedStandardOrder order;
    // Sorting comes before the limit, so the photos kept are the first by name and not the first
    // the disk happened to return.
    std::stable_sort(files.begin(), files.end(), [&](const auto &a, const auto &b) {
        return order.compare(a.filename().string(), b.filename().string()) < 0;
    });
    std::vector<std::filesystem::path> found;
    for (const auto &file : files) {
        if (found.size() >= limit)
            break;
        if (isPhoto(file.filename().string(), types) && where(file))
            found.push_back(file);
    }
    return found;
}

FolderSteps folderSteps(const std::filesystem::path &folder)
{
    // std::function needs a copyable callable, so the walk is shared: copies of the returned
    // function advance the same listing.
    return [walk = std::make_shared<PhotoFolderWalk>(folder)] { return walk->next(); };
}

std::vector<std::filesystem::path> photos(
    const FolderSteps &steps, const Test &where, const ImageTypes &types)
{
    // Only names that are photos are kept: the name test does not depend on the order.
    std::vector<std::filesystem::path> files;
    // Running into this bound is no failure; the photos found so far are still returned.
    for (std::size_t stepped = 0; stepped < largestFolderListing; ++stepped) {
        auto step = steps();
        // Drops what was gathered, so a partial listing is not taken for a whole one. An empty
        // result can therefore mean a failure as well as no photos.
        if (step.failed)
            return {};
        if (!step.entry)
            break;
        if (isPhoto(step.entry->filename().string(), types))
            files.push_back(std::move(*step.entry));
    }
    return photos(std::move(files), where, types);
}

std::vector<std::filesystem::path> photos(const std::filesystem::path &folder)
{
    return photos(folderSteps(folder), isPhotoRegularFile, ImageTypes::system());
}

std::optional<std::string> bookmark(const std::filesystem::path &url)
{
    const auto made = FileBookmark::make(url);
    if (!made)
        return std::nullopt;
    return made->encoded();
}

std::optional<ResolvedFolder> resolve(std::string_view bookmark)
{
    return resolve(bookmark, FilePlaces::system());
}

std::optional<ResolvedFolder> resolve(std::string_view bookmark, const FilePlaces &places)
{
    const auto decoded = FileBookmark::decode(bookmark);
    if (!decoded)
        return std::nullopt;
    const auto resolution = decoded->resolve(places);
    const auto *found = std::get_if<FileBookmark::Resolution>(&resolution);
    if (!found)
        return std::nullopt;
    return ResolvedFolder { found->path, false };
}

std::optional<PixelSize> pixelSize(std::string_view bytes)
{
    const auto header = readPhotoHeader(bytes);
    // A header can be recognised without stating a size; both cases give nothing.
    if (!header || !header->size)
        return std::nullopt;
    return PixelSize { static_cast<double>(header->size->width),
        static_cast<double>(header->size->height) };
}

std::int64_t thumbnailPixels(const std::optional<PixelSize> &size, double pixels)
{
    double side = pixels;
    // For a 4000 by 3000 photo and 300 pixels, 300 * 4000 / 3000 gives 400, which leaves the
    // shorter side at 300. A 200 by 100 photo would need 600 but stays at its own 200. Without a
    // usable size, the requested pixels are taken as they are.
    if (size && std::min(size->width, size->height) > 0) {
        const double longer = std::max(size->width, size->height);
        const double shorter = std::min(size->width, size->height);
        side = std::min({ longer, pixels * longer / shorter, largestThumbnail });
    }
    // Callers pass finite sizes; anything else takes the smallest thumbnail.
    if (!std::isfinite(side) || side > 9.0e18)
        return smallestThumbnail;
    // The minimum is applied last and beats the photo's own size: one 40 pixels long still gives
    // 64.
    return std::max(smallestThumbnail, static_cast<std::int64_t>(std::round(side)));
}

std::optional<ArtworkImage> thumbnail(const std::filesystem::path &url, double pixels)
{
    const auto file = openPhotoFile(url);
    if (!file)
        return std::nullopt;
    const auto header = readPhotoHeader(readPhotoHeaderWindow(file.get()));
    // Oversized photos are turned away before a decoder starts. A header without a size passes,
    // leaving the check to the decoder.
    if (!header || (header->size && !photoFitsLimits(header->size->width, header->size->height)))
        return std::nullopt;
    // Called by the decoder with the size it read itself, which need not be the header's. The cap
    // keeps the cast to int in range when a zero side lets the requested pixels through unbounded.
    const auto side = [pixels](PhotoDimensions size) {
        const PixelSize stated { static_cast<double>(size.width), static_cast<double>(size.height) };
        return static_cast<int>(std::min<std::int64_t>(thumbnailPixels(stated, pixels), 1 << 30));
    };
    return decodePhoto(file.get(), header->format, side);
}

} // namespace tarnwick::PhotoFolder
