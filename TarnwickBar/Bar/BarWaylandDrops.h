#pragma once

#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <Qt>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace tarnwick {

class BarStripButton;
struct BarItemDropView;

// What the strip's layer surface makes of drags from Wayland programs, apart from the protocol:
// the dropped list, the answer an item gives a drag's offer, and the reading of what is dropped.
namespace BarWaylandDrops {

// The one type of an offer the strip reads: files come as a list of their URLs.
inline constexpr std::string_view uriListType = "text/uri-list";
// The most a dropped list may hold: far more than the files a person drags at once.
inline constexpr std::size_t maximumListBytes = 1 << 20;
// How long the drag's source may take to hand its list over.
inline constexpr double listReadTimeLimit = 5;

// The URLs of a text/uri-list, in order, as the list spells them: lines end in CRLF (a bare LF
// too), and comment lines (starting with "#") and blank lines are skipped.
std::vector<std::string> parseURIList(std::string_view list);

// Hands a dropped list to an item's drop target as an X11 drop of the same URLs is handed: the
// local files among them go to `onDrop`, and its hover ends. True when there were files.
bool deliver(const BarItemDropView &target, std::string_view list);

} // namespace BarWaylandDrops

// What a drag's offer has told of itself.
struct BarWaylandOffer
{
    std::vector<std::string> mimeTypes;
    // What its source lets be done with the data. A source of the protocol's first versions
    // tells nothing, and its data is copied.
    Qt::DropActions sourceActions = Qt::CopyAction;

    bool carriesURIList() const;
};

// The item a drag from a Wayland program is over, and whether it takes the drag's offer there,
// told to the item's drop target as the X11 strip tells it: moving onto another item is leaving
// one and entering the next.
class BarWaylandDropTarget
{
public:
    // The drag is now over `item` (none: over no item); true when the item takes the offer.
    bool moveOver(const std::shared_ptr<BarStripButton> &item, const BarWaylandOffer &offer);
    // The drag left the strip, or its source gave up.
    void leave();
    // The item that takes the dropped offer, none if refused; the drag is over. The item's drop
    // target is told about the drop itself once the data is read.
    std::shared_ptr<BarStripButton> takeDrop();

private:
    std::weak_ptr<BarStripButton> m_item;
    bool m_taken = false;
};

// Reads what a drag's source writes into a pipe until it closes its end, without blocking the
// main loop. Cut short past `maximumListBytes`, on a read error or at the time limit: a source
// that never closes its end holds nothing for long.
class BarWaylandListRead
{
public:
    // Told once: the list, or none when the read was cut short. It may destroy the reader.
    using Completion = std::function<void(std::optional<std::string> list)>;

    // Takes `descriptor`, the pipe's read end.
    BarWaylandListRead(int descriptor, Completion completion,
        double timeLimit = BarWaylandDrops::listReadTimeLimit);
    // Ends the read unfinished, telling nobody.
    ~BarWaylandListRead();
    BarWaylandListRead(const BarWaylandListRead &) = delete;
    BarWaylandListRead &operator=(const BarWaylandListRead &) = delete;

private:
    void readAvailable();
    void stop();
    void finish(std::optional<std::string> list);

    int m_descriptor;
    Completion m_completion;
    std::string m_list;
    std::unique_ptr<QSocketNotifier> m_notifier;
    WorkItemHandle m_timeLimit;
};

} // namespace tarnwick
