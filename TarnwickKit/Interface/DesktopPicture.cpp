/*
 * Finds the desktop's picture and paints it as a backdrop. A chain of steps asks the settings tool
 * for a URI, turns it into a local path, resolves links, refuses protected folders and decodes a
 * bounded thumbnail; a step that yields nothing ends the chain with no picture. The static
 * picture() runs that chain at its first call and keeps the outcome, even an empty one, for the
 * life of the process. Painting falls back from that picture to the dawn picture, then to a flat
 * colour.
 */
#include <TarnwickKit/Interface/DesktopPicture.h>

#include <TarnwickKit/Interface/DawnPicture.h>
#include <TarnwickPlatform/Desktop/DesktopColourScheme.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace tarnwick {

namespace DesktopPictureFiles {

namespace {

constexpr std::string_view backgroundSchema = "org.gnome.desktop.background";
constexpr std::string_view lightKey = "picture-uri";
constexpr std::string_view darkKey = "picture-uri-dark";

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Gives the tool's output only when it exited by itself with code 0 in time. The text is still as
// printed, with quotes and newline, so callers must parse it.
std::optional<std::string> readSetting(
    const std::string &tool, std::string_view schema, std::string_view key)
{
    ProcessRequest request;
    request.executable = tool;
    request.arguments = { "get", std::string(schema), std::string(key) };
    request.timeout = toolTimeLimit;
    const auto outcome = ProcessRunner::run(request);
    if (!outcome || outcome->timedOut
        || outcome->termination != ProcessTermination { ProcessTermination::Reason::exited, 0 })
        return std::nullopt;
    return outcome->output;
}

// A setting that cannot be read counts as not dark, which leads the caller to the light picture.
bool prefersDark(const std::string &tool)
{
    const auto printed
        = readSetting(tool, GnomeColourScheme::schema, GnomeColourScheme::key);
    return printed && GnomeColourScheme::isDarkSetting(*printed);
}

// A setting printed as '' unquotes to an empty string and counts as unset, so that
// currentPictureURI can go on from the dark key to the light one.
std::optional<std::string> nonEmptyURI(
    const std::string &tool, std::string_view key)
{
    const auto printed = readSetting(tool, backgroundSchema, key);
    auto value = printed ? settingString(*printed) : std::nullopt;
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// When resolving fails, the folder is still compared in its lexically tidied form instead of
// dropping out of the check.
std::filesystem::path resolvedFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : resolved;
}

} // namespace

// Both ends must carry the same quote mark, single or double. A bare value such as true or a lone
// quote gives none.
std::optional<std::string> settingString(std::string_view printed)
{
    const std::string_view text = trimmed(printed);
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"')
        || text.back() != text.front())
        return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // Drops a backslash and takes the next character as it stands, so 'it\'s' becomes it's.
        // The bound keeps the closing quote from being taken as an escaped character.
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        value += text[i];
    }
    return value;
}

std::optional<std::filesystem::path> localPath(std::string_view uri)
{
    const QUrl url(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size())),
        QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

std::optional<std::filesystem::path> resolvedFile(const std::filesystem::path &path)
{
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    return resolved;
}

bool isInsideAny(
    const std::filesystem::path &resolved, const std::vector<std::filesystem::path> &folders)
{
    const std::string file = resolved.string();
    return std::any_of(folders.begin(), folders.end(), [&file](const auto &folder) {
        std::string prefix = resolvedFolder(folder).string();
        // The closing slash makes the prefix end at a whole folder name: /home/u/Pictures/ matches
        // /home/u/Pictures/a.jpg but not /home/u/Pictures2/a.jpg.
        if (!prefix.ends_with('/'))
            prefix += '/';
        return file.starts_with(prefix);
    });
}

// May run the tool three times in a row, for the colour scheme, the dark key and the light key,
// each run with its own time limit.
std::optional<std::string> currentPictureURI()
{
    const auto tool = GnomeColourScheme::installedTool();
    if (!tool)
        return std::nullopt;
    if (prefersDark(*tool)) {
        if (auto dark = nonEmptyURI(*tool, darkKey))
            return dark;
    }
    return nonEmptyURI(*tool, lightKey);
}

std::filesystem::path homeFolder()
{
    const char *home = std::getenv("HOME");
    return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

std::optional<QImage> thumbnail(const std::filesystem::path &file, int maxPixelSize)
{
    // The desktop's settings name the file: a FIFO there must not hang the reader.
    const auto opened = OutsideFile::open(file);
    // QFile does not close a handle it is given this way, so `opened` has to stay alive until the
    // image has been read.
    QFile device;
    if (!opened.isOpen() || !device.open(opened.get(), QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int longest = std::max(size.width(), size.height());
    // Must be set before read() to take effect. A 4000 × 3000 picture is asked for at 1600 × 1200;
    // a smaller one, or one whose size the format does not tell in advance, is read as it is. The
    // bounding box is square, so a later quarter turn cannot break the limit.
    if (size.isValid() && longest > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Formats that cannot decode scaled are scaled here.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio,
            Qt::SmoothTransformation);
    return image;
}

} // namespace DesktopPictureFiles

const QColor DesktopPicture::fallbackColour = QColor::fromRgbF(0.16f, 0.23f, 0.55f);

const std::vector<std::string_view> &DesktopPicture::protectedFolders()
{
    static const std::vector<std::string_view> folders { "Pictures", "Desktop", "Documents",
        "Downloads", "Library/Mobile Documents" };
    return folders;
}

DesktopPicture::DesktopPicture(bool prefersDawn, QWidget *parent)
    : QWidget(parent)
    , m_prefersDawn(prefersDawn)
{
}

const std::optional<QImage> &DesktopPicture::picture()
{
    static const std::optional<QImage> loaded = loadPicture();
    return loaded;
}

std::optional<QImage> DesktopPicture::loadPicture()
{
    return loadPicture(DesktopPictureFiles::currentPictureURI(), DesktopPictureFiles::homeFolder());
}

std::optional<QImage> DesktopPicture::loadPicture(
    const std::optional<std::string> &uri, const std::filesystem::path &home)
{
    if (!uri)
        return std::nullopt;
    const auto path = DesktopPictureFiles::localPath(*uri);
    if (!path)
        return std::nullopt;
    // Resolved first: a link or ".." must not lead a picture out of a protected folder unseen.
    const auto file = DesktopPictureFiles::resolvedFile(*path);
    if (!file)
        return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (std::string_view folder : protectedFolders())
        folders.push_back(home / folder);
    // This check comes before the file is opened, so a picture in a protected folder is refused
    // without reading its contents.
    if (DesktopPictureFiles::isInsideAny(*file, folders))
        return std::nullopt;
    return DesktopPictureFiles::thumbnail(*file, maxPixelSize);
}

// Centres the picture sideways and lets any excess height fall off the bottom. A 1600 × 1200 image
// over 1000 × 500 becomes 1000 × 750 at (0, 0), and its lowest 250 are cut.
QRectF DesktopPicture::coverFrame(const QSizeF &space, const QSizeF &image)
{
    if (image.isEmpty())
        return QRectF(QPointF(0, 0), space);
    const QSizeF covering = image.scaled(space, Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((space.width() - covering.width()) / 2, 0), covering);
}

// With 30 % of the height above the space, the remaining 70 % must still cover it, hence the
// division by 0.7. For a 2560 × 1664 picture over 1000 × 1000, the height is max(650, 1428.6) =
// 1428.6, the top stands at -428.6 and the bottom lands on 1000.
QRectF DesktopPicture::dawnFrame(const QSizeF &space, const QSizeF &image)
{
    const double ratio = image.height() / std::max(image.width(), 1.0);
    const double height = std::max(space.width() * ratio, space.height() / 0.7);
    const double width = height / ratio;
    return QRectF((space.width() - width) / 2, -0.3 * height, width, height);
}

void DesktopPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF space = size();
    // When the dawn is preferred, picture() is not called here, so painting neither runs the
    // settings tool nor reads a file.
    if (!m_prefersDawn) {
        if (const auto &image = picture()) {
            painter.drawImage(coverFrame(space, image->size()), *image);
            return;
        }
    }
    if (const QPicture *dawn = TarnwickDawn::image()) {
        const QSizeF dawnSize = TarnwickDawn::imageSize();
        const QRectF frame = dawnFrame(space, dawnSize);
        painter.translate(frame.topLeft());
        painter.scale(frame.width() / dawnSize.width(), frame.height() / dawnSize.height());
        painter.drawPicture(0, 0, *dawn);
        return;
    }
    painter.fillRect(rect(), fallbackColour);
}

} // namespace tarnwick
