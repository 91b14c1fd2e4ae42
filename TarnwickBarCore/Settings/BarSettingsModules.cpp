// The queries and rearrangements of the module list that the registry and the welcome flow use.

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <algorithm>
#include <iterator>

namespace tarnwick {

namespace {

using Modules = std::vector<BarModuleConfig>;

// Gives an iterator for editing in place; it equals end() when the module has no entry, so callers
// must test it before use.
Modules::iterator entryOf(Modules &modules, BarModuleID id)
{
    return std::ranges::find(modules, id, &BarModuleConfig::id);
}

std::vector<BarModuleID> identifiers(const Modules &modules)
{
    std::vector<BarModuleID> ids;
    ids.reserve(modules.size());
    for (const auto &module : modules)
        ids.push_back(module.id);
    return ids;
}

// Removes the entry at `from` and inserts it at min(position, entries left).
void reinsert(Modules &modules, std::size_t from, std::size_t position)
{
    // Copied, not referenced, because the erase below shifts later entries into this place.
    const auto entry = modules[from];
    modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(from));
    // The position counts in the list after the removal. Moving entry 0 of A, B, C, D to position
    // 2 gives B, C, A, D, and a position past the end appends.
    const auto target = std::min(position, modules.size());
    modules.insert(modules.begin() + static_cast<std::ptrdiff_t>(target), entry);
}

} // namespace

BarModuleConfig BarSettings::config(BarModuleID id) const
{
    const auto entry = std::ranges::find(modules, id, &BarModuleConfig::id);
    // The fallback entry is a temporary value and is not added to the list, so asking for a
    // missing module changes nothing.
    return entry != modules.end() ? *entry : BarModuleConfig(id, false, std::nullopt);
}

bool BarSettings::isOn(BarModuleID id) const
{
    return config(id).isOn;
}

BarItemStyle BarSettings::style(BarModuleID id) const
{
    return config(id).style;
}

std::optional<std::size_t> BarSettings::index(BarModuleID id) const
{
    const auto entry = std::ranges::find(modules, id, &BarModuleConfig::id);
    if (entry == modules.end())
        return std::nullopt;
    return static_cast<std::size_t>(entry - modules.begin());
}

std::vector<BarModuleConfig> BarSettings::shownModules(
    const BarModuleAvailability &availability) const
{
    std::vector<BarModuleConfig> shown;
    std::ranges::copy_if(modules, std::back_inserter(shown), [&](const BarModuleConfig &module) {
        // A module can stay on in the list while it is unavailable; it is only left out of this
        // result.
        return module.isOn && availability.isAvailable(module.id);
    });
    return shown;
}

std::vector<BarModuleConfig> BarSettings::barModules(
    const BarModuleAvailability &availability) const
{
    return welcomeFinished ? shownModules(availability) : std::vector<BarModuleConfig> {};
}

void BarSettings::setOn(BarModuleID id, bool isOn)
{
    if (const auto entry = entryOf(modules, id); entry != modules.end())
        entry->isOn = isOn;
}

void BarSettings::setStyle(BarItemStyle style, BarModuleID id)
{
    // Unlike BarModuleConfig::fromJSON, which takes a stored style as it is, a change made here
    // must be a style the module offers.
    if (!info(id).offers(style))
        return;
    if (const auto entry = entryOf(modules, id); entry != modules.end())
        entry->style = style;
}

void BarSettings::move(BarModuleID id, int to)
{
    const auto from = index(id);
    if (!from)
        return;
    // Clamped before the cast: -1 would otherwise become a huge unsigned number and send the entry
    // to the end instead of the start.
    reinsert(modules, *from, static_cast<std::size_t>(std::max(to, 0)));
}

void BarSettings::move(BarModuleID id, int by, const BarModuleAvailability &availability)
{
    // Steps are counted among the shown modules, so that a move passes over hidden entries. Only
    // the sign of the offset matters: 3 moves as far as 1.
    const auto shown = identifiers(shownModules(availability));
    const auto place = std::ranges::find(shown, id);
    if (place == shown.end())
        return;
    const bool towardsStart = by < 0;
    if (towardsStart ? place == shown.begin() : std::next(place) == shown.end())
        return;
    const auto neighbour = towardsStart ? *std::prev(place) : *std::next(place);
    const auto neighbourIndex = index(neighbour);
    const auto from = index(id);
    if (!neighbourIndex || !from)
        return;
    // The neighbour's index was taken before the removal, which suits both directions. In A, h, B
    // with h hidden, moving A towards the end inserts at 2 after the removal and gives h, B, A;
    // moving B towards the start inserts at 0 and gives B, A, h.
    reinsert(modules, *from, *neighbourIndex);
}

void BarSettings::move(const std::set<int> &fromOffsets, int toOffset)
{
    const auto count = static_cast<int>(modules.size());
    Modules moved;
    // A set iterates in ascending order, so the moved entries keep their relative order. Offsets
    // outside the list are skipped.
    for (const auto offset : fromOffsets) {
        if (offset >= 0 && offset < count)
            moved.push_back(modules[static_cast<std::size_t>(offset)]);
    }
    if (moved.empty())
        return;
    const auto isMoved = [&](const BarModuleConfig &module) {
        return std::ranges::find(moved, module.id, &BarModuleConfig::id) != moved.end();
    };
    const auto target = static_cast<std::size_t>(std::clamp(toOffset, 0, count));
    // The target refers to the list before the removal, so this count must come before the erase.
    // Moving offsets 0 and 2 of A, B, C, D to 3 finds only B kept before the target; B, D remain,
    // and inserting at 1 gives B, A, C, D.
    const auto keptBefore = static_cast<std::size_t>(std::count_if(
        modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(target),
        [&](const BarModuleConfig &module) { return !isMoved(module); }));
    std::erase_if(modules, isMoved);
    const auto insertion = std::min(keptBefore, modules.size());
    modules.insert(modules.begin() + static_cast<std::ptrdiff_t>(insertion), moved.begin(),
        moved.end());
}

bool BarSettings::applyBarOrder(const std::vector<BarModuleID> &order,
    const BarModuleAvailability &availability, const std::set<BarModuleID> &skipping)
{
    std::vector<BarModuleID> expected;
    for (const auto &module : shownModules(availability)) {
        if (!skipping.contains(module.id))
            expected.push_back(module.id);
    }
    if (order == expected)
        return false;
    // Comparing sets alone would accept a repeat: A, A, B has the same set as A, B, and only the
    // size tells them apart.
    if (order.size() != expected.size()
        || std::set(order.begin(), order.end()) != std::set(expected.begin(), expected.end()))
        return false;
    std::vector<std::size_t> slots;
    for (std::size_t position = 0; position < modules.size(); ++position) {
        if (std::ranges::find(expected, modules[position].id) != expected.end())
            slots.push_back(position);
    }
    // Collected in full before any slot is written, because config reads the same list. With h
    // hidden, A, h, B, C and the order C, A, B use slots 0, 2 and 3 and give C, h, A, B.
    Modules replacements;
    for (const auto id : order)
        replacements.push_back(config(id));
    // Equal counts while every module has one entry; the bound keeps a list with repeats safe.
    for (std::size_t slot = 0; slot < std::min(slots.size(), replacements.size()); ++slot)
        modules[slots[slot]] = replacements[slot];
    return true;
}

} // namespace tarnwick
