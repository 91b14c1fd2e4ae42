/*
 * Supplies artwork and application icons for now-playing sources, keeping decoded images and the
 * encoded bytes they came from in two separately limited stores. Arriving artwork is decoded on
 * the caller's thread and stored on the main queue. When an image has been evicted but its bytes
 * remain, restoreArtwork decodes them again on the work queue. While artwork is awaited, a source
 * goes on showing its previous image for a limited time. Queued work holds the monitor weakly and
 * does nothing once it is gone.
 */
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>

#include <TarnwickPlatform/Support/Base64.h>

#include <algorithm>

namespace tarnwick {

namespace {

// Moves the key to the newest place, or adds it there.
void touch(std::vector<std::string> &order, const std::string &key)
{
    std::erase(order, key);
    order.push_back(key);
}

} // namespace

NowPlayingMonitor::Image NowPlayingMonitor::artwork(const NowPlayingSource &source)
{
    if (!source.artworkKey)
        return nullptr;
    const auto &key = *source.artworkKey;
    if (const auto found = artworks().find(key); found != artworks().end()) {
        // Remembered per source, so this image can stand in when the source moves on to a key
        // whose artwork has yet to come.
        m_shownArtwork[source.id()] = found->second;
        return found->second;
    }
    restoreArtwork(key);
    const auto awaited = m_awaitedArtwork.find(key);
    // The previous image is carried over only for a key registered by awaitArtwork, and only until
    // artworkCarryOver has passed since then.
    if (awaited == m_awaitedArtwork.end()
        || !(m_environment.clock->now().secondsSince(awaited->second) < artworkCarryOver))
        return nullptr;
    const auto shown = m_shownArtwork.find(source.id());
    return shown == m_shownArtwork.end() ? nullptr : shown->second;
}

std::optional<ApplicationIcon> NowPlayingMonitor::icon(const NowPlayingSource &source)
{
    if (!source.appID)
        return std::nullopt;
    if (const auto found = m_icons.find(*source.appID); found != m_icons.end())
        return found->second;
    auto found = m_environment.findIcon ? m_environment.findIcon(*source.appID) : std::nullopt;
    // Only icons that were found are kept; a missing one is looked up again on the next call.
    if (found)
        m_icons.emplace(*source.appID, *found);
    return found;
}

void NowPlayingMonitor::awaitArtwork(const std::vector<NowPlayingSource> &sources, Date now)
{
    std::set<std::string> keys;
    for (const auto &source : sources) {
        if (source.artworkKey)
            keys.insert(*source.artworkKey);
    }
    // Keys no source uses any more are forgotten, so one that returns later starts a fresh wait.
    std::erase_if(m_awaitedArtwork, [&keys](const auto &entry) { return !keys.contains(entry.first); });
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    for (const auto &key : keys) {
        // A key already awaited keeps its first time, so repeated calls do not prolong the
        // carry-over.
        if (artworks().contains(key) || m_awaitedArtwork.contains(key))
            continue;
        m_awaitedArtwork[key] = now;
        restoreArtwork(key);
        Queue::main().asyncAfter(awaitedArtworkCheckDelay, [weak, key] {
            if (const auto monitor = weak.lock())
                monitor->checkAwaitedArtwork(key);
        });
    }
}

void NowPlayingMonitor::checkAwaitedArtwork(const std::string &key)
{
    if (artworks().contains(key) || !m_awaitedArtwork.contains(key))
        return;
    m_artworkAnnouncement.emit();
}

void NowPlayingMonitor::artworkArrived(const std::string &base64, const std::string &key)
{
    auto bytes = Base64::decode(base64);
    if (!bytes)
        return;
    auto image = decodeArtwork(*bytes, shownArtworkSide);
    if (!image)
        return;
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    Queue::main().async([weak, bytes = std::move(*bytes),
                         image = std::make_shared<const ArtworkImage>(std::move(*image)), key]() mutable {
        if (const auto monitor = weak.lock())
            monitor->storeArtworkData(std::move(bytes), std::move(image), key);
    });
}

void NowPlayingMonitor::storeArtworkData(std::string bytes, Image image, const std::string &key)
{
    m_artworkData[key] = std::move(bytes);
    touch(m_artworkDataOrder, key);
    // The order changes on storing, not on reading, so the entry stored longest ago goes first.
    while (m_artworkDataOrder.size() > artworkDataCapacity) {
        m_artworkData.erase(m_artworkDataOrder.front());
        m_artworkDataOrder.erase(m_artworkDataOrder.begin());
    }
    storeArtworkImage(std::move(image), key);
}

void NowPlayingMonitor::storeArtworkImage(Image image, const std::string &key)
{
    // Changes are made to a copy and published through set; the copy is cheap in pixels, as the
    // map holds shared pointers.
    auto images = artworks();
    images[key] = std::move(image);
    m_artworks.set(images);
    touch(m_artworkOrder, key);
    while (m_artworkOrder.size() > artworkImageCapacity) {
        images.erase(m_artworkOrder.front());
        m_artworkOrder.erase(m_artworkOrder.begin());
        m_artworks.set(images);
    }
}

void NowPlayingMonitor::restoreArtwork(const std::string &key)
{
    if (artworks().contains(key))
        return;
    const auto data = m_artworkData.find(key);
    // The data check comes first, so a key is marked as restoring only when a decode will follow.
    // A failed insert means one is already running.
    if (data == m_artworkData.end() || !m_restoringArtwork.insert(key).second)
        return;
    const std::weak_ptr<NowPlayingMonitor> weak = weak_from_this();
    // The bytes are copied into the task because their entry may be evicted while it decodes.
    m_environment.workQueue->async([weak, bytes = data->second, key] {
        auto decoded = decodeArtwork(bytes, shownArtworkSide);
        Queue::main().async([weak, decoded = std::move(decoded), key]() mutable {
            const auto monitor = weak.lock();
            if (!monitor)
                return;
            // The mark is cleared even when decoding failed; otherwise the key could never be
            // restored again.
            monitor->m_restoringArtwork.erase(key);
            if (decoded)
                monitor->storeArtworkImage(std::make_shared<const ArtworkImage>(std::move(*decoded)), key);
        });
    });
}

} // namespace tarnwick
