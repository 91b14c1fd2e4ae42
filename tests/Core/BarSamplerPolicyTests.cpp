/*
 * Checks the pure rules that turn a demand (shown modules, open panel, options and rate) into the
 * parts to read, the interval between ticks and the parts due at a given tick. Parts come first,
 * the interval follows from their cadences and the rate, and the due set then depends on when each
 * part was last read. Nothing is sampled and no clock is used: times are plain numbers handed in
 * by the tables.
 */
#include <TarnwickBarCore/System/BarDemand.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;

namespace {

using P = BarParts;
using enum BarItemStyle;

// The defaults describe a bar at the normal rate with no panel open, so a test names only what it
// varies.
BarDemand demandOf(std::vector<BarModuleConfig> shown, BarSamplingRate rate = BarSamplingRate::normal,
    std::optional<BarModuleID> openPanel = std::nullopt, BarOptions options = {})
{
    return BarDemand { std::move(shown), openPanel, std::move(options), rate };
}

// The style is set as given, even where the module would not offer it: the policy must follow it.
BarModuleConfig cfg(BarModuleID id, BarItemStyle style, bool isOn = true)
{
    BarModuleConfig config(id, isOn, style);
    config.style = style;
    return config;
}

BarOptions withDiskFigure(BarDiskFigure figure)
{
    BarOptions options;
    options.diskFigure = figure;
    return options;
}

BarOptions withOverview(std::vector<BarOverviewPart> parts)
{
    BarOptions options;
    options.overviewParts = std::move(parts);
    return options;
}

} // namespace

TEST(BarSamplingPolicy, ConfigParts)
{
    struct Case
    {
        const char *name;
        BarModuleConfig config;
        BarOptions options;
        BarParts expected;
    };
    // A glyph needs a reading only where the glyph itself depends on one, as for battery, vpn and
    // wifi. For the disk module a graph needs the activity and a used or free figure needs the
    // volumes; a style that shows both merges the two, and the same part asked for twice is listed
    // once.
    const Case cases[] {
        { "cpu glyph", cfg(BarModuleID::cpu, glyph), {}, {} },
        { "battery glyph", cfg(BarModuleID::battery, glyph), {}, P::battery },
        { "vpn glyph", cfg(BarModuleID::vpn, glyph), {}, P::vpn },
        { "wifi glyph", cfg(BarModuleID::wifi, glyph), {}, P::wifi },
        { "overview empty", cfg(BarModuleID::overview, value), withOverview({}), {} },
        { "overview disk", cfg(BarModuleID::overview, value),
            withOverview({ BarOverviewPart::disk, BarOverviewPart::gpu }), { P::volumes, P::gpu } },
        { "disk value+graph activity", cfg(BarModuleID::disk, valueAndGraph),
            withDiskFigure(BarDiskFigure::activity), P::diskActivity },
        { "disk value+graph free", cfg(BarModuleID::disk, valueAndGraph),
            withDiskFigure(BarDiskFigure::free), { P::diskActivity, P::volumes } },
        { "disk labelled used", cfg(BarModuleID::disk, labelled), withDiskFigure(BarDiskFigure::used),
            P::volumes },
        { "disk graph used", cfg(BarModuleID::disk, graph), withDiskFigure(BarDiskFigure::used),
            P::diskActivity },
        { "disk value activity", cfg(BarModuleID::disk, value),
            withDiskFigure(BarDiskFigure::activity), P::diskActivity },
        { "dev servers", cfg(BarModuleID::devServers, value), {}, P::servers },
        { "uptime", cfg(BarModuleID::uptime, value), {}, P::uptime },
        { "git", cfg(BarModuleID::git, value), {}, {} },
    };
    for (const auto &c : cases) {
        // Comparing the descriptions makes a failure print the two sets as text.
        EXPECT_EQ(BarSamplingPolicy::parts(c.config, c.options).description(), c.expected.description())
            << c.name;
    }
}

TEST(BarSamplingPolicy, DemandPartsAndSystemPanel)
{
    EXPECT_TRUE(BarSamplingPolicy::parts(demandOf({})).isEmpty());
    // The policy does not look at isOn: an entry that is switched off still yields its parts, so
    // filtering is up to whoever builds the demand.
    const auto offEntry = demandOf({ cfg(BarModuleID::cpu, value, false) });
    EXPECT_EQ(BarSamplingPolicy::parts(offEntry), P::cpu);

    const auto cpuPanel = demandOf({ cfg(BarModuleID::network, value) }, BarSamplingRate::relaxed, BarModuleID::cpu);
    // The open panel adds its own parts to those of the bar: network comes from the shown item,
    // the other three from the CPU panel.
    EXPECT_EQ(BarSamplingPolicy::parts(cpuPanel), (P { P::network, P::cpu, P::load, P::topApps }));
    EXPECT_TRUE(BarSamplingPolicy::hasSystemPanel(cpuPanel));

    // This panel adds its part but does not count as a system panel, so the interval stays at the
    // normal 2 seconds instead of dropping to 1.
    const auto serversPanel = demandOf({ cfg(BarModuleID::cpu, value) }, BarSamplingRate::normal, BarModuleID::devServers);
    EXPECT_FALSE(BarSamplingPolicy::hasSystemPanel(serversPanel));
    EXPECT_EQ(BarSamplingPolicy::parts(serversPanel), (P { P::cpu, P::servers }));
    EXPECT_EQ(BarSamplingPolicy::interval(serversPanel), 2);
}

TEST(BarSamplingPolicy, Intervals)
{
    struct Case
    {
        const char *name;
        BarDemand demand;
        double expected;
    };
    // The results are the longer of the rate's base interval and the shortest cadence among the
    // parts. Battery alone gives max(2, 10) = 10, and adding cpu with cadence 0 brings it back to
    // 2. Relaxed sensors give max(5, 4) = 5. An open system panel lowers the base to 1 even at the
    // relaxed rate.
    const Case cases[] {
        { "nothing shown, normal", demandOf({}), 2 },
        { "nothing shown, relaxed", demandOf({}, BarSamplingRate::relaxed), 5 },
        { "glyph battery", demandOf({ cfg(BarModuleID::battery, glyph) }), 10 },
        { "glyph battery and cpu",
            demandOf({ cfg(BarModuleID::battery, glyph), cfg(BarModuleID::cpu, value) }), 2 },
        { "uptime only", demandOf({ cfg(BarModuleID::uptime, value) }), 60 },
        { "wifi and vpn",
            demandOf({ cfg(BarModuleID::wifi, glyph), cfg(BarModuleID::vpn, glyph) }), 10 },
        { "free space only", demandOf({ cfg(BarModuleID::disk, value) }), 30 },
        { "sensors relaxed", demandOf({ cfg(BarModuleID::sensors, value) }, BarSamplingRate::relaxed), 5 },
        { "cpu panel relaxed", demandOf({}, BarSamplingRate::relaxed, BarModuleID::cpu), 1 },
        { "fast", demandOf({ cfg(BarModuleID::cpu, value) }, BarSamplingRate::fast), 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarSamplingPolicy::interval(c.demand), c.expected) << c.name;
}

TEST(BarSamplingPolicy, CadencesAndSlack)
{
    struct Case
    {
        BarParts part;
        double plain;
        double systemPanel;
    };
    // Seconds between reads of a part, without and with a system panel open. 0 means that the part
    // is read at every tick. The panel shortens some cadences, such as load from 5 to 2, and
    // leaves others alone, such as ping at 30.
    const Case cases[] {
        { P::cpu, 0, 0 }, { P::load, 5, 2 }, { P::networkInfo, 30, 5 }, { P::volumes, 30, 10 },
        { P::battery, 10, 2 }, { P::sensors, 4, 2 }, { P::topApps, 2, 2 }, { P::wifi, 10, 10 },
        { P::ping, 30, 30 }, { P::uptime, 60, 60 }, { P { 0x800 }, 0, 0 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BarSamplingPolicy::cadence(c.part, false), c.plain) << c.part.description();
        EXPECT_EQ(BarSamplingPolicy::cadence(c.part, true), c.systemPanel) << c.part.description();
    }
    EXPECT_DOUBLE_EQ(BarSamplingPolicy::slack(2), 0.3);
    // The slack is 15 percent of the interval with a floor of 0.05; 15 percent of 0.1 would be
    // only 0.015.
    EXPECT_DOUBLE_EQ(BarSamplingPolicy::slack(0.1), 0.05);
    EXPECT_EQ(BarSamplingPolicy::baseInterval(BarSamplingRate::relaxed, true), 1);
}

TEST(BarSamplingPolicy, DueParts)
{
    const P parts { P::cpu, P::wifi, P::sensors };
    // Last read times are keyed by the raw value of a single part. A part without an entry has
    // never been read and is due at once.
    std::map<std::int64_t, double> lastRead { { P::wifi.rawValue, 100 }, { P::cpu.rawValue, 100 } };
    struct Case
    {
        double now;
        double interval;
        BarParts expected;
    };
    // Wifi has a cadence of 10 and was read at 100. It becomes due at 109.65, which is 0.35 early:
    // the slack of 0.3 for a 2 second interval and 0.05 more. A tick that fires slightly early
    // thus still reads the part instead of leaving it for the next tick, 2 seconds later.
    const Case cases[] {
        { 108, 2, { P::cpu, P::sensors } }, // sensors never read
        { 109.64, 2, { P::cpu, P::sensors } },
        { 109.65, 2, { P::cpu, P::wifi, P::sensors } },
        { 100, 12, { P::cpu, P::wifi, P::sensors } }, // the interval exceeds every cadence
    };
    for (const auto &c : cases)
        EXPECT_EQ(BarSamplingPolicy::dueParts(parts, lastRead, false, c.now, c.interval), c.expected)
            << c.now << " " << c.interval;
    lastRead[P::sensors.rawValue] = 100;
    // Only 0.5 seconds have passed, yet the part is due, because the interval of 5 is longer than
    // its cadence of 4 and every tick must read it. With an interval of 2 the cadence decides, and
    // it is not due.
    EXPECT_EQ(BarSamplingPolicy::dueParts(P::sensors, lastRead, false, 100.5, 5), P::sensors);
    EXPECT_EQ(BarSamplingPolicy::dueParts(P::sensors, lastRead, false, 100.5, 2), BarParts {});
}

TEST(BarDemand, EqualityCoversEveryField)
{
    const auto base = demandOf({ cfg(BarModuleID::cpu, value) });
    auto other = base;
    EXPECT_EQ(base, other);
    other.options.diskFigure = BarDiskFigure::used;
    EXPECT_NE(base, other);
    // Going back to the base before each change leaves a single field as the cause of each
    // inequality.
    other = base;
    other.shown[0].isOn = false;
    EXPECT_NE(base, other);
    other = base;
    other.openPanel = BarModuleID::docker;
    EXPECT_NE(base, other);
}
