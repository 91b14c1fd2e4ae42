#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// One batch of a folder watch: the paths that changed, in the order first seen, or a rescan
// when the watch lost track (events dropped, a watched folder gone) and the paths may be
// incomplete.
struct FolderTreeChange
{
    std::vector<std::string> paths;
    bool rescan = false;

    friend bool operator==(const FolderTreeChange &, const FolderTreeChange &) = default;
};

// One raw event as inotify gives it: the watch it came from, its mask and the entry's name.
struct FolderEvent
{
    int watch = -1;
    uint32_t mask = 0;
    std::string name;
};

// Where folder events come from: the kernel's inotify, or a stand-in that tests drive.
class FolderEventSource
{
public:
    using Delivery = std::function<void(std::vector<FolderEvent>)>;

    virtual ~FolderEventSource() = default;
    // The watch's number, or -1 when the path cannot be watched.
    virtual int addWatch(const std::string &path, uint32_t mask) = 0;
    virtual void removeWatch(int watch) = 0;
    // Starts handing batches to `deliver`, from any thread; false when it cannot.
    virtual bool start(Delivery deliver) = 0;

    // None when inotify cannot be had.
    static std::unique_ptr<FolderEventSource> inotify();
};

// Follows folders (or files) and reports, after a settle time on the main queue, which paths
// changed. Subfolders are followed as they appear, and what a new folder already holds is
// reported; a path that does not exist yet is followed from its nearest existing parent and
// taken over when it appears. Made, used and destroyed on the main thread.
class FolderTreeWatch
{
public:
    using Handler = std::function<void(const FolderTreeChange &)>;
    enum class Depth { tree, folderOnly };

    struct Options
    {
        double latency = 0;
        Depth depth = Depth::tree;
        // None: inotify.
        std::unique_ptr<FolderEventSource> source = nullptr;
    };

    // None when no event source can be had; paths need not exist.
    static std::unique_ptr<FolderTreeWatch> start(
        std::vector<std::string> paths, Options options, Handler handler);
    ~FolderTreeWatch();
    FolderTreeWatch(const FolderTreeWatch &) = delete;
    FolderTreeWatch &operator=(const FolderTreeWatch &) = delete;

    // Whether a path (not a stand-in parent) is followed right now.
    bool isFollowing(const std::string &path) const;

    class Tree;

private:
    explicit FolderTreeWatch(std::shared_ptr<Tree> tree);

    std::shared_ptr<Tree> m_tree;
};

} // namespace tarnwick
