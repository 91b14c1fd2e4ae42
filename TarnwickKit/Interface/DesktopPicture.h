#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Finding and reading the desktop's picture: GNOME's background setting, files checked against
// protected folders after links and ".." are resolved, and bounded thumbnails.
namespace DesktopPictureFiles {

// One run of the gsettings tool; a hung dconf must not hold the caller for long.
inline constexpr double toolTimeLimit = 2;

// The string GSettings printed ("'file:///a/b.jpg'\n"), unquoted; none for any other value.
std::optional<std::string> settingString(std::string_view printed);
// The local path of a file URI, percent-decoded; none for any other URI.
std::optional<std::filesystem::path> localPath(std::string_view uri);
// The file with every link and ".." resolved; none when it does not exist.
std::optional<std::filesystem::path> resolvedFile(const std::filesystem::path &path);
// Whether a resolved path lies below one of the folders (each resolved as far as it exists).
bool isInsideAny(
    const std::filesystem::path &resolved, const std::vector<std::filesystem::path> &folders);
// The desktop picture's URI from GNOME's background settings: the dark picture while the
// desktop prefers dark and one is set, else the light one. Runs the tool: blocks for at most
// its time limit.
std::optional<std::string> currentPictureURI();
std::filesystem::path homeFolder();
// The image's first frame upright, its longest side at most `maxPixelSize` pixels (never
// enlarged), decoded at that size where the format allows.
std::optional<QImage> thumbnail(const std::filesystem::path &file, int maxPixelSize);

} // namespace DesktopPictureFiles

// A backdrop filling its space with the user's desktop picture (scaled to cover, top edge kept),
// else the kit's dawn landscape from 30 % of its height down, else a deep blue.
class DesktopPicture : public QWidget
{
public:
    static constexpr int maxPixelSize = 1600;
    static const QColor fallbackColour;
    // Folders of the home whose pictures are never read.
    static const std::vector<std::string_view> &protectedFolders();

    explicit DesktopPicture(bool prefersDawn, QWidget *parent = nullptr);

    bool prefersDawn() const { return m_prefersDawn; }

    // The desktop picture, read once per process on first use.
    static const std::optional<QImage> &picture();
    static std::optional<QImage> loadPicture();
    static std::optional<QImage> loadPicture(
        const std::optional<std::string> &uri, const std::filesystem::path &home);

    // Where a picture of `image` size stands to cover `space`, its top edge at the top.
    static QRectF coverFrame(const QSizeF &space, const QSizeF &image);
    // Where the dawn picture stands so that its part from 30 % of its height down covers `space`.
    static QRectF dawnFrame(const QSizeF &space, const QSizeF &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_prefersDawn;
};

} // namespace tarnwick
