#pragma once

#include <TarnwickBarCore/System/BarParts.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

class BarLiveProbe;
class BarRing;
struct BarHistory;
struct BarProbeContext;
struct BarProbeResult;
struct BarSnapshot;

// What the sampler carries from one read of a figure to the next.
struct BarFigureCarry
{
    std::uint64_t downTotal = 0;
    std::uint64_t upTotal = 0;
    int pingMisses = 0;
    int dockerMisses = 0;
};

// One history ring a figure feeds and the sample it takes from a read.
struct BarFigureTrace
{
    BarRing BarHistory::*ring = nullptr;
    std::optional<double> (*sample)(const BarProbeResult &) = nullptr;
};

// Everything about one system figure, in one place: the part that asks for it, how the live probe
// reads it and forgets its state, the snapshot slot it lands in, the history it feeds and how often
// it is read. The probe, the sampler and the sampling rules all read this table.
struct BarFigure
{
    BarParts part;
    std::string_view name;
    // Seconds between reads, without and with a system panel open; 0 reads it on every tick.
    double cadence = 0;
    double cadenceWithSystemPanel = 0;
    // A rate over two reads: after a long pause its old value is cleared, and it is read again
    // shortly after it is first asked for.
    bool isRate = false;
    void (BarLiveProbe::*read)(const BarProbeContext &, BarProbeResult &) = nullptr;
    void (BarLiveProbe::*forget)() = nullptr;
    // Moves the reading into the snapshot; true when it brought a sample for the history.
    bool (*store)(const BarProbeResult &, BarSnapshot &, BarFigureCarry &) = nullptr;
    // Empties the snapshot slot of a rate that has gone stale.
    void (*clear)(BarSnapshot &) = nullptr;
    std::array<BarFigureTrace, 2> history {};
};

namespace BarFigures {

// Every figure, in the order the probe reads them (the slow echo last).
std::span<const BarFigure> all();
// The figure of one single part; none for an unknown bit.
const BarFigure *of(BarParts part);
// The parts whose figures are rates.
BarParts rateParts();

} // namespace BarFigures

} // namespace tarnwick
