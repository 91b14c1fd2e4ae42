#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;
class Queue;

// The shelf module's engine: keeps the shared shelf open while the module is wanted, copies its
// items into the hub's state, finds out off the main thread where each file is now, and applies
// the changes the menu bar, the panel and the options ask for.
class BarShelfEngine final : public BarEverydayEngine,
                             public std::enable_shared_from_this<BarShelfEngine>
{
public:
    // The engine's source id in the shelf's merge bookkeeping.
    static constexpr std::string_view sourceID = "bar";

    struct Setup
    {
        std::function<SharedShelf::Boot()> boot = SharedShelf::Boot::current;
        // Where locating passes run, one at a time; none: a background queue of the process.
        Queue *locating = nullptr;
        std::function<FilePlaces()> places = FilePlaces::system;
    };

    // What one locating pass found: where each located file is, the bookmarks that came out
    // fresher than the stored ones, and the ids it looked at, in shelf order.
    struct Pass
    {
        std::map<UUID, std::filesystem::path> found;
        SharedShelf::Patch refreshed;
        std::vector<UUID> lookedAt;
    };

    BarShelfEngine();
    explicit BarShelfEngine(Setup setup);

    // A shelf this program creates keeps its files after a restart until the user says not to.
    static SharedShelf defaultShelf();
    // The hub's engine for the shelf, when it is a shelf engine.
    static std::shared_ptr<BarShelfEngine> of(const BarEveryday *hub);
    // Makes shelf items of the dropped URLs and adds them; false when nothing could take them
    // (no running engine, no open document, no local file among the URLs).
    static bool addDropped(const BarEveryday *hub, const std::vector<std::string> &urls, Date now);
    // Reads the file system: call it off the main thread.
    static Pass locate(const std::vector<SharedShelf::Item> &items, const FilePlaces &places);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

    // Where the panel shows and drags the item: where the last pass found it, else its stored
    // path (unchecked), else nothing.
    std::optional<std::filesystem::path> url(const SharedShelf::Item &item) const;
    // True when the shelf holds them afterwards (items already on it are skipped).
    bool addItems(const std::vector<SharedShelf::Item> &items);
    void remove(const UUID &id);
    void clear();
    // The open document's flag; true with no document.
    bool keepsAfterRestart() const;
    void setKeepsAfterRestart(bool keeps);

    SharedDocument<SharedShelf> *document() const { return m_document.get(); }
    const std::map<UUID, std::filesystem::path> &found() const { return m_found; }
    bool isLooking() const { return m_looking; }
    // Told when a pass changed where files are, so views ask url() again.
    [[nodiscard]] Subscription subscribeToFound(std::function<void()> handler);

private:
    void follow(const SharedShelf &shelf);
    void look(const std::vector<SharedShelf::Item> &items);
    void apply(Pass pass);
    void writeBack(const SharedShelf::Patch &refreshed);
    // True when the document holds the change; false with no open document.
    bool change(const std::function<void(SharedShelf &)> &change);
    Queue &locatingQueue() const;

    Setup m_setup;
    std::unique_ptr<SharedDocument<SharedShelf>> m_document;
    Subscription m_watch;
    std::weak_ptr<BarEveryday> m_hub;
    std::map<UUID, std::filesystem::path> m_found;
    bool m_looking = false;
    Signal<> m_foundChanged;
};

} // namespace tarnwick
