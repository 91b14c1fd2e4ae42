/*
 * Runs one slideshow per client key, from folder listing to published frame. Listing and decoding
 * run on the work queue, and their results return through `onMain` to an `apply` method that
 * checks the session again before changing it. A timer, or a step by hand, starts the next round.
 * History lets a client walk back through shown photos, while demo mode replaces folder work with
 * images already in memory. Sessions and frames are kept in separate maps under the same key, so a
 * session may exist without a frame.
 */
#include <TarnwickKit/Photos/PhotoSlideshow.h>

#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

PhotoSlideshow &PhotoSlideshow::shared()
{
    // Both objects are created on first use and never deleted, so the queue outlives the slideshow
    // that refers to it and no destructor runs at exit.
    static auto *queue = new SerialQueue(queueLabel);
    static auto *slideshow
        = new PhotoSlideshow(*queue, TarnwickActivity::shared(), Clock::system());
    return *slideshow;
}

// `m_self` is the sole lasting owner of a pointer to this object. Queued work holds weak copies,
// which stop locking once the slideshow is destroyed.
PhotoSlideshow::PhotoSlideshow(
    Queue &workQueue, TarnwickActivity &activity, const Clock &clock, std::uint32_t randomSeed)
    : m_queue(workQueue)
    , m_activity(activity)
    , m_clock(clock)
    , m_random(randomSeed)
    , m_self(std::make_shared<PhotoSlideshow *>(this))
{
}

PhotoSlideshow::~PhotoSlideshow()
{
    for (auto &[key, session] : m_sessions) {
        if (session->timer)
            session->timer->cancel();
    }
}

// Callable from the work queue. The owner is looked up only when the work runs on the main queue,
// where the slideshow is also used, so a result arriving after destruction is dropped.
void PhotoSlideshow::onMain(const Self &self, std::function<void(PhotoSlideshow &)> work)
{
    Queue::main().async([self, work = std::move(work)] {
        if (const auto owner = self.lock())
            work(**owner);
    });
}

const PhotoSlideshowSession *PhotoSlideshow::session(const UUID &key) const
{
    const auto found = m_sessions.find(key);
    return found != m_sessions.end() ? found->second.get() : nullptr;
}

PhotoSlideshowSession *PhotoSlideshow::find(const UUID &key)
{
    const auto found = m_sessions.find(key);
    return found != m_sessions.end() ? found->second.get() : nullptr;
}

const PhotoSlideshowFrame *PhotoSlideshow::frame(const UUID &key) const
{
    const auto found = frames().find(key);
    return found != frames().end() ? &found->second : nullptr;
}

bool PhotoSlideshow::showsPhoto(const UUID &key) const
{
    const auto *shown = frame(key);
    return shown && shown->current;
}

void PhotoSlideshow::setFrame(const UUID &key, Frame newFrame)
{
    // The map is copied, changed and set as a whole. Pointers obtained from `frame` must not be
    // used after this.
    auto next = frames();
    next.insert_or_assign(key, std::move(newFrame));
    m_frames.set(std::move(next));
}

void PhotoSlideshow::removeFrame(const UUID &key)
{
    if (!frames().contains(key))
        return;
    auto next = frames();
    next.erase(key);
    m_frames.set(std::move(next));
}

// Serves both a first start and a change of settings. Calling it again with the same folder keeps
// the photo on show, the files and the history, and sets the timer afresh from when the photo
// appeared.
void PhotoSlideshow::start(
    const UUID &key, std::optional<Folder> folder, std::int64_t minutes, double pixels)
{
    // Indexing inserts a null pointer for a new key. It is filled at once because the other
    // methods use stored sessions without a null check.
    auto &slot = m_sessions[key];
    if (!slot)
        slot = std::make_unique<Session>(minutes);
    Session &session = *slot;
    // The size must be raised before any work is queued, since each decode takes a copy of it.
    session.pixels = PhotoSlideshowRules::grownPixels(session.pixels, pixels);
    session.minutes = PhotoSlideshowRules::clampedMinutes(minutes);
    // The comparison covers the bookmark too, so the same path with a different bookmark counts as
    // a new folder.
    if (session.folder != folder)
        changeFolder(session, std::move(folder), key);
    session.running = true;
    if (isDemo()) {
        if (!showsPhoto(key))
            stepDemo(key, +1);
    } else if (session.folder) {
        // A client that already shows a photo only has its file list refreshed; otherwise the
        // listing leads to a first pick.
        reloadFiles(key, !showsPhoto(key));
    } else if (const auto *shown = frame(key); !shown || !(*shown == Frame::idle())) {
        // A new session without a folder never went through `changeFolder`, so its idle frame is
        // published here.
        setFrame(key, Frame::idle());
    }
    schedule(key);
}

void PhotoSlideshow::changeFolder(Session &session, std::optional<Folder> folder, const UUID &key)
{
    session.folder = std::move(folder);
    session.files.clear();
    session.history.clear();
    session.position = -1;
    session.shownAt.reset();
    // Work already queued carries the old number and is discarded when it returns.
    ++session.generation;
    if (isDemo())
        return;
    // With a folder set the key has no frame until a photo or the empty state is known. Without
    // one it is idle straight away.
    if (session.folder)
        removeFrame(key);
    else
        setFrame(key, Frame::idle());
}

// The frame, files and history stay, so `start` can resume from them. A decode already under way
// may still be shown.
void PhotoSlideshow::pause(const UUID &key)
{
    auto *session = find(key);
    if (!session)
        return;
    session->running = false;
    if (session->timer)
        session->timer->cancel();
    session->timer.reset();
}

// Replaces any pending timer with a single one, so it can be called after each change. The timer
// fires once, and `timerFired` arms the next.
void PhotoSlideshow::schedule(const UUID &key)
{
    auto *session = find(key);
    if (!session)
        return;
    if (session->timer)
        session->timer->cancel();
    session->timer.reset();
    if (!session->running || (!session->folder && !isDemo()))
        return;
    const auto delay
        = PhotoSlideshowRules::timerDelay(session->minutes, session->shownAt, m_clock.now());
    const Self self = m_self;
    session->timer = Queue::main().asyncAfter(PhotoSlideshowRules::coalescedWait(delay, m_clock.now()), [self, key] {
        if (const auto owner = self.lock())
            (*owner)->timerFired(key);
    });
}

void PhotoSlideshow::timerFired(const UUID &key)
{
    auto *session = find(key);
    if (!session || !session->running)
        return;
    if (m_activity.isActive()) {
        if (isDemo())
            stepDemo(key, +1);
        else
            reloadFiles(key, true);
    }
    // Set even when no photo was changed. Otherwise the interval would still count as used up and
    // the timer would return after the short overdue delay, not a full interval.
    session->shownAt = m_clock.now();
    schedule(key);
}

void PhotoSlideshow::next(const UUID &key)
{
    auto *session = find(key);
    if (!session)
        return;
    // After stepping back, forward first replays the history and only picks at random from its
    // end. With nothing listed it returns without touching the timer.
    if (isDemo()) {
        stepDemo(key, +1);
    } else if (PhotoSlideshowRules::canGoForwardInHistory(*session)) {
        showHistory(key, session->position + 1);
    } else if (session->files.empty()) {
        return;
    } else {
        pickRandom(key, pickAttempts);
    }
    stepped(key);
}

void PhotoSlideshow::previous(const UUID &key)
{
    auto *session = find(key);
    if (!session)
        return;
    if (isDemo()) {
        stepDemo(key, -1);
    } else if (session->position < 1) {
        return;
    } else {
        showHistory(key, session->position - 1);
    }
    stepped(key);
}

// A step by hand restarts the full interval at once.
void PhotoSlideshow::stepped(const UUID &key)
{
    if (auto *session = find(key)) {
        session->shownAt = m_clock.now();
        schedule(key);
    }
}

void PhotoSlideshow::reloadFiles(const UUID &key, bool advance)
{
    auto *session = find(key);
    if (!session || !session->folder)
        return;
    const Self self = m_self;
    // The folder, generation and flag are copied, because the session may change or be gone by the
    // time the queue gets to them.
    m_queue.async(
        [self, key, folder = *session->folder, generation = session->generation, advance] {
            std::filesystem::path url = folder.path;
            if (folder.bookmark) {
                if (const auto resolved = PhotoFolder::resolve(*folder.bookmark))
                    url = resolved->url;
            }
            // The listing is built in the capture itself, so the disk is read on the work queue
            // and only the finished list crosses to the main thread. The two decoding methods do
            // the same with their thumbnails.
            onMain(self,
                [key, generation, advance, files = PhotoFolder::photos(url)](
                    PhotoSlideshow &owner) mutable {
                    owner.applyListing(key, generation, advance, std::move(files));
                });
        });
}

void PhotoSlideshow::applyListing(const UUID &key, std::int64_t generation, bool advance,
    std::vector<std::filesystem::path> files)
{
    auto *session = find(key);
    if (!session || session->generation != generation || isDemo())
        return;
    session->files = std::move(files);
    if (session->files.empty()) {
        markEmpty(key);
        return;
    }
    // Checked again because the photo may have gone since the listing was requested.
    if (advance || !showsPhoto(key))
        pickRandom(key, pickAttempts);
}

// `attempts` is the number of decodes still allowed. `applyPick` calls back with one fewer after
// each failure, so four bad files in a row end the search, and the client is marked empty only if
// it shows no photo.
void PhotoSlideshow::pickRandom(const UUID &key, int attempts)
{
    auto *session = find(key);
    if (!session)
        return;
    if (attempts <= 0) {
        if (!showsPhoto(key))
            markEmpty(key);
        return;
    }
    const auto choices = PhotoSlideshowRules::candidates(session->files, currentURL(key));
    if (choices.empty())
        return;
    std::uniform_int_distribution<std::size_t> pick(0, choices.size() - 1);
    const auto url = choices[pick(m_random)];
    const Self self = m_self;
    m_queue.async(
        [self, key, url, pixels = session->pixels, generation = session->generation, attempts] {
            onMain(self,
                [key, url, generation, attempts, image = PhotoFolder::thumbnail(url, pixels)](
                    PhotoSlideshow &owner) mutable {
                    owner.applyPick(key, generation, attempts, url, std::move(image));
                });
        });
}

void PhotoSlideshow::applyPick(const UUID &key, std::int64_t generation, int attempts,
    const std::filesystem::path &url, std::optional<ArtworkImage> image)
{
    auto *session = find(key);
    if (!session || session->generation != generation || isDemo())
        return;
    if (!image) {
        // A file that cannot be decoded is not picked again until the next listing brings it back.
        // Losing the last one marks the client empty.
        std::erase(session->files, url);
        if (session->files.empty())
            markEmpty(key);
        else
            pickRandom(key, attempts - 1);
        return;
    }
    present(
        key, Photo { ++m_lastID, url, std::make_shared<const ArtworkImage>(std::move(*image)) });
    // Recorded only after a successful decode, so history holds photos that were really shown.
    // Going forward from an earlier position drops the entries after it.
    PhotoSlideshowRules::pushHistory(*session, url);
}

// The position stays where it is until the decode succeeds, so a failed step leaves the current
// photo and its place alone.
void PhotoSlideshow::showHistory(const UUID &key, std::int64_t index)
{
    auto *session = find(key);
    if (!session || index < 0 || index >= static_cast<std::int64_t>(session->history.size()))
        return;
    const auto url = session->history[static_cast<std::size_t>(index)];
    const Self self = m_self;
    m_queue.async(
        [self, key, url, pixels = session->pixels, generation = session->generation, index] {
            onMain(self,
                [key, url, generation, index, image = PhotoFolder::thumbnail(url, pixels)](
                    PhotoSlideshow &owner) mutable {
                    owner.applyHistory(key, generation, index, url, std::move(image));
                });
        });
}

void PhotoSlideshow::applyHistory(const UUID &key, std::int64_t generation, std::int64_t index,
    const std::filesystem::path &url, std::optional<ArtworkImage> image)
{
    // History may have moved during the decode. Once it is full, a new photo pushes out the oldest
    // and index 5 holds what was at 6, so the path is compared as well as the range.
    auto *session = find(key);
    if (!session || session->generation != generation || isDemo() || index < 0
        || index >= static_cast<std::int64_t>(session->history.size())
        || session->history[static_cast<std::size_t>(index)] != url)
        return;
    if (!image) {
        PhotoSlideshowRules::removeHistory(*session, static_cast<std::size_t>(index));
        return;
    }
    session->position = index;
    present(
        key, Photo { ++m_lastID, url, std::make_shared<const ArtworkImage>(std::move(*image)) });
}

// Shared end of random picks, history steps and demo steps. The outgoing photo is copied before
// `setFrame` replaces the map it lives in, and the one before that is let go.
void PhotoSlideshow::present(const UUID &key, Photo photo)
{
    std::optional<Photo> previous;
    if (const auto *shown = frame(key))
        previous = shown->current;
    setFrame(key, Frame { std::move(photo), std::move(previous), false });
    if (auto *session = find(key))
        session->shownAt = m_clock.now();
}

void PhotoSlideshow::markEmpty(const UUID &key)
{
    // A listing that stays empty comes through here on each reload, and the check avoids
    // publishing the same frame again.
    const auto *shown = frame(key);
    if (shown && shown->isEmpty)
        return;
    setFrame(key, Frame::empty());
}

void PhotoSlideshow::stepDemo(const UUID &key, std::int64_t step)
{
    auto *session = find(key);
    if (!isDemo() || !session)
        return;
    // Demo lists are never empty, because `setDemo` turns an empty one into none, so the remainder
    // by `count` is defined.
    const auto count = static_cast<std::int64_t>(m_demo->size());
    session->demoIndex
        = PhotoSlideshowRules::nextDemoIndex(session->demoIndex, step, count, m_demoStart);
    present(key,
        Photo {
            ++m_lastID, std::nullopt, (*m_demo)[static_cast<std::size_t>(session->demoIndex)] });
}

void PhotoSlideshow::setDemo(std::optional<std::vector<Image>> images)
{
    if (images && images->empty())
        images.reset();
    m_demo = std::move(images);
    m_demoStart = 0;
    for (auto &[key, session] : m_sessions) {
        // Each session forgets its place and takes the next starting image: with three images,
        // four sessions begin at 0, 1, 2 and 0.
        session->demoIndex = -1;
        if (isDemo()) {
            stepDemo(key, +1);
            continue;
        }
        // On leaving demo mode the demo image goes first, then the client becomes idle or has its
        // folder listed again for a new pick.
        removeFrame(key);
        if (!session->folder)
            setFrame(key, Frame::idle());
        else
            reloadFiles(key, true);
    }
}

void PhotoSlideshow::stop(const UUID &key)
{
    const auto found = m_sessions.find(key);
    if (found == m_sessions.end())
        return;
    // The timer is cancelled before the session that holds its handle is erased.
    if (found->second->timer)
        found->second->timer->cancel();
    m_sessions.erase(found);
    removeFrame(key);
}

bool PhotoSlideshow::canGoForward(const UUID &key) const
{
    if (isDemo())
        return true;
    const auto *found = session(key);
    // One listed file is enough, since `next` can pick at random beyond the end of history.
    return found && !found->files.empty();
}

bool PhotoSlideshow::canGoBack(const UUID &key) const
{
    if (isDemo())
        return false;
    const auto *found = session(key);
    return found && PhotoSlideshowRules::canGoBack(*found);
}

// Gives nothing for demo images, which have no path. `pickRandom` uses it to avoid showing the
// same photo twice running.
std::optional<std::filesystem::path> PhotoSlideshow::currentURL(const UUID &key) const
{
    const auto *shown = frame(key);
    if (!shown || !shown->current)
        return std::nullopt;
    return shown->current->url;
}

} // namespace tarnwick
