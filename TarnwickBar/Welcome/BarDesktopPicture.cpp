#include <TarnwickBar/Welcome/BarDesktopPicture.h>

#include <TarnwickKit/Interface/DesktopPicture.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <array>

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view thumbnailKey = "thumbnailPath";

std::vector<fs::path> refusedFolders(const fs::path &home)
{
    static constexpr std::array homeFolders { "Desktop", "Documents", "Downloads",
        "Library/Mobile Documents", "Library/CloudStorage", "Library/Containers",
        "Library/Group Containers" };
    std::vector<fs::path> folders;
    for (const char *folder : homeFolders)
        folders.push_back(home / folder);
    folders.emplace_back("/Volumes");
    folders.emplace_back("/Network");
    return folders;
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
    if (!file || DesktopPictureFiles::isInsideAny(*file, refusedFolders(home)))
        return false;
    std::error_code error;
    return fs::is_regular_file(*file, error);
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
    QFile stored(QString::fromStdString(file.string()));
    if (!stored.open(QIODevice::ReadOnly))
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
