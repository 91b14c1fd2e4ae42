/*
 * Wraps the platform's tree watch in two forms: one passes whole-tree events straight to its
 * handler, the other follows a single file and filters events through a stamp taken with stat. The
 * single-file form keeps one source on the parent folder and one on the file. Both sources end in
 * check(), which compares a fresh stamp with m_stamp, re-arms the file source when needed and then
 * calls the handler. start() has to come first, since it takes the stamp that later checks compare
 * against.
 */
#include <TarnwickKit/AIUsage/AIUsageFolderWatch.h>

#include <sys/stat.h>

#include <algorithm>

namespace tarnwick {

namespace {

bool existsAt(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

AIUsageFolderWatch::AIUsageFolderWatch(
    std::vector<std::string> paths, double latency, Handler handler)
    : m_paths(std::move(paths))
    , m_latency(latency)
    , m_handler(std::move(handler))
{
}

bool AIUsageFolderWatch::start()
{
    if (m_stream)
        return true;
    // An empty list also ends here, because none_of holds for an empty range.
    if (std::none_of(m_paths.begin(), m_paths.end(), existsAt))
        return false;
    m_stream = FolderTreeWatch::start(m_paths, { .latency = m_latency },
        [this](const AIUsageWatchEvent &event) { m_handler(event); });
    return m_stream != nullptr;
}

void AIUsageFolderWatch::stop()
{
    m_stream.reset();
}

AIUsageWatchStarter AIUsageFolderWatch::starter()
{
    return [](const std::vector<std::string> &paths, double latency,
               std::function<void(const AIUsageWatchEvent &)> handler)
               -> std::unique_ptr<AIUsageSlotWatch> {
        auto watch = std::make_unique<AIUsageFolderWatch>(paths, latency, std::move(handler));
        if (!watch->start())
            return nullptr;
        return watch;
    };
}

AIUsageFileWatch::AIUsageFileWatch(std::filesystem::path url, std::function<void()> handler)
    : m_url(std::move(url))
    , m_handler(std::move(handler))
{
}

AIUsageFileWatch::~AIUsageFileWatch()
{
    stop();
}

std::unique_ptr<FolderTreeWatch> AIUsageFileWatch::watchOn(const std::string &path)
{
    // The sources die with the watch, and their pending batches with them.
    return FolderTreeWatch::start({ path }, { .depth = FolderTreeWatch::Depth::folderOnly },
        [this](const FolderTreeChange &) { check(); });
}

void AIUsageFileWatch::start()
{
    if (m_folderSource)
        return;
    const auto folder = m_url.parent_path();
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    // The folder source decides whether the watch runs: while the file is missing it is the one
    // source that can report its arrival.
    m_folderSource = watchOn(folder.string());
    if (!m_folderSource)
        return;
    // Taken before any check, so a file that is already there is not reported as having appeared.
    m_stamp = stampOf(m_url);
    arm();
}

void AIUsageFileWatch::stop()
{
    m_fileSource.reset();
    m_folderSource.reset();
    m_stamp.reset();
}

void AIUsageFileWatch::arm()
{
    // Dropped first, so no source stays tied to a replaced file and none is left when the path is
    // gone.
    m_fileSource.reset();
    if (existsAt(m_url.string()))
        m_fileSource = watchOn(m_url.string());
}

void AIUsageFileWatch::check()
{
    const auto stamp = stampOf(m_url);
    if (!stamp) {
        // Missing before and missing now: something else in the folder changed.
        if (!m_stamp)
            return;
        arm();
        m_stamp.reset();
        m_handler();
        return;
    }
    if (m_stamp && *m_stamp == *stamp)
        return;
    // A save that renames a new file into place brings a new inode, so the source has to move to
    // it. An append keeps the inode and the source with it.
    if (!m_stamp || m_stamp->inode != stamp->inode || !m_fileSource)
        arm();
    // Stored before the handler runs, so a handler that reads stamp() sees the new state.
    m_stamp = stamp;
    m_handler();
}

std::optional<AIUsageFileWatch::Stamp> AIUsageFileWatch::stampOf(const std::filesystem::path &path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return Stamp { uint64_t(status.st_ino), int64_t(status.st_size),
        int64_t(status.st_mtim.tv_sec), int64_t(status.st_mtim.tv_nsec) };
}

} // namespace tarnwick
