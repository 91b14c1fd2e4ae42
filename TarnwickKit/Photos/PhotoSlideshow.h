#pragma once

#include <TarnwickKit/Photos/PhotoSlideshowRecords.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace tarnwick {

class Queue;
class TarnwickActivity;

// The kit's owner of photo slideshows: per client key it lists a folder, picks photos at random,
// decodes each at the client's size on its work queue, advances on a timer while the machine is
// in use, steps back and forth through what it showed, and publishes the key's frame. Main
// thread only; results of work under way for an older folder are dropped by generation.
class PhotoSlideshow
{
public:
    using Photo = PhotoSlideshowPhoto;
    using Frame = PhotoSlideshowFrame;
    using Folder = PhotoSlideshowFolder;
    using Frames = std::map<UUID, Frame>;
    using Image = std::shared_ptr<const ArtworkImage>;

    static constexpr const char *queueLabel = "app.hollowmarsh.kit.photos";
    static constexpr int pickAttempts = 4;

    // The process's slideshow, with a serial queue of its own and the shared activity monitor.
    static PhotoSlideshow &shared();

    PhotoSlideshow(Queue &workQueue, TarnwickActivity &activity, const Clock &clock,
        std::uint32_t randomSeed = std::random_device {}());
    ~PhotoSlideshow();
    PhotoSlideshow(const PhotoSlideshow &) = delete;
    PhotoSlideshow &operator=(const PhotoSlideshow &) = delete;

    const Frames &frames() const { return m_frames.value(); }
    [[nodiscard]] Subscription subscribeFrames(std::function<void(const Frames &)> handler)
    {
        return m_frames.subscribe(std::move(handler));
    }

    void start(const UUID &key, std::optional<Folder> folder, std::int64_t minutes, double pixels);
    void pause(const UUID &key);
    void stop(const UUID &key);
    void next(const UUID &key);
    void previous(const UUID &key);
    bool canGoForward(const UUID &key) const;
    bool canGoBack(const UUID &key) const;
    std::optional<std::filesystem::path> currentURL(const UUID &key) const;
    // An empty list ends demo mode as nothing does.
    void setDemo(std::optional<std::vector<Image>> images);

    // What a client's session holds now; nothing once stopped.
    const PhotoSlideshowSession *session(const UUID &key) const;

private:
    using Session = PhotoSlideshowSession;
    using Self = std::weak_ptr<PhotoSlideshow *>;

    Session *find(const UUID &key);
    const Frame *frame(const UUID &key) const;
    bool showsPhoto(const UUID &key) const;
    bool isDemo() const { return m_demo.has_value(); }
    void setFrame(const UUID &key, Frame frame);
    void removeFrame(const UUID &key);

    void changeFolder(Session &session, std::optional<Folder> folder, const UUID &key);
    void schedule(const UUID &key);
    void timerFired(const UUID &key);
    void reloadFiles(const UUID &key, bool advance);
    void applyListing(const UUID &key, std::int64_t generation, bool advance,
        std::vector<std::filesystem::path> files);
    void pickRandom(const UUID &key, int attempts);
    void applyPick(const UUID &key, std::int64_t generation, int attempts,
        const std::filesystem::path &url, std::optional<ArtworkImage> image);
    void showHistory(const UUID &key, std::int64_t index);
    void applyHistory(const UUID &key, std::int64_t generation, std::int64_t index,
        const std::filesystem::path &url, std::optional<ArtworkImage> image);
    void present(const UUID &key, Photo photo);
    void markEmpty(const UUID &key);
    void stepDemo(const UUID &key, std::int64_t step);
    void stepped(const UUID &key);
    // Runs on the main queue while the owner lives.
    static void onMain(const Self &self, std::function<void(PhotoSlideshow &)> work);

    Queue &m_queue;
    TarnwickActivity &m_activity;
    const Clock &m_clock;
    Published<Frames> m_frames;
    std::map<UUID, std::unique_ptr<Session>> m_sessions;
    std::int64_t m_lastID = 0;
    std::optional<std::vector<Image>> m_demo;
    std::int64_t m_demoStart = 0;
    std::mt19937 m_random;
    std::shared_ptr<PhotoSlideshow *> m_self;
};

} // namespace tarnwick
