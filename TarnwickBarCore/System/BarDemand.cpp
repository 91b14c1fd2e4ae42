/*
 * Works out which parts must be read for what is on screen, and when. The shown items and the open
 * panel each contribute parts, which are joined into one set. The interval between ticks comes
 * from that set, the sampling rate and whether a system panel is open. At a tick, dueParts picks
 * the parts whose own cadence has passed, so slow figures are not read as often as fast ones. The
 * functions keep no state: the caller supplies the last read times and the clock.
 */
#include <TarnwickBarCore/System/BarDemand.h>

#include <TarnwickBarCore/System/BarFigures.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

// For the glyph style only these three modules need a reading; the others ask for nothing.
BarParts glyphParts(BarModuleID id)
{
    switch (id) {
    case BarModuleID::battery: return BarParts::battery;
    case BarModuleID::vpn: return BarParts::vpn;
    case BarModuleID::wifi: return BarParts::wifi;
    default: return {};
    }
}

BarParts overviewParts(const BarOptions &options)
{
    BarParts parts;
    for (BarOverviewPart entry : options.overviewParts) {
        switch (entry) {
        case BarOverviewPart::cpu: parts |= BarParts::cpu; break;
        case BarOverviewPart::memory: parts |= BarParts::memory; break;
        case BarOverviewPart::disk: parts |= BarParts::volumes; break;
        case BarOverviewPart::gpu: parts |= BarParts::gpu; break;
        }
    }
    return parts;
}

BarParts diskParts(BarItemStyle style, BarDiskFigure figure)
{
    const bool activity = figure == BarDiskFigure::activity;
    BarParts parts;
    // A graph always needs activity, whichever figure is chosen. A style with both graph and value
    // needs both parts, unless the figure is activity, which then serves the two.
    if (showsGraph(style) || activity)
        parts |= BarParts::diskActivity;
    if (showsValue(style) && !activity)
        parts |= BarParts::volumes;
    return parts;
}

double rateSeconds(BarSamplingRate rate)
{
    switch (rate) {
    case BarSamplingRate::fast: return 1;
    case BarSamplingRate::normal: return 2;
    // Relaxed leaves the switch and takes the 5 seconds below.
    case BarSamplingRate::relaxed: break;
    }
    return 5;
}

} // namespace

BarParts BarSamplingPolicy::parts(const BarModuleConfig &config, const BarOptions &options)
{
    // This has to come before the switch, which would otherwise ask for full readings, such as
    // cpu, for a plain glyph.
    if (config.style == BarItemStyle::glyph)
        return glyphParts(config.id);
    switch (config.id) {
    case BarModuleID::overview: return overviewParts(options);
    case BarModuleID::cpu: return BarParts::cpu;
    case BarModuleID::memory: return BarParts::memory;
    case BarModuleID::disk: return diskParts(config.style, options.diskFigure);
    case BarModuleID::network: return BarParts::network;
    case BarModuleID::battery: return BarParts::battery;
    case BarModuleID::gpu: return BarParts::gpu;
    case BarModuleID::sensors: return BarParts::sensors;
    case BarModuleID::devServers: return BarParts::servers;
    case BarModuleID::docker: return BarParts::docker;
    case BarModuleID::ping: return BarParts::ping;
    case BarModuleID::vpn: return BarParts::vpn;
    case BarModuleID::wifi: return BarParts::wifi;
    case BarModuleID::uptime: return BarParts::uptime;
    default: return {};
    }
}

BarParts BarSamplingPolicy::panelParts(BarModuleID id)
{
    using P = BarParts;
    switch (id) {
    case BarModuleID::overview: return { P::cpu, P::memory, P::network, P::volumes, P::gpu, P::battery };
    case BarModuleID::cpu: return { P::cpu, P::load, P::topApps };
    case BarModuleID::memory: return { P::memory, P::topApps };
    case BarModuleID::disk: return { P::diskActivity, P::volumes };
    case BarModuleID::network: return { P::network, P::networkInfo };
    case BarModuleID::battery: return { P::battery, P::sensors };
    case BarModuleID::gpu: return { P::gpu, P::sensors };
    case BarModuleID::sensors: return P::sensors;
    case BarModuleID::devServers: return P::servers;
    case BarModuleID::docker: return P::docker;
    default: return {};
    }
}

BarParts BarSamplingPolicy::parts(const BarDemand &demand)
{
    BarParts result;
    for (const auto &config : demand.shown)
        result |= parts(config, demand.options);
    if (demand.openPanel)
        result |= panelParts(*demand.openPanel);
    return result;
}

bool BarSamplingPolicy::hasSystemPanel(const BarDemand &demand)
{
    // A system module whose panel reads no parts does not count, so opening it does not speed up
    // sampling.
    return demand.openPanel && info(*demand.openPanel).group == BarModuleGroup::system
        && !panelParts(*demand.openPanel).isEmpty();
}

double BarSamplingPolicy::baseInterval(BarSamplingRate rate, bool systemPanel)
{
    const double seconds = rateSeconds(rate);
    // An open system panel caps the interval at one second: relaxed goes from 5 to 1, while fast
    // is already there.
    return systemPanel ? std::min(seconds, minimumInterval) : seconds;
}

double BarSamplingPolicy::cadence(BarParts part, bool systemPanel)
{
    const BarFigure *figure = BarFigures::of(part);
    // Zero means no wait of its own, so the part is read at the base interval.
    if (!figure)
        return 0;
    return systemPanel ? figure->cadenceWithSystemPanel : figure->cadence;
}

double BarSamplingPolicy::interval(const BarDemand &demand)
{
    const bool systemPanel = hasSystemPanel(demand);
    const double base = baseInterval(demand.rate, systemPanel);
    const auto members = parts(demand).members();
    if (members.empty())
        return base;
    double result = std::numeric_limits<double>::infinity();
    // No part is read faster than the base, and the quickest one sets the pace. At the normal
    // rate, volumes alone with a cadence of 30 gives 30; adding cpu with a cadence of 0 gives 2.
    for (BarParts part : members)
        result = std::min(result, std::max(cadence(part, systemPanel), base));
    return result;
}

double BarSamplingPolicy::slack(double interval)
{
    return std::max(0.05, 0.15 * interval);
}

BarParts BarSamplingPolicy::dueParts(BarParts parts, const std::map<std::int64_t, double> &lastRead,
    bool systemPanel, double now, double interval)
{
    BarParts due;
    // Ticks may come a little early, and without this margin such a tick would put the read off by
    // a whole interval. For an interval of 2 the slack is 0.3 and the margin 0.35, so a cadence of
    // 30 is due from 29.65 seconds.
    const double earlyMargin = slack(interval) + 0.05;
    for (BarParts part : parts.members()) {
        const double partCadence = cadence(part, systemPanel);
        // Ticks further apart than the cadence can't keep up with it, so the part is read at each
        // one.
        if (interval > partCadence) {
            due |= part;
            continue;
        }
        const auto last = lastRead.find(part.rawValue);
        // A part with no recorded read is due at once.
        if (last == lastRead.end() || now - last->second >= partCadence - earlyMargin)
            due |= part;
    }
    return due;
}

} // namespace tarnwick
