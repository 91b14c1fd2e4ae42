#include <TarnwickKit/Photos/PhotoFolder.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Photos/ImageTypes.h>
#include <TarnwickPlatform/AtomicFile.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <variant>

namespace tarnwick::PhotoFolder {

namespace {

unsigned photoByte(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

unsigned photoBigEndian(std::string_view bytes, std::size_t at, int length)
{
    unsigned value = 0;
    for (int index = 0; index < length; ++index)
        value = (value << 8) | photoByte(bytes, at + static_cast<std::size_t>(index));
    return value;
}

std::optional<PixelSize> photoPNGSize(std::string_view bytes)
{
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    constexpr std::size_t headerEnd = 24;
    if (bytes.size() < headerEnd || !bytes.starts_with(signature) || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return PixelSize { static_cast<double>(photoBigEndian(bytes, 16, 4)),
        static_cast<double>(photoBigEndian(bytes, 20, 4)) };
}

// The frame header (SOF0 to SOF15, less DHT, JPG and DAC) holds the size.
bool isPhotoJPEGFrameMarker(unsigned marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PixelSize> photoJPEGSize(std::string_view bytes)
{
    if (bytes.size() < 4 || photoByte(bytes, 0) != 0xFF || photoByte(bytes, 1) != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (photoByte(bytes, at) != 0xFF)
            return std::nullopt;
        const unsigned marker = photoByte(bytes, at + 1);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        const unsigned length = photoBigEndian(bytes, at + 2, 2);
        if (isPhotoJPEGFrameMarker(marker)) {
            if (at + 9 > bytes.size())
                return std::nullopt;
            return PixelSize { static_cast<double>(photoBigEndian(bytes, at + 7, 2)),
                static_cast<double>(photoBigEndian(bytes, at + 5, 2)) };
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

bool isPhotoRegularFile(const std::filesystem::path &url)
{
    std::error_code error;
    return std::filesystem::symlink_status(url, error).type()
        == std::filesystem::file_type::regular;
}

} // namespace

bool isPhoto(std::string_view name)
{
    return isPhoto(name, ImageTypes::system());
}

bool isPhoto(std::string_view name, const ImageTypes &types)
{
    if (name.starts_with('.'))
        return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return false;
    return types.isImageExtension(name.substr(dot + 1));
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

std::vector<std::filesystem::path> photos(const std::filesystem::path &folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return {};
    std::vector<std::filesystem::path> files;
    for (const auto &entry : entries) {
        if (!entry.path().filename().string().starts_with('.'))
            files.push_back(entry.path());
    }
    return photos(std::move(files), isPhotoRegularFile);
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
    if (auto size = photoPNGSize(bytes))
        return size;
    return photoJPEGSize(bytes);
}

std::int64_t thumbnailPixels(const std::optional<PixelSize> &size, double pixels)
{
    double side = pixels;
    if (size && std::min(size->width, size->height) > 0) {
        const double longer = std::max(size->width, size->height);
        const double shorter = std::min(size->width, size->height);
        side = std::min({ longer, pixels * longer / shorter, largestThumbnail });
    }
    // Callers pass finite sizes; anything else takes the smallest thumbnail.
    if (!std::isfinite(side) || side > 9.0e18)
        return smallestThumbnail;
    return std::max(smallestThumbnail, static_cast<std::int64_t>(std::round(side)));
}

std::optional<ArtworkImage> thumbnail(const std::filesystem::path &url, double pixels)
{
    const auto bytes = AtomicFile::read(url);
    if (!bytes)
        return std::nullopt;
    const auto side = thumbnailPixels(pixelSize(*bytes), pixels);
    return decodeArtwork(*bytes, static_cast<int>(std::min<std::int64_t>(side, 1 << 30)));
}

} // namespace tarnwick::PhotoFolder
