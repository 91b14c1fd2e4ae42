/*
 * Starts one recursive watch over the listed folders that exist and passes its changes to the
 * handler as plain paths with the rescan flag. A failed start() leaves no stream behind, so a
 * later call checks the folders on disk again.
 */
#include <TarnwickBarCore/Feeds/BarFolderWatch.h>

#include <filesystem>

namespace tarnwick {

BarFolderWatch::BarFolderWatch(
    std::vector<std::string> paths, double latency, Handler handler, SourceMaker makeSource)
    : m_paths(std::move(paths))
    , m_latency(latency)
    , m_handler(std::make_shared<Handler>(std::move(handler)))
    , m_makeSource(std::move(makeSource))
{
}

bool BarFolderWatch::start()
{
    if (m_stream)
        return true;
    std::vector<std::string> existing;
    for (const auto &path : m_paths) {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            existing.push_back(path);
    }
    if (existing.empty())
        return false;
    FolderTreeWatch::Options options { .latency = m_latency };
    if (m_makeSource) {
        options.source = m_makeSource();
        if (!options.source)
            return false;
    }
    // The callback holds the handler weakly and locks it for the length of one call: once the
    // watch is gone it does nothing, and a handler that is running stays alive until it returns.
    const std::weak_ptr<Handler> handler = m_handler;
    m_stream = FolderTreeWatch::start(
        existing, std::move(options), [handler](const FolderTreeChange &change) {
            const auto call = handler.lock();
            if (!call)
                return;
            std::vector<std::string> paths;
            paths.reserve(change.paths.size());
            for (const auto &path : change.paths)
                paths.push_back(withoutTrailingSlash(path));
            (*call)(paths, change.rescan);
        });
    if (!m_stream)
        return false;
    m_watched = std::move(existing);
    return true;
}

std::string BarFolderWatch::withoutTrailingSlash(std::string path)
{
    // The length check keeps "/" whole. At most one slash goes, so "/a//" becomes "/a/".
    if (path.size() >= 2 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace tarnwick
