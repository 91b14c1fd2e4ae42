#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A shown module's status item and where it sits on screen (points, x growing to the right).
struct BarItemFrame
{
    BarModuleID id;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
};

// The status items' names, which the platform keys their remembered places by, and their order.
namespace BarItemOrder {

// The user-defaults key of the generation number that makes each rebuild's names new.
inline constexpr std::string_view generationKey = "bar.itemGeneration";

// The platform's key prefixes for a status item, in the order they are tested.
inline constexpr std::array<std::string_view, 3> statusItemKeyPrefixes {
    "NSStatusItem Preferred Position ", "NSStatusItem Visible ", "NSStatusItem VisibleCC "
};

// The leftmost module's item is created last.
std::vector<BarModuleID> creationOrder(std::vector<BarModuleID> order);
// "bar.cpu.12".
std::string autosaveName(BarModuleID id, std::int64_t generation);
// The module an autosave name names; text after the module is not examined.
std::optional<BarModuleID> moduleID(std::string_view autosaveName);
// Whether a user-defaults key is the platform's key for one of this application's items.
bool isOwnStatusItemKey(std::string_view key);
// The modules from left to right, or none while the items are not settled: a frame without
// width, or two items overlapping by more than one point.
std::optional<std::vector<BarModuleID>> orderFromFrames(std::vector<BarItemFrame> frames);

} // namespace BarItemOrder

} // namespace tarnwick
