/*
 * Turns an order of modules into status item names and creation order, and reads both back from
 * the platform's keys and from frames on screen. autosaveName and moduleID are a pair: the first
 * writes prefix, module and generation joined by dots, the second reads the module back and
 * ignores the generation. isOwnStatusItemKey strips a platform prefix and relies on moduleID for
 * the rest.
 */
#include <TarnwickBarCore/Items/BarItemOrder.h>

#include <algorithm>

namespace tarnwick::BarItemOrder {

namespace {

constexpr std::string_view namePrefix = "bar";
// Neighbours may overlap by this much and still count as settled.
constexpr double overlapTolerance = 1.0;

// The pieces are views into the caller's text and must not outlive it. Empty pieces are dropped,
// so "bar..cpu" gives "bar" and "cpu".
std::vector<std::string_view> nonEmptyPieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return pieces;
}

} // namespace

std::vector<BarModuleID> creationOrder(std::vector<BarModuleID> order)
{
    std::ranges::reverse(order);
    return order;
}

std::string autosaveName(BarModuleID id, std::int64_t generation)
{
    return std::string(namePrefix) + "." + std::string(toString(id)) + "."
        + std::to_string(generation);
}

std::optional<BarModuleID> moduleID(std::string_view autosaveName)
{
    const auto pieces = nonEmptyPieces(autosaveName);
    if (pieces.size() < 2 || pieces[0] != namePrefix)
        return std::nullopt;
    return fromString<BarModuleID>(pieces[1]);
}

bool isOwnStatusItemKey(std::string_view key)
{
    // Each prefix ends in a space, so a "VisibleCC" key cannot match the shorter "Visible" one.
    const auto prefix = std::ranges::find_if(
        statusItemKeyPrefixes, [&](std::string_view candidate) { return key.starts_with(candidate); });
    if (prefix == statusItemKeyPrefixes.end())
        return false;
    return moduleID(key.substr(prefix->size())).has_value();
}

std::optional<std::vector<BarModuleID>> orderFromFrames(std::vector<BarItemFrame> frames)
{
    if (frames.empty())
        return std::nullopt;
    // Written as a negation so that a NaN width is rejected along with zero and negative ones.
    if (std::ranges::any_of(frames, [](const BarItemFrame &frame) { return !(frame.width > 0); }))
        return std::nullopt;
    // Sorted before the overlap check: frames come in the order before a drag, in which a moved
    // item always starts before its new left neighbour ends.
    std::ranges::stable_sort(frames, {}, &BarItemFrame::minX);
    for (std::size_t index = 1; index < frames.size(); ++index) {
        // With a left neighbour ending at 100, a start of 99 is accepted and 98.5 is not.
        if (frames[index].minX() < frames[index - 1].maxX() - overlapTolerance)
            return std::nullopt;
    }
    std::vector<BarModuleID> order;
    order.reserve(frames.size());
    for (const auto &frame : frames)
        order.push_back(frame.id);
    return order;
}

} // namespace tarnwick::BarItemOrder
