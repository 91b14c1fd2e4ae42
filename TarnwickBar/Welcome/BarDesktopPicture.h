#pragma once

#include <TarnwickPlatform/Runtime/Published.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class Queue;

// The desktop picture the welcome shows behind its menu-bar preview: a thumbnail and its
// average colour, loaded off the main thread once per distinct picture and published on the
// main queue. A later failed load keeps what was published before.
class BarDesktopPicture : public std::enable_shared_from_this<BarDesktopPicture>
{
public:
    static constexpr int maxPixelSize = 900;
    // The tint when no one-pixel drawing can be made.
    static constexpr double fallbackTint[3] { 0.56, 0.65, 0.78 };
    static constexpr std::string_view wallpaperStoreExtension = ".madesktop";

    struct Services
    {
        // The desktop picture's URI as the desktop names it; runs on the loader.
        std::function<std::optional<std::string>()> desktopURI;
        std::filesystem::path home;
        std::shared_ptr<Queue> loader;
    };

    struct Loaded
    {
        QImage thumbnail;
        double red = 0;
        double green = 0;
        double blue = 0;
    };

    static BarDesktopPicture &shared();
    static std::shared_ptr<BarDesktopPicture> make(Services services);
    explicit BarDesktopPicture(Services services);

    Published<std::optional<QImage>> &picture() { return m_picture; }
    Published<std::optional<QColor>> &tint() { return m_tint; }
    // The URI of the last refresh that started a load.
    const std::optional<std::string> &url() const { return m_url; }

    // Looks for the current desktop picture and loads it when it changed; returns at once.
    void refresh();
    // The desktop picture's URI when the program may read it.
    std::optional<std::string> sourceURL() const;

    // Whether the program reads that file: a local file outside every refused folder, on a file
    // system of this machine.
    static bool isReadable(const std::string &uri, const std::filesystem::path &home);
    // Whether a resolved path lies where the program reads no picture: the home's desktop,
    // documents and downloads, the folders of sync clients and sandboxed apps, removable media
    // and mounted disks, and the desktop's network mounts.
    static bool isRefusedFolder(const std::filesystem::path &resolved, const std::filesystem::path &home);
    // Whether a file system of that statfs type keeps its files elsewhere: a network share or FUSE.
    static bool isRemoteFileSystem(std::uint32_t type);
    static std::optional<Loaded> load(
        const std::string &uri, int maxPixelSize, const std::filesystem::path &home);
    // What a wallpaper-store file names as its thumbnail; none when it names nothing.
    static std::optional<std::string> storedThumbnailPath(const std::filesystem::path &file);

private:
    void startLoad(const std::string &source);
    void publish(const Loaded &loaded);

    Services m_services;
    Published<std::optional<QImage>> m_picture;
    Published<std::optional<QColor>> m_tint;
    std::optional<std::string> m_url;
};

} // namespace tarnwick
