/*
 * Carries out the set operations on parts and derives the figures that raw readings don't hold
 * directly. `names` builds one table of the known flags from `BarFigures`, sorted by bit, and both
 * `members` and `description` walk it, so they share its order and skip bits it doesn't list. The
 * readings' methods guard their divisions against zero totals and cap results that inconsistent
 * counters would push out of range.
 */
#include <TarnwickBarCore/System/BarParts.h>

#include <TarnwickBarCore/System/BarFigures.h>

#include <algorithm>

namespace tarnwick {

BarParts::BarParts(std::initializer_list<BarParts> flags)
{
    for (BarParts flag : flags)
        rawValue |= flag.rawValue;
}

const std::vector<std::pair<BarParts, std::string>> &BarParts::names()
{
    // Filled on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const auto table = [] {
        std::vector<std::pair<BarParts, std::string>> named;
        for (const auto &figure : BarFigures::all())
            named.emplace_back(figure.part, std::string(figure.name));
        std::sort(named.begin(), named.end(),
            [](const auto &a, const auto &b) { return a.first.rawValue < b.first.rawValue; });
        return named;
    }();
    return table;
}

BarPartsInsertion BarParts::insert(BarParts member)
{
    // Must be tested before the union, after which the member is always present. With several
    // flags one missing bit is enough: inserting 0x3 into 0x1 reports true.
    const bool inserted = !contains(member);
    *this |= member;
    return { inserted, member };
}

std::optional<BarParts> BarParts::remove(BarParts member)
{
    // Taken before the subtraction clears the shared bits. Removing 0x6 from 0x3 returns 0x2 and
    // leaves 0x1.
    const BarParts common = *this & member;
    *this -= member;
    if (common.isEmpty())
        return std::nullopt;
    return common;
}

std::optional<BarParts> BarParts::update(BarParts member)
{
    // The overlap as it was before the union: updating 0x1 with 0x3 returns 0x1, and the set
    // becomes 0x3.
    const BarParts present = *this & member;
    *this |= member;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

std::vector<BarParts> BarParts::members() const
{
    std::vector<BarParts> result;
    for (const auto &[flag, name] : names()) {
        if (contains(flag))
            result.push_back(flag);
    }
    return result;
}

std::string BarParts::description() const
{
    std::string text;
    for (const auto &[flag, name] : names()) {
        if (!contains(flag))
            continue;
        if (!text.empty())
            text += ", ";
        text += name;
    }
    // A set that holds nothing but unlisted bits also reads "none", although `isEmpty` is false
    // for it.
    return text.empty() ? "none" : text;
}

double BarCPUReading::idle() const
{
    // A total of 1.02 would leave -0.02, which is reported as 0.
    const double rest = 1 - total;
    return rest > 0 ? rest : 0;
}

double BarMemoryReading::usedFraction() const
{
    if (total == 0)
        return 0;
    return std::min(1.0, static_cast<double>(used) / static_cast<double>(total));
}

std::uint64_t BarMemoryReading::free() const
{
    // Compared without adding, so huge counts cannot wrap.
    if (used >= total || cached >= total - used)
        return 0;
    return total - used - cached;
}

std::string_view title(BarInterfaceKind kind)
{
    switch (kind) {
    case BarInterfaceKind::wifi: return "Wi-Fi";
    case BarInterfaceKind::ethernet: return "Ethernet";
    case BarInterfaceKind::other: break;
    }
    return "Network";
}

std::string_view symbolName(BarInterfaceKind kind)
{
    switch (kind) {
    case BarInterfaceKind::wifi: return "wifi";
    case BarInterfaceKind::ethernet: return "cable.connector.horizontal";
    case BarInterfaceKind::other: break;
    }
    return "network";
}

bool BarNetworkInfo::isConnected() const
{
    return interface && (localIPv4 || localIPv6);
}

const BarNetworkInfo &BarNetworkInfo::offline()
{
    static const BarNetworkInfo info {};
    return info;
}

BarVolume::BarVolume(std::string name, std::string path, std::int64_t total, std::int64_t free,
    bool isStartup, bool isRemovable)
    : name(std::move(name))
    , path(std::move(path))
    , total(std::max<std::int64_t>(0, total))
    , free(std::min(std::max<std::int64_t>(0, free), this->total))
    , isStartup(isStartup)
    , isRemovable(isRemovable)
{
}

double BarVolume::usedFraction() const
{
    if (total < 1)
        return 0;
    return static_cast<double>(total - free) / static_cast<double>(total);
}

std::optional<double> BarBatteryHealth::healthFraction() const
{
    // Both capacities must be present and at least 1, which also rules out dividing by zero. 4800
    // of 5000 gives 0.96, and 5100 of 5000 is capped at 1.
    if (!designCapacity || !maxCapacity || *designCapacity < 1 || *maxCapacity < 1)
        return std::nullopt;
    return std::min(1.0, static_cast<double>(*maxCapacity) / *designCapacity);
}

BarPingReading::BarPingReading(std::string host, Outcome outcome, std::optional<double> milliseconds)
    : host(std::move(host))
    , outcome(outcome)
    , milliseconds(outcome == Outcome::answered ? milliseconds : std::nullopt)
{
}

} // namespace tarnwick
