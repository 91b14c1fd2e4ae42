#include <TarnwickBar/Welcome/BarDesktopPicture.h>

#include <TarnwickKit/Interface/DesktopPicture.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <sstream>
#include <sys/statfs.h>
#include <unistd.h>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view thumbnailKey = "thumbnailPath";

// The home's own document folders by their usual names: the names a desktop localises are read
// from xdg-user-dirs below.
constexpr std::array documentFolders { "Desktop", "Documents", "Downloads" };
constexpr std::array documentFolderKeys { "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR" };
// The folders the common sync clients keep in the home by default (Dropbox, Nextcloud, ownCloud,
// the OneDrive client, MEGA, Syncthing), and the data folders of sandboxed apps (Flatpak, Snap).
// Cloud drives mounted through FUSE or gvfs are found by their file system instead.
constexpr std::array syncAndSandboxFolders { "Dropbox", "Nextcloud", "ownCloud", "OneDrive", "MEGA",
    "Sync", ".var/app", "snap" };
// Where removable media and other disks are mounted.
constexpr std::array mountFolders { "/media", "/run/media", "/mnt" };
constexpr std::size_t userDirsLimit = 64 * 1024;

bool isSameFolder(const fs::path &a, const fs::path &b)
{
    return (a / "").lexically_normal() == (b / "").lexically_normal();
}

// The document folders xdg-user-dirs names: `XDG_DESKTOP_DIR="$HOME/Schreibtisch"`. One set to the
// home itself stands for none.
std::vector<fs::path> namedDocumentFolders(const fs::path &home)
{
    const auto file = AtomicFile::read(XdgPaths::configHome() / "user-dirs.dirs", userDirsLimit);
    if (file.status != AtomicFile::LimitedRead::Status::read)
        return {};
    std::vector<fs::path> folders;
    std::istringstream lines(file.bytes);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string_view key : documentFolderKeys) {
            const std::string prefix = std::string(key) + "=\"";
            if (!line.starts_with(prefix) || !line.ends_with('"'))
                continue;
            const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            constexpr std::string_view homeVariable = "$HOME/";
            const fs::path folder = value.starts_with(homeVariable)
                ? home / value.substr(homeVariable.size())
                : fs::path(value);
            if (folder.is_absolute() && !isSameFolder(folder, home))
                folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<fs::path> refusedFolders(const fs::path &home)
{
    std::vector<fs::path> folders = namedDocumentFolders(home);
    for (const char *folder : documentFolders)
        folders.push_back(home / folder);
    for (const char *folder : syncAndSandboxFolders)
        folders.push_back(home / folder);
    for (const char *folder : mountFolders)
        folders.emplace_back(folder);
    // The desktop's mounts of network places and phones (gvfs's FUSE folder).
    folders.push_back(fs::path("/run/user") / std::to_string(getuid()) / "gvfs");
    return folders;
}

// Network file systems and FUSE by statfs's type, as the kernel's magic numbers name them. FUSE
// covers sshfs, gvfs, rclone and the cloud drives.
constexpr auto remoteFileSystems = std::to_array<std::uint32_t>({
    0x6969, // nfs
    0x517B, // smb
    0xFF534D42, // cifs
    0xFE534D42, // smb2
    0x5346414F, // afs
    0x73757245, // coda
    0x564C, // ncp
    0x00C36400, // ceph
    0x01021997, // 9p
    0x65735546, // fuse
});

// A file whose file system cannot be asked is taken for a remote one.
bool isOnRemoteFileSystem(const fs::path &file)
{
    struct statfs system {};
    if (::statfs(file.c_str(), &system) != 0)
        return true;
    return BarDesktopPicture::isRemoteFileSystem(static_cast<std::uint32_t>(system.f_type));
}

bool isWallpaperStore(const fs::path &path)
{
    return path.extension() == BarDesktopPicture::wallpaperStoreExtension;
}

std::string fileURI(const fs::path &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

// The premultiplied mean of every pixel: transparent parts darken it, as drawing the picture
// into one transparent pixel would.
std::optional<std::array<double, 3>> averageColour(const QImage &thumbnail)
{
    const QImage pixels = thumbnail.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (pixels.isNull() || pixels.width() == 0 || pixels.height() == 0)
        return std::nullopt;
    std::array<double, 3> sums {};
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar *line = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            for (std::size_t channel = 0; channel < sums.size(); ++channel)
                sums[channel] += line[4 * x + channel];
        }
    }
    const double count = double(pixels.width()) * pixels.height() * 255;
    return std::array<double, 3> { sums[0] / count, sums[1] / count, sums[2] / count };
}

std::optional<BarDesktopPicture::Loaded> loadImage(const fs::path &file, int maxPixelSize)
{
    auto thumbnail = DesktopPictureFiles::thumbnail(file, maxPixelSize);
    if (!thumbnail)
        return std::nullopt;
    const auto colour = averageColour(*thumbnail).value_or(std::array<double, 3> {
        BarDesktopPicture::fallbackTint[0], BarDesktopPicture::fallbackTint[1],
        BarDesktopPicture::fallbackTint[2] });
    return BarDesktopPicture::Loaded { std::move(*thumbnail), colour[0], colour[1], colour[2] };
}

} // namespace

BarDesktopPicture &BarDesktopPicture::shared()
{
    static const std::shared_ptr<BarDesktopPicture> picture = make({
        [] { return DesktopPictureFiles::currentPictureURI(); },
        DesktopPictureFiles::homeFolder(),
        std::make_shared<SerialQueue>("app.hollowmarsh.bar.desktop-picture"),
    });
    return *picture;
}

std::shared_ptr<BarDesktopPicture> BarDesktopPicture::make(Services services)
{
    return std::make_shared<BarDesktopPicture>(std::move(services));
}

BarDesktopPicture::BarDesktopPicture(Services services)
    : m_services(std::move(services))
{
}

void BarDesktopPicture::refresh()
{
    // Asking the desktop runs a tool, so even the look-up happens on the loader.
    m_services.loader->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        auto source = self->sourceURL();
        if (!source)
            return;
        Queue::main().async([weak, source = std::move(*source)] {
            const auto self = weak.lock();
            if (!self || self->m_url == source)
                return;
            self->m_url = source;
            self->startLoad(source);
        });
    });
}

std::optional<std::string> BarDesktopPicture::sourceURL() const
{
    auto uri = m_services.desktopURI();
    if (!uri || !isReadable(*uri, m_services.home))
        return std::nullopt;
    return uri;
}

void BarDesktopPicture::startLoad(const std::string &source)
{
    m_services.loader->async([weak = weak_from_this(), source, home = m_services.home] {
        auto loaded = load(source, maxPixelSize, home);
        if (!loaded)
            return;
        Queue::main().async([weak, loaded = std::move(*loaded)] {
            if (const auto self = weak.lock())
                self->publish(loaded);
        });
    });
}

void BarDesktopPicture::publish(const Loaded &loaded)
{
    m_picture.set(loaded.thumbnail);
    m_tint.set(QColor::fromRgbF(float(loaded.red), float(loaded.green), float(loaded.blue)));
}

bool BarDesktopPicture::isReadable(const std::string &uri, const std::filesystem::path &home)
{
    const auto path = DesktopPictureFiles::localPath(uri);
    if (!path)
        return false;
    // Resolved before the check: a link or ".." must not lead out of a refused folder unseen.
    const auto file = DesktopPictureFiles::resolvedFile(*path);
    if (!file || isRefusedFolder(*file, home))
        return false;
    std::error_code error;
    return fs::is_regular_file(*file, error) && !isOnRemoteFileSystem(*file);
}

bool BarDesktopPicture::isRefusedFolder(const std::filesystem::path &resolved, const std::filesystem::path &home)
{
    return DesktopPictureFiles::isInsideAny(resolved, refusedFolders(home));
}

bool BarDesktopPicture::isRemoteFileSystem(std::uint32_t type)
{
    return std::find(remoteFileSystems.begin(), remoteFileSystems.end(), type) != remoteFileSystems.end();
}

std::optional<BarDesktopPicture::Loaded> BarDesktopPicture::load(
    const std::string &uri, int maxPixelSize, const std::filesystem::path &home)
{
    const auto path = DesktopPictureFiles::localPath(uri);
    if (!path)
        return std::nullopt;
    if (!isWallpaperStore(*path))
        return loadImage(*path, maxPixelSize);
    const auto named = storedThumbnailPath(*path);
    if (!named)
        return std::nullopt;
    const fs::path thumbnail(*named);
    const std::string thumbnailURI = fileURI(thumbnail);
    if (isWallpaperStore(thumbnail) || !isReadable(thumbnailURI, home))
        return std::nullopt;
    return load(thumbnailURI, maxPixelSize, home);
}

std::optional<std::string> BarDesktopPicture::storedThumbnailPath(const std::filesystem::path &file)
{
    const auto opened = OutsideFile::open(file);
    QFile stored;
    if (!opened.isOpen() || !stored.open(opened.get(), QIODevice::ReadOnly))
        return std::nullopt;
    // An XML property list whose top dictionary names the thumbnail.
    QXmlStreamReader reader(&stored);
    int depth = 0;
    bool keyMatched = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1 && reader.name() != QLatin1String("plist"))
            return std::nullopt;
        if (depth == 2 && reader.name() != QLatin1String("dict"))
            return std::nullopt;
        if (depth != 3)
            continue;
        const bool isKey = reader.name() == QLatin1String("key");
        const bool isString = reader.name() == QLatin1String("string");
        const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        --depth;
        if (keyMatched)
            return isString ? std::optional(text.toStdString()) : std::nullopt;
        keyMatched = isKey && text == QLatin1String(thumbnailKey.data());
    }
    return std::nullopt;
}

} // namespace tarnwick
