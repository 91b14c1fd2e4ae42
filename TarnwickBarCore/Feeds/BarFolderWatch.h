#pragma once

#include <TarnwickPlatform/Files/FolderTreeWatch.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// Reports changes anywhere below a fixed list of folders through one recursive watch, with a
// flag saying the paths cannot be trusted and every folder must be looked at again. Stopping a
// watch is destroying it. Main thread only.
class BarFolderWatch
{
public:
    using Handler = std::function<void(const std::vector<std::string> &paths, bool rescan)>;
    // Where the watch's events come from; none: inotify.
    using SourceMaker = std::function<std::unique_ptr<FolderEventSource>()>;

    BarFolderWatch(std::vector<std::string> paths, double latency, Handler handler,
        SourceMaker makeSource = {});
    BarFolderWatch(const BarFolderWatch &) = delete;
    BarFolderWatch &operator=(const BarFolderWatch &) = delete;

    // True when the watch runs (also when it already ran); false when no listed folder exists
    // or the events cannot be had. May be called again after a false answer.
    bool start();
    bool isRunning() const { return m_stream != nullptr; }
    // The folders that existed when the watch started.
    const std::vector<std::string> &watchedPaths() const { return m_watched; }

    // A path ending in "/" loses it, unless it is the root itself.
    static std::string withoutTrailingSlash(std::string path);

private:
    std::vector<std::string> m_paths;
    double m_latency;
    // Shared with the stream's callback, which the stream never outlives.
    std::shared_ptr<Handler> m_handler;
    SourceMaker m_makeSource;
    std::vector<std::string> m_watched;
    std::unique_ptr<FolderTreeWatch> m_stream;
};

} // namespace tarnwick
