/*
 * Holds the parts of a Wayland drop that need no protocol object: which item a drag is over and
 * whether it took it, the reading of the source's list from a pipe, and the parsing and delivery
 * of that list. The drop target tells an item of entering and leaving as the pointer crosses
 * items. The list reader gathers bytes on the main queue and reports once, with the whole list or
 * with nothing on an error, an oversized list or a timeout.
 */
#include <TarnwickBar/Bar/BarWaylandDrops.h>

#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tarnwick {

namespace {

constexpr std::size_t listReadChunk = 64 * 1024;

} // namespace

std::vector<std::string> BarWaylandDrops::parseURIList(std::string_view list)
{
    std::vector<std::string> urls;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty() && !line.starts_with('#'))
            urls.emplace_back(line);
    }
    return urls;
}

bool BarWaylandDrops::deliver(const BarItemDropView &target, std::string_view list)
{
    QList<QUrl> urls;
    for (const std::string &url : parseURIList(list))
        urls.push_back(QUrl::fromEncoded(QByteArray::fromStdString(url)));
    QMimeData mime;
    mime.setUrls(urls);
    return target.performDrop(mime);
}

bool BarWaylandOffer::carriesURIList() const
{
    return std::find(mimeTypes.begin(), mimeTypes.end(), BarWaylandDrops::uriListType) != mimeTypes.end();
}

bool BarWaylandDropTarget::moveOver(const std::shared_ptr<BarStripButton> &item, const BarWaylandOffer &offer)
{
    // Motion within one item repeats its earlier answer, so dragEntered is not called again for
    // each event.
    if (item == m_item.lock())
        return m_taken;
    leave();
    m_item = item;
    BarItemDropView *target = item ? item->dropView() : nullptr;
    const auto carries = offer.carriesURIList() ? BarItemDropView::Carries::files : BarItemDropView::Carries::noFiles;
    m_taken = target && target->dragEntered(carries, offer.sourceActions).has_value();
    return m_taken;
}

void BarWaylandDropTarget::leave()
{
    const auto item = std::exchange(m_item, {}).lock();
    // Only an item that took the drag hears it leave; one that refused is dropped silently.
    if (item && item->dropView() && std::exchange(m_taken, false))
        item->dropView()->dragExited();
    m_taken = false;
}

// Ends the hover without dragExited, so the caller must see that the item gets either the drop or
// the exit. Null when the item refused or is gone.
std::shared_ptr<BarStripButton> BarWaylandDropTarget::takeDrop()
{
    const auto item = std::exchange(m_item, {}).lock();
    return std::exchange(m_taken, false) ? item : nullptr;
}

BarWaylandListRead::BarWaylandListRead(int descriptor, Completion completion, double timeLimit)
    : m_descriptor(descriptor)
    , m_completion(std::move(completion))
{
    // Only this end: the source's end is a file of its own, which it may write as it likes.
    fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    // The descriptor must be non-blocking by now, since readAvailable reads until nothing is left.
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readAvailable(); });
    m_timeLimit = Queue::main().asyncAfter(timeLimit, [this] { finish(std::nullopt); });
}

BarWaylandListRead::~BarWaylandListRead()
{
    stop();
}

void BarWaylandListRead::readAvailable()
{
    std::array<char, listReadChunk> chunk {};
    // Each finish may destroy the reader: nothing follows one.
    for (;;) {
        const ssize_t got = read(m_descriptor, chunk.data(), chunk.size());
        if (got > 0) {
            m_list.append(chunk.data(), static_cast<std::size_t>(got));
            if (m_list.size() > BarWaylandDrops::maximumListBytes)
                return finish(std::nullopt);
        } else if (got == 0) {
            // Zero bytes means every writing end is closed, so the list is whole, even if empty.
            return finish(std::move(m_list));
        } else if (errno != EINTR) {
            if (errno != EAGAIN)
                finish(std::nullopt);
            return;
        }
    }
}

// May run twice, from finish and then from the destructor; the second time the notifier is gone
// and the descriptor is -1.
void BarWaylandListRead::stop()
{
    if (m_timeLimit)
        m_timeLimit->cancel();
    // Its signal may be what is running.
    if (m_notifier) {
        // Switched off before the close, so it never watches a descriptor number that has been
        // closed or reused.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_descriptor >= 0)
        close(std::exchange(m_descriptor, -1));
}

void BarWaylandListRead::finish(std::optional<std::string> list)
{
    stop();
    // The completion may destroy this reader, so it runs from a local and no member is touched
    // after it. Emptying the member also makes a second finish do nothing.
    if (const auto completion = std::exchange(m_completion, {}))
        completion(std::move(list));
}

} // namespace tarnwick
