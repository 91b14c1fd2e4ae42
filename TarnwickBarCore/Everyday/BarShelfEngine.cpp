/*
 * Holds the shared shelf document open between start() and stop() and sends each value it delivers
 * to the hub's state and into a locating pass. A pass goes from look() to the locating queue,
 * where locate() reads the file system, and back to apply() on the main thread. There the found
 * places are published, refreshed bookmarks are written back, and another pass starts if the items
 * have changed meanwhile. Edits from outside go through change() into the document, and so return
 * along the same path.
 */
#include <TarnwickBarCore/Everyday/BarShelfEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <algorithm>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Locating passes of every shelf engine, one after another, off the main thread.
Queue &backgroundQueue()
{
    // Created on first use and shared by the engines whose setup names no queue of their own.
    static SerialQueue queue("app.hollowmarsh.bar.shelf-locating");
    return queue;
}

std::vector<UUID> idsOf(const std::vector<SharedShelf::Item> &items)
{
    std::vector<UUID> ids;
    ids.reserve(items.size());
    for (const auto &item : items)
        ids.push_back(item.id);
    return ids;
}

} // namespace

BarShelfEngine::BarShelfEngine()
    : BarShelfEngine(Setup {})
{
}

BarShelfEngine::BarShelfEngine(Setup setup)
    : m_setup(std::move(setup))
{
}

SharedShelf BarShelfEngine::defaultShelf()
{
    return SharedShelf({}, true, std::nullopt, std::nullopt, {});
}

std::shared_ptr<BarShelfEngine> BarShelfEngine::of(const BarEveryday *hub)
{
    if (!hub)
        return nullptr;
    const auto entry = hub->engines().find(BarModuleID::shelf);
    if (entry == hub->engines().end())
        return nullptr;
    // The cast gives null when the engine registered under the shelf's id is of another type.
    return std::dynamic_pointer_cast<BarShelfEngine>(entry->second);
}

bool BarShelfEngine::addDropped(
    const BarEveryday *hub, const std::vector<std::string> &urls, Date now)
{
    const auto engine = of(hub);
    if (!engine || !engine->document())
        return false;
    const auto items = BarShelfText::items(urls, now);
    if (items.empty())
        return false;
    return engine->addItems(items);
}

BarShelfEngine::Pass BarShelfEngine::locate(
    const std::vector<SharedShelf::Item> &items, const FilePlaces &places)
{
    Pass pass;
    for (const auto &item : items) {
        // Recorded even when the file is not found: apply() compares this list with the shelf's
        // ids, and a left-out item would make them differ after each pass, starting passes without
        // end.
        pass.lookedAt.push_back(item.id);
        const auto location = SharedShelf::locate(item, places);
        const auto *found = std::get_if<SharedShelf::Location::Found>(&location.value);
        // An item not located gets no entry, so url() falls back to its stored path.
        if (!found)
            continue;
        pass.found[item.id] = found->url;
        // Kept only in memory, a refreshed bookmark is lost: a file moved twice is then out
        // of reach of the stale one, so it goes back into the document.
        if (found->refreshed && *found->refreshed != item.bookmark) {
            pass.refreshed.found[item.id] = { item.bookmark, found->refreshed, item.name,
                SharedShelf::standardPath(found->url) };
        }
    }
    return pass;
}

void BarShelfEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    m_document = std::make_unique<SharedDocument<SharedShelf>>(
        std::string(SharedShelf::documentName), defaultShelf());
    // Merged before the subscription exists, so the merge itself does not set off follow().
    SharedShelf::mergeEarlier(
        *m_document, sourceID, m_setup.boot(), [] { return SharedShelf::Earlier {}; });
    std::weak_ptr<BarShelfEngine> weak = weak_from_this();
    m_watch = m_document->subscribe([weak](const SharedShelf &shelf) {
        if (const auto engine = weak.lock())
            engine->follow(shelf);
    });
}

void BarShelfEngine::stop()
{
    // The looking flag is left alone here: a pass still out reaches apply() even after the stop,
    // and is what clears it.
    m_watch = {};
    m_document.reset();
    m_found.clear();
}

void BarShelfEngine::follow(const SharedShelf &shelf)
{
    if (const auto hub = m_hub.lock())
        hub->update([items = shelf.items](BarEverydayState &state) { state.shelf = items; });
    look(shelf.items);
}

void BarShelfEngine::look(const std::vector<SharedShelf::Item> &items)
{
    // A request made during a pass is not queued; apply() notices the changed ids when that pass
    // ends and looks again.
    if (m_looking)
        return;
    m_looking = true;
    // A strong reference, unlike the weak one in start(): the engine has to live until apply() has
    // run. The places are fetched here, on the calling thread, before the work moves to the queue.
    auto self = shared_from_this();
    locatingQueue().async([self, items, places = m_setup.places()] {
        auto pass = locate(items, places);
        Queue::main().async([self, pass = std::move(pass)]() mutable { self->apply(std::move(pass)); });
    });
}

void BarShelfEngine::apply(Pass pass)
{
    m_looking = false;
    // Signals only a real change, and only after the new map is in place, since handlers call
    // url() in response.
    if (pass.found != m_found) {
        m_found = std::move(pass.found);
        m_foundChanged.emit();
    }
    // The engine may have been stopped while the pass was out; there is then no document to write
    // to or compare with.
    if (!m_document)
        return;
    writeBack(pass.refreshed);
    // Read after the write-back, which may have changed the document. If the pass looked at A and
    // B and C was added meanwhile, the lists differ and a new pass starts; a changed order counts
    // as well. If the write-back has already started one, look() returns at once.
    const auto &items = m_document->value().items;
    if (idsOf(items) != pass.lookedAt)
        look(items);
}

void BarShelfEngine::writeBack(const SharedShelf::Patch &refreshed)
{
    if (refreshed.isEmpty())
        return;
    // An update that changes nothing still hands the value to the subscriber, which would
    // start one more pass: write only what really changes.
    SharedShelf patched = m_document->value();
    patched.apply(refreshed);
    if (patched == m_document->value())
        return;
    // Hands over the patch, not the patched copy, so it is applied to the value the document
    // passes in.
    m_document->update([refreshed](SharedShelf &shelf) { shelf.apply(refreshed); });
}

Queue &BarShelfEngine::locatingQueue() const
{
    return m_setup.locating ? *m_setup.locating : backgroundQueue();
}

std::optional<fs::path> BarShelfEngine::url(const SharedShelf::Item &item) const
{
    // The map holds the last finished pass, so an item added since then resolves to its stored
    // path until the next one ends.
    if (const auto found = m_found.find(item.id); found != m_found.end())
        return found->second;
    if (item.path)
        return fs::path(*item.path);
    return std::nullopt;
}

bool BarShelfEngine::addItems(const std::vector<SharedShelf::Item> &items)
{
    return change([&items](SharedShelf &shelf) { shelf.insert(items); });
}

void BarShelfEngine::remove(const UUID &id)
{
    change([&id](SharedShelf &shelf) { shelf.remove({ id }); });
}

void BarShelfEngine::clear()
{
    change([](SharedShelf &shelf) { shelf.removeAll(); });
}

bool BarShelfEngine::keepsAfterRestart() const
{
    return m_document ? m_document->value().keepsAfterRestart : true;
}

void BarShelfEngine::setKeepsAfterRestart(bool keeps)
{
    change([keeps](SharedShelf &shelf) { shelf.keepsAfterRestart = keeps; });
}

Subscription BarShelfEngine::subscribeToFound(std::function<void()> handler)
{
    return m_foundChanged.subscribe(std::move(handler));
}

bool BarShelfEngine::change(const std::function<void(SharedShelf &)> &change)
{
    // With no open document the edit is not run at all and the answer is false; otherwise the
    // answer tells whether the update was saved.
    return m_document && isSaved(m_document->update(change));
}

} // namespace tarnwick
