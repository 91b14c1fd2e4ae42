#include <TarnwickPlatform/Files/FolderTreeWatch.h>

#include <TarnwickPlatform/Support/DescriptorWatcher.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick {

namespace {

constexpr uint32_t followMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Added to whatever the folder is already watched for, so a followed folder loses nothing.
constexpr uint32_t anchorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
    | IN_ONLYDIR | IN_MASK_ADD;
constexpr uint32_t selfGone = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t entryArrived = IN_CREATE | IN_MOVED_TO;

class InotifySource final : public FolderEventSource
{
public:
    explicit InotifySource(UniqueDescriptor fd) : m_fd(std::move(fd)) { }
    ~InotifySource() override { m_watcher.reset(); }

    int addWatch(const std::string &path, uint32_t mask) override
    {
        return ::inotify_add_watch(m_fd.get(), path.c_str(), mask);
    }
    void removeWatch(int watch) override { ::inotify_rm_watch(m_fd.get(), watch); }
    bool start(Delivery deliver) override
    {
        m_watcher = DescriptorWatcher::start(
            m_fd.get(), [this, deliver = std::move(deliver)] { drain(deliver); });
        return m_watcher != nullptr;
    }

private:
    void drain(const Delivery &deliver)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        std::vector<FolderEvent> events;
        for (;;) {
            const ssize_t length = ::read(m_fd.get(), buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                inotify_event raw;
                std::memcpy(&raw, buffer + at, sizeof raw);
                const char *name = buffer + at + sizeof raw;
                events.push_back({ raw.wd, raw.mask, std::string(name, ::strnlen(name, raw.len)) });
                at += ssize_t(sizeof raw + raw.len);
            }
        }
        if (!events.empty())
            deliver(std::move(events));
    }

    UniqueDescriptor m_fd;
    std::unique_ptr<DescriptorWatcher> m_watcher;
};

bool isInside(const std::string &path, const std::string &folder)
{
    if (folder == "/")
        return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string parentOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string trimmed(std::string path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

bool exists(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::unique_ptr<FolderEventSource> FolderEventSource::inotify()
{
    UniqueDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.isOpen())
        return nullptr;
    return std::make_unique<InotifySource>(std::move(fd));
}

class FolderTreeWatch::Tree : public std::enable_shared_from_this<Tree>
{
public:
    Tree(std::vector<std::string> paths, Options options, Handler handler)
        : m_latency(options.latency)
        , m_depth(options.depth)
        , m_source(std::move(options.source))
        , m_handler(std::move(handler))
    {
        for (auto &path : paths)
            m_roots.push_back({ trimmed(std::move(path)) });
    }

    bool begin()
    {
        std::weak_ptr<Tree> weak = weak_from_this();
        const bool started = m_source->start([weak](std::vector<FolderEvent> events) {
            Queue::main().async([weak, events = std::move(events)] {
                if (const auto tree = weak.lock())
                    tree->receive(events);
            });
        });
        if (!started)
            return false;
        for (auto &root : m_roots)
            settle(root, false);
        return true;
    }

    void stop()
    {
        m_source.reset();
        if (m_flush)
            m_flush->cancel();
    }

    bool isFollowing(const std::string &path) const
    {
        const auto wanted = trimmed(path);
        for (const auto &[watch, folder] : m_folders)
            if (folder.followed && folder.path == wanted)
                return true;
        return false;
    }

private:
    struct Root
    {
        std::string path;
        bool present = false;
        int anchor = -1; // the watch on the nearest existing parent while the path is missing
    };

    struct Folder
    {
        std::string path;
        bool followed = false;
        int anchors = 0;
    };

    void receive(const std::vector<FolderEvent> &events)
    {
        for (const auto &event : events) {
            if (event.mask & IN_Q_OVERFLOW) {
                resynchronise();
                continue;
            }
            const auto found = m_folders.find(event.watch);
            if (found == m_folders.end())
                continue;
            if (event.mask & IN_IGNORED) {
                m_folders.erase(found);
                continue;
            }
            const Folder folder = found->second;
            const auto path = event.name.empty() ? folder.path : joined(folder.path, event.name);
            if (folder.followed)
                followedChanged(folder.path, path, event);
            if (folder.anchors > 0)
                anchorChanged(path, event);
        }
    }

    void followedChanged(const std::string &folder, const std::string &path, const FolderEvent &event)
    {
        if (event.mask & selfGone) {
            for (auto &root : m_roots)
                if (root.present && root.path == folder)
                    lose(root);
            return;
        }
        note(path);
        if (!(event.mask & IN_ISDIR))
            return;
        if ((event.mask & entryArrived) && m_depth == Depth::tree)
            follow(path, true);
        else if (event.mask & (IN_MOVED_FROM | IN_DELETE))
            unfollow(path);
    }

    void anchorChanged(const std::string &path, const FolderEvent &event)
    {
        for (auto &root : m_roots) {
            if (root.present)
                continue;
            const bool anchorGone
                = event.name.empty() && (event.mask & selfGone) && root.anchor == event.watch;
            if (anchorGone || ((event.mask & entryArrived) && isInside(root.path, path)))
                settle(root, true);
        }
    }

    // Follows the root when it exists, else waits for it on its nearest existing parent.
    void settle(Root &root, bool reportContents)
    {
        releaseAnchor(root);
        if (exists(root.path) && follow(root.path, reportContents)) {
            root.present = true;
            if (reportContents)
                note(root.path);
            return;
        }
        root.present = false;
        anchor(root);
    }

    void lose(Root &root)
    {
        unfollow(root.path);
        m_rescan = true;
        scheduleFlush();
        settle(root, true);
    }

    void anchor(Root &root)
    {
        auto parent = parentOf(root.path);
        while (parent != "/" && parent != "." && !isFolder(parent))
            parent = parentOf(parent);
        const int watch = m_source->addWatch(parent, anchorMask);
        if (watch < 0)
            return;
        auto &folder = m_folders[watch];
        folder.path = parent;
        ++folder.anchors;
        root.anchor = watch;
    }

    void releaseAnchor(Root &root)
    {
        const int watch = std::exchange(root.anchor, -1);
        const auto found = m_folders.find(watch);
        if (found == m_folders.end())
            return;
        if (--found->second.anchors == 0 && !found->second.followed) {
            m_source->removeWatch(watch);
            m_folders.erase(found);
        }
    }

    // Watches `path` and, for a tree, every folder below it; false when `path` cannot be watched.
    bool follow(const std::string &path, bool reportContents)
    {
        const int watch = m_source->addWatch(path, followMask);
        if (watch < 0)
            return false;
        auto &folder = m_folders[watch];
        folder.path = path;
        folder.followed = true;
        if (!isFolder(path))
            return true;
        std::error_code error;
        for (std::filesystem::directory_iterator entries(path, error), end; !error && entries != end;
             entries.increment(error)) {
            const auto entry = entries->path().string();
            if (reportContents)
                note(entry);
            if (m_depth == Depth::tree && entries->is_directory(error) && !entries->is_symlink(error))
                follow(entry, reportContents);
        }
        return true;
    }

    void unfollow(const std::string &path)
    {
        for (auto folder = m_folders.begin(); folder != m_folders.end();) {
            if (!folder->second.followed || !isInside(folder->second.path, path)) {
                ++folder;
                continue;
            }
            folder->second.followed = false;
            if (folder->second.anchors > 0) {
                ++folder;
                continue;
            }
            m_source->removeWatch(folder->first);
            folder = m_folders.erase(folder);
        }
    }

    // Events were dropped: watch whatever appeared or went meanwhile, and tell the owner.
    void resynchronise()
    {
        m_rescan = true;
        scheduleFlush();
        std::vector<std::string> gone;
        for (const auto &[watch, folder] : m_folders)
            if (folder.followed && !exists(folder.path))
                gone.push_back(folder.path);
        for (const auto &path : gone)
            unfollow(path);
        for (auto &root : m_roots) {
            if (root.present && exists(root.path))
                follow(root.path, false);
            else
                settle(root, true);
        }
    }

    void note(const std::string &path)
    {
        if (m_noted.insert(path).second)
            m_paths.push_back(path);
        scheduleFlush();
    }

    void scheduleFlush()
    {
        if (m_flush)
            return;
        std::weak_ptr<Tree> weak = weak_from_this();
        m_flush = Queue::main().asyncAfter(m_latency, [weak] {
            if (const auto tree = weak.lock())
                tree->flush();
        });
    }

    void flush()
    {
        m_flush.reset();
        FolderTreeChange change { std::exchange(m_paths, {}), std::exchange(m_rescan, false) };
        m_noted.clear();
        m_handler(change);
    }

    double m_latency;
    Depth m_depth;
    std::unique_ptr<FolderEventSource> m_source;
    Handler m_handler;
    std::vector<Root> m_roots;
    std::unordered_map<int, Folder> m_folders;
    std::vector<std::string> m_paths;
    std::unordered_set<std::string> m_noted;
    bool m_rescan = false;
    WorkItemHandle m_flush;
};

std::unique_ptr<FolderTreeWatch> FolderTreeWatch::start(
    std::vector<std::string> paths, Options options, Handler handler)
{
    if (!options.source)
        options.source = FolderEventSource::inotify();
    if (!options.source)
        return nullptr;
    auto tree = std::make_shared<Tree>(std::move(paths), std::move(options), std::move(handler));
    if (!tree->begin())
        return nullptr;
    return std::unique_ptr<FolderTreeWatch>(new FolderTreeWatch(std::move(tree)));
}

FolderTreeWatch::FolderTreeWatch(std::shared_ptr<Tree> tree) : m_tree(std::move(tree)) { }

FolderTreeWatch::~FolderTreeWatch()
{
    m_tree->stop();
}

bool FolderTreeWatch::isFollowing(const std::string &path) const
{
    return m_tree->isFollowing(path);
}

} // namespace tarnwick
