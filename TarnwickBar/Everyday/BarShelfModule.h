#pragma once

#include <TarnwickBar/Everyday/BarEverydayEngine.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QScrollArea;

namespace tarnwick {

class BarEveryday;
class BarPanel;
class BarRow;
class BarButton;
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

// What the shelf panel shows, from the hub's items and the running engine.
struct BarShelfPanelModel
{
    static constexpr std::string_view title = "Shelf";
    static constexpr std::string_view emptyTitle = "Nothing on the shelf";
    static constexpr std::string_view emptyDetail
        = "Drop files here or on the Shelf in the menu bar. They're on Orrery's and the Jetty's "
          "shelf too.";
    static constexpr std::string_view footer = "Shared with Orrery and Jetty";
    static constexpr std::string_view clearLink = "Clear the shelf";
    static constexpr std::string_view clearLinkHelp
        = "Take every file off the shelf (the files stay where they are)";
    static constexpr std::string_view takeOffHelp = "Take it off the shelf";
    static constexpr double rowHeight = 46;
    static constexpr std::size_t rowsWithoutScrolling = 7;

    struct Row
    {
        UUID id;
        std::string name;
        std::optional<std::filesystem::path> url;
        std::string toolTip;
        std::string takeOffLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // The count text: empty for none, "1 file", "8 files".
    std::string detail;
    std::vector<Row> rows;
    // The list's height: up to seven rows show without scrolling.
    double listHeight = 0;
    bool showsClearLink = false;

    static BarShelfPanelModel make(const std::vector<SharedShelf::Item> &items,
        const BarShelfEngine *engine, bool interactive);

    friend bool operator==(const BarShelfPanelModel &, const BarShelfPanelModel &) = default;
};

// The panel under the shelf's item: the shelf's files, each draggable out and removable, and
// a drop target for more. With `interactive` false nothing in it acts and drops are refused.
class BarShelfPanel final : public BarModulePanelView
{
public:
    static constexpr double borderRadius = 26;
    static constexpr double borderWidth = 2;

    BarShelfPanel(std::shared_ptr<BarEveryday> everyday, bool interactive, QWidget *parent = nullptr);
    // The panel root's shelf panel: always interactive.
    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarShelfPanelModel &model() const { return m_model; }
    bool isTargeted() const { return m_targeted; }
    void reevaluate() override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *list();
    void setTargeted(bool targeted);
    void followEngine();
    std::shared_ptr<BarShelfEngine> engine() const;

    std::weak_ptr<BarEveryday> m_everyday;
    bool m_interactive;
    bool m_targeted = false;
    bool m_built = false;
    BarShelfPanelModel m_model;
    BarPanel *m_panel;
    QWidget *m_border;
    std::weak_ptr<BarShelfEngine> m_followed;
    Subscription m_foundSubscription;
};

// What the shelf's options section shows.
struct BarShelfOptionsModel
{
    static constexpr std::string_view heading = "Shelf";
    static constexpr std::string_view switchTitle = "Keep files after a restart";
    static constexpr std::string_view switchDetail = "The same setting as Orrery's";
    static constexpr std::string_view rowTitle = "On the shelf";
    static constexpr std::string_view clearTitle = "Clear";

    bool keepsAfterRestart = true;
    // "Shelf, empty", "Shelf, 1 file", "Shelf, 3 files".
    std::string summary;
    bool canClear = false;

    static BarShelfOptionsModel make(
        const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine);

    friend bool operator==(const BarShelfOptionsModel &, const BarShelfOptionsModel &) = default;
};

// The shelf's section of its settings page: the keeps-after-restart switch, stored in the shared
// shelf itself, and the count with a button that empties the shelf.
class BarShelfOptions final : public QWidget
{
public:
    explicit BarShelfOptions(std::shared_ptr<BarEveryday> everyday, QWidget *parent = nullptr);
    static QWidget *make(const BarEverydayViewContext &context);

    const BarShelfOptionsModel &model() const { return m_model; }
    BarButton &clearButton() const { return *m_clear; }
    void reevaluate();

private:
    std::shared_ptr<BarShelfEngine> engine() const;

    std::weak_ptr<BarEveryday> m_everyday;
    BarShelfOptionsModel m_model;
    BarRow *m_row;
    BarButton *m_clear;
    Subscription m_stateSubscription;
};

} // namespace tarnwick
