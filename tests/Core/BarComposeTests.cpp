/*
 * Composes bar items from a fixed snapshot and compares the pieces and the spoken label with
 * tables of expected rows. One table holds the offered styles of the system modules on the
 * unchanged sample; the other changes options, readings or locale before composing. A coverage
 * test ties the first table to the module catalogue, so an offered style without a row is noticed.
 * The remaining tests cover stale marks, the developer presenters and the helpers for scales,
 * samples, reserved widths and texts.
 */
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>
#include <TarnwickBarCore/System/BarSystemItems.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>

namespace tarnwick {

// Readable failures: each piece by kind and payload.
void PrintTo(const BarItemContent &content, std::ostream *os)
{
    // GoogleTest finds PrintTo through the namespace of its argument, so the function has to stay
    // outside the unnamed namespace below. A reading that is absent prints as "gap", which keeps
    // it apart from a true zero.
    const auto samples = [os](const std::vector<std::optional<double>> &values) {
        *os << "[";
        for (const auto &value : values)
            value ? *os << *value << " " : *os << "gap ";
        *os << "]";
    };
    for (const auto &piece : content.pieces) {
        std::visit(
            [&](const auto &p) {
                using P = std::decay_t<decltype(p)>;
                // The branches need if constexpr because each piece type has different members:
                // with a plain if, p.name would have to compile for Text as well. Kinds without a
                // branch of their own are printed by their index in the variant.
                if constexpr (std::is_same_v<P, BarItemContent::Symbol>)
                    *os << "symbol(" << p.name << ") ";
                else if constexpr (std::is_same_v<P, BarItemContent::Text>)
                    *os << "text(" << p.value << " | " << p.widest << ") ";
                else if constexpr (std::is_same_v<P, BarItemContent::Stacked>)
                    *os << "stacked(" << p.top << " | " << p.bottom << " | " << p.widest << ") ";
                else if constexpr (std::is_same_v<P, BarItemContent::Graph>) {
                    *os << "graph(";
                    samples(p.samples);
                    *os << " max " << p.maximum << ") ";
                } else if constexpr (std::is_same_v<P, BarItemContent::Mirrored>) {
                    *os << "mirrored(";
                    samples(p.top);
                    samples(p.bottom);
                    *os << " max " << p.maximum << ") ";
                } else if constexpr (std::is_same_v<P, BarItemContent::Bars>) {
                    *os << "bars(";
                    for (double f : p.fractions)
                        *os << f << " ";
                    *os << ") ";
                } else if constexpr (std::is_same_v<P, BarItemContent::Label>)
                    *os << "label(" << p.text << ") ";
                else
                    *os << "piece#" << BarItemContent::Piece(p).index() << " ";
            },
            piece);
    }
    *os << "\u00AB" << content.accessibilityLabel << "\u00BB";
}

namespace {

using Content = BarItemContent;
using Piece = Content::Piece;
using Samples = std::vector<std::optional<double>>;
using enum BarItemStyle;

// Appends in the given order, so the last sample is the newest. Empty samples are appended too and
// remain as gaps.
BarRing ringOf(const Samples &samples)
{
    BarRing ring(BarHistory::capacity);
    for (const auto &sample : samples)
        ring.append(sample);
    return ring;
}

// The gap in the middle checks that an absent sample reaches the graph as a gap and is neither
// dropped nor turned into zero.
const Samples cpuSamples { 0.2, std::nullopt, 0.424 };
const Samples gpuSamples { 0.1 };
const Samples memorySamples { 0.5 };
const Samples pressureSamples { 0.3 };
const Samples downSamples { 40'000, 1'234'567 };
const Samples upSamples { 60 };
const Samples readSamples { 1'234'567 };
const Samples writeSamples { 20 };
const Samples temperatureSamples { 52.4 };
const Samples fanSamples { 2150 };
// The newest sample, 30, differs from the current reading of 12.5 in the snapshot, so a text of
// "13 ms" shows that the figure comes from the reading and not from the history.
const Samples pingSamples { 12.5, 30 };
// The disk and network samples share the peak 1,234,567, which lies above both floors, so both
// graphs get a tenth of headroom: about 1,358,024. It is kept as a product because the contents
// are compared exactly, without a tolerance.
const double busyScale = 1.1 * 1'234'567.0;

// The 80 is the charge in percent and the 125 the minutes left, shown as "80%" or "2:05" depending
// on the chosen battery figure.
const MacBatteryStatus onBattery { true, 80, false, false, false, std::nullopt, 125, false, false,
    std::nullopt };

// Builds a new snapshot on each call, so a case may change its own copy without affecting the
// others.
BarSnapshot sampleSnapshot()
{
    BarSnapshot snapshot;
    snapshot.cpu.emplace().total = 0.424;
    auto &memory = snapshot.memory.emplace();
    memory.total = 16ULL << 30;
    // Half of 16 GB gives "50%", or "8 GB" when the used figure is chosen. Memory counts in powers
    // of two, while the volume sizes below are decimal.
    memory.used = 8ULL << 30;
    // Deliberately unlike the used share of 0.5, so a row can tell which of the two memory figures
    // was taken.
    memory.pressureFraction = 0.3;
    // Down shows as "1.2 MB/s". Up is 0.06 KB/s, which rounds to "0.1 KB/s" and not to zero.
    snapshot.network = BarNetworkRates { 1'234'567, 60, 0, 0 };
    // The 20 bytes written are 0.02 KB/s and round down to "0 KB/s", the opposite side of the
    // rounding from the network's 60.
    snapshot.disk = BarDiskRates { 1'234'567, 20 };
    // With 245 GB of 500 GB free, 255 GB are used, which gives the "51%" in the overview and in
    // the used figure.
    snapshot.volumes = { BarVolume("Macintosh HD", "/", 500'000'000'000, 245'000'000'000, true, false) };
    snapshot.gpu = 0.1;
    snapshot.battery = BarBatteryReading { onBattery, std::nullopt };
    auto &sensors = snapshot.sensors.emplace();
    // Readings are in Celsius. The en_US locale turns 52.4 into 126.32 Fahrenheit, shown as 126°.
    sensors.cpu = 52.4;
    sensors.fans = { MacFanReading { 0, 2150, 1200, 5800 } };
    snapshot.ping = BarPingReading("1.1.1.1", BarPingOutcome::answered, 12.5);
    snapshot.vpn = BarVPNReading { { "utun3" } };
    // One day of 86,400 s plus one hour of 3,600 s.
    snapshot.uptime = 90'000;
    auto &history = snapshot.history;
    history.cpu = ringOf(cpuSamples);
    history.gpu = ringOf(gpuSamples);
    history.memory = ringOf(memorySamples);
    history.pressure = ringOf(pressureSamples);
    history.down = ringOf(downSamples);
    history.up = ringOf(upSamples);
    history.diskRead = ringOf(readSamples);
    history.diskWrite = ringOf(writeSamples);
    history.temperature = ringOf(temperatureSamples);
    history.fan = ringOf(fanSamples);
    history.ping = ringOf(pingSamples);
    return snapshot;
}

// Options and the temperature unit keep their defaults. The locale matters for more than number
// formatting, as it also selects Fahrenheit or Celsius when no unit is set.
BarItemComposer::Context contextWith(BarSnapshot snapshot, std::string locale = "en_US")
{
    BarItemComposer::Context context;
    context.snapshot = std::move(snapshot);
    context.locale = std::move(locale);
    return context;
}

Piece sym(std::string name)
{
    return Content::Symbol { std::move(name) };
}
// The second text is the one whose width is reserved, written with 8s in place of the digits, so
// that the item need not change width as its figure changes.
Piece txt(std::string value, std::string widest)
{
    return Content::Text { std::move(value), std::move(widest) };
}
Piece stk(std::string top, std::string bottom, std::string widest)
{
    return Content::Stacked { std::move(top), std::move(bottom), std::move(widest) };
}
Piece lbl(std::string text)
{
    return Content::Label { std::move(text) };
}
Piece plot(Samples samples, double maximum)
{
    return Content::Graph { std::move(samples), maximum };
}

// A stored entry keeps its style even where the catalogue does not offer it.
BarModuleConfig configOf(BarModuleID id, BarItemStyle style)
{
    BarModuleConfig config(id, true, style);
    // Assigned once more so that the requested style stands whatever the constructor made of it.
    // The battery row with a graph depends on this, as that style is not among those offered.
    config.style = style;
    return config;
}

// An expected item: the module and style to compose, then the pieces from left to right and the
// spoken label.
struct ComposeRow
{
    BarModuleID id;
    BarItemStyle style;
    std::vector<Piece> pieces;
    std::string label;

    friend void PrintTo(const ComposeRow &row, std::ostream *os)
    {
        *os << toString(row.id) << " " << toString(row.style);
    }
};

// Joins module and style, as in "cpu_value". Test names must be unique, so a pair may occur only
// once in the table.
std::string rowName(const ComposeRow &row)
{
    return std::string(toString(row.id)) + "_" + std::string(toString(row.style));
}

// The shared shape of a one-figure item in every style.
std::vector<ComposeRow> commonRows(BarModuleID id, const std::string &symbol, Piece figure,
    Piece graphPiece, const std::string &caption, const std::string &label, const std::string &spoken)
{
    // The figure must be a Text piece, or std::get throws. Its two strings are reused in the
    // stacked piece, where the caption stands above the value and the graph takes the symbol's
    // place. Caption and label are separate arguments because they can differ: memory uses "MEM"
    // above the value but "RAM" as its label.
    const auto &text = std::get<Content::Text>(figure);
    return {
        { id, glyph, { sym(symbol) }, spoken },
        { id, value, { sym(symbol), figure }, spoken },
        { id, BarItemStyle::graph, { sym(symbol), graphPiece }, spoken },
        { id, valueAndGraph, { graphPiece, stk(caption, text.value, text.widest) }, spoken },
        { id, labelled, { lbl(label), figure }, spoken },
    };
}

// Modules with a shape of their own are written out row by row, and the one-figure modules are
// added through commonRows at the end.
std::vector<ComposeRow> sampleRows()
{
    // Both lines share one reserved width, taken from the memory line, so the CPU line has no
    // reserve of its own.
    const Piece stacked = stk("CPU 42%", "MEM 50%", "MEM 88%");
    // The disk bar shows the used share, 0.51, although the disk item itself shows free space by
    // default. It is written as a division so that the exact comparison meets the same rounding.
    const Piece bars = Content::Bars { { 0.424, 0.5, 255e9 / 500e9 } };
    const std::string overview = "Overview: CPU 42%, Memory 50%, Disk 51%";
    // Reading is the first half and writing the second, and both are drawn to one scale so that
    // their heights can be compared.
    const Piece diskGraph = Content::Mirrored { readSamples, writeSamples, busyScale };
    const Piece diskFigure = txt("245 GB", "888 GB");
    const std::string diskLabel = "Disk 245 GB free";
    const Piece netGraph = Content::Mirrored { downSamples, upSamples, busyScale };
    // The order is reversed between the parts: the text has up above down, while the graph has
    // down as its first half and the spoken label names down first.
    const Piece netFigure = stk("\u2191 0.1 KB/s", "\u2193 1.2 MB/s", "\u2193 888 MB/s");
    const std::string netLabel = "Network down 1.2 MB/s, up 0.1 KB/s";
    const Piece battery = txt("80%", "88%");
    const Piece uptime = txt("1d 1h", "8d 8h");

    std::vector<ComposeRow> rows {
        { BarModuleID::overview, glyph, { sym("gauge.with.dots.needle.33percent") }, overview },
        { BarModuleID::overview, BarItemStyle::graph, { bars }, overview },
        { BarModuleID::overview, value, { stacked }, overview },
        { BarModuleID::overview, valueAndGraph, { bars, stacked }, overview },
        { BarModuleID::disk, glyph, { sym("internaldrive") }, diskLabel },
        { BarModuleID::disk, value, { sym("internaldrive"), diskFigure }, diskLabel },
        { BarModuleID::disk, BarItemStyle::graph, { sym("internaldrive"), diskGraph }, diskLabel },
        { BarModuleID::disk, valueAndGraph, { diskGraph, diskFigure }, diskLabel },
        { BarModuleID::disk, labelled, { lbl("DSK"), diskFigure }, diskLabel },
        { BarModuleID::network, glyph, { sym("network") }, netLabel },
        { BarModuleID::network, value, { netFigure }, netLabel },
        { BarModuleID::network, BarItemStyle::graph, { sym("network"), netGraph }, netLabel },
        { BarModuleID::network, valueAndGraph, { netGraph, netFigure }, netLabel },
        { BarModuleID::network, labelled, { lbl("NET"), netFigure }, netLabel },
        { BarModuleID::battery, glyph, { sym(onBattery.symbolName()) }, onBattery.summary() },
        { BarModuleID::battery, value, { sym(onBattery.symbolName()), battery }, onBattery.summary() },
        { BarModuleID::battery, labelled, { lbl("BAT"), battery }, onBattery.summary() },
        { BarModuleID::vpn, glyph, { sym("lock.shield.fill") }, "VPN connected" },
        { BarModuleID::uptime, glyph, { sym("clock.arrow.circlepath") }, "Up 1 day, 1 hour" },
        { BarModuleID::uptime, value, { sym("clock.arrow.circlepath"), uptime }, "Up 1 day, 1 hour" },
        { BarModuleID::uptime, labelled, { lbl("UPT"), uptime }, "Up 1 day, 1 hour" },
    };
    // Takes the rows by value and appends copies of them, so each call below can pass a temporary
    // list.
    const auto add = [&rows](std::vector<ComposeRow> more) {
        rows.insert(rows.end(), more.begin(), more.end());
    };
    // Load is a share from 0 to 1, so the graph has the fixed maximum 1 and does not stretch with
    // its samples.
    add(commonRows(BarModuleID::cpu, "cpu", txt("42%", "88%"), plot(cpuSamples, 1), "CPU", "CPU",
        "CPU 42%"));
    add(commonRows(BarModuleID::gpu, "cube.transparent", txt("10%", "88%"), plot(gpuSamples, 1),
        "GPU", "GPU", "GPU 10%"));
    add(commonRows(BarModuleID::memory, "memorychip", txt("50%", "88%"), plot(memorySamples, 1),
        "MEM", "RAM", "Memory 50%"));
    // Only the text is converted to Fahrenheit. The graph keeps the Celsius samples with a maximum
    // of 105, and the three digits of 126 widen the reserve to 888°.
    add(commonRows(BarModuleID::sensors, "thermometer.medium", txt("126\u00B0", "888\u00B0"),
        plot(temperatureSamples, 105), "TEMP", "TMP", "Processor temperature 126\u00B0"));
    // The samples peak at 30, which with headroom is still under the floor of 100, so the graph
    // keeps that floor as its maximum.
    add(commonRows(BarModuleID::ping, "dot.radiowaves.left.and.right", txt("13 ms", "88 ms"),
        plot(pingSamples, 100), "PING", "LAT", "Ping 1.1.1.1, 13 ms"));
    return rows;
}

class BarComposeSample : public testing::TestWithParam<ComposeRow> { };

TEST_P(BarComposeSample, ComposesTheModuleInItsStyle)
{
    const auto &row = GetParam();
    // The config is built around the catalogue's check on styles, so the composer gets exactly the
    // style named in the row.
    const auto content = BarItemComposer::compose(configOf(row.id, row.style), contextWith(sampleSnapshot()));
    EXPECT_EQ(content, (Content { row.pieces, row.label }));
}

INSTANTIATE_TEST_SUITE_P(EveryOfferedStyle, BarComposeSample, testing::ValuesIn(sampleRows()),
    [](const testing::TestParamInfo<ComposeRow> &info) { return rowName(info.param); });

TEST(BarCompose, SampleTableCoversEveryStyleEachModuleOffers)
{
    // Collects the tested pairs and then asks for each offered style. The check runs one way only:
    // a row for a style that is not offered would pass unnoticed.
    std::set<std::pair<BarModuleID, BarItemStyle>> covered;
    for (const auto &row : sampleRows())
        covered.insert({ row.id, row.style });
    for (const auto id : { BarModuleID::overview, BarModuleID::cpu, BarModuleID::memory,
             BarModuleID::disk, BarModuleID::network, BarModuleID::battery, BarModuleID::gpu,
             BarModuleID::sensors, BarModuleID::ping, BarModuleID::vpn, BarModuleID::uptime }) {
        for (const auto style : info(id).styles)
            EXPECT_TRUE(covered.contains({ id, style })) << toString(id) << " " << toString(style);
    }
}

TEST(BarCompose, AnItemShowingAStaleFigureIsMarkedStale)
{
    BarSnapshot snapshot = sampleSnapshot();
    // Marks the CPU part alone as stale. The overview shows the CPU among its figures and so
    // becomes stale with it, whereas the memory item does not.
    snapshot.stale = BarParts::cpu;
    const auto context = contextWith(snapshot);
    EXPECT_TRUE(BarItemComposer::compose(configOf(BarModuleID::cpu, value), context).stale);
    EXPECT_TRUE(BarItemComposer::compose(configOf(BarModuleID::overview, value), context).stale);
    EXPECT_FALSE(BarItemComposer::compose(configOf(BarModuleID::memory, value), context).stale);
    EXPECT_FALSE(BarItemComposer::compose(configOf(BarModuleID::cpu, value), contextWith(sampleSnapshot())).stale);
}

TEST(BarCompose, DeveloperModulesComeFromTheirPresenters)
{
    auto context = contextWith(sampleSnapshot());
    RepositoryState state;
    // The repository is marked as read and given a status with a branch, so the git item has
    // something to say beyond its plain title.
    state.read = true;
    state.status = RepositoryStatus {};
    state.status->branch = "main";
    context.dev = BarDevState({}, { BarGitRepository("/src/app", state) });
    for (const auto style : info(BarModuleID::git).styles) {
        const auto composed = BarItemComposer::compose(configOf(BarModuleID::git, style), context);
        EXPECT_EQ(composed, BarGitModule::content(BarModuleID::git, style, context));
        // An item that falls back to the default speaks just the module's title, so a different
        // label shows that the repository reached the presenter.
        EXPECT_NE(composed.accessibilityLabel, info(BarModuleID::git).title);
    }
    // The other developer modules have no data in this context, so one offered style is enough to
    // show that the composer hands each of them to its own presenter.
    const auto compose = [&](BarModuleID id) {
        return BarItemComposer::compose(configOf(id, info(id).styles.front()), context);
    };
    EXPECT_EQ(compose(BarModuleID::aiUsage),
        BarAIUsageModule::content(BarModuleID::aiUsage, info(BarModuleID::aiUsage).styles.front(), context));
    EXPECT_EQ(compose(BarModuleID::devServers),
        BarDevServersModule::content(BarModuleID::devServers, info(BarModuleID::devServers).styles.front(), context));
    EXPECT_EQ(compose(BarModuleID::docker),
        BarDockerModule::content(BarModuleID::docker, info(BarModuleID::docker).styles.front(), context));
}

// Rows whose context differs from the sample by options, readings or locale.
struct VariantRow
{
    // Also serves as the test name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    // Changes a fresh copy of the sample context just before composing, so a row names only what
    // differs from the sample.
    std::function<void(BarItemComposer::Context &)> setUp;
    BarModuleID id;
    BarItemStyle style;
    std::vector<Piece> pieces;
    std::string label;

    friend void PrintTo(const VariantRow &row, std::ostream *os) { *os << row.name; }
};

const BarItemComposer::Context &emptyContext()
{
    // Built once on first use and only handed out as const. The cases copy it, so no case can
    // alter it for the next.
    static const auto context = contextWith(BarSnapshot {});
    return context;
}

// Some cases probe the edges of the figures: 20 GB used of 16 GB is held at "100%", and a ping of
// 99.5 ms rounds to 100 and so reserves three digits. Others check that an absent reading leaves
// the item's shape alone and puts a dash where the figure would be, with the bare title or
// description as the spoken label.
std::vector<VariantRow> variantRows()
{
    using Context = BarItemComposer::Context;
    const auto none = [](Context &) { };
    // Replaces the whole context, options included, so an option set before this would be lost.
    const auto empty = [](Context &context) { context = emptyContext(); };
    // With no samples the scale stays at its floor, which is 1,000,000 for the disk and 50,000 for
    // the network.
    const Piece noDisk = Content::Mirrored { {}, {}, 1'000'000 };
    const Piece noNetwork = Content::Mirrored { {}, {}, 50'000 };
    return {
        { "memoryUsed", [](Context &c) { c.options.memoryFigure = BarMemoryFigure::used; },
            BarModuleID::memory, value, { sym("memorychip"), txt("8 GB", "8.8 GB") }, "Memory 8 GB" },
        { "memoryUsedOnLargeMac",
            [](Context &c) {
                c.options.memoryFigure = BarMemoryFigure::used;
                // From a total of 99 GB on, the used figure may need three digits, so "888 GB" is
                // reserved even though only 8 GB are in use.
                c.snapshot.memory->total = 99ULL << 30;
            },
            BarModuleID::memory, value, { sym("memorychip"), txt("8 GB", "888 GB") }, "Memory 8 GB" },
        { "memoryUsedJustBelowLarge",
            [](Context &c) {
                c.options.memoryFigure = BarMemoryFigure::used;
                // One byte under the limit still reserves "8.8 GB", which shows that 99 GB itself
                // already belongs to the large side.
                c.snapshot.memory->total = (99ULL << 30) - 1;
            },
            BarModuleID::memory, value, { sym("memorychip"), txt("8 GB", "8.8 GB") }, "Memory 8 GB" },
        { "memoryPressureGraph", [](Context &c) { c.options.memoryFigure = BarMemoryFigure::pressure; },
            BarModuleID::memory, valueAndGraph, { plot(pressureSamples, 1), stk("MEM", "30%", "88%") },
            "Memory 30%" },
        { "memoryFull", [](Context &c) { c.snapshot.memory->used = 20ULL << 30; }, BarModuleID::memory,
            value, { sym("memorychip"), txt("100%", "100%") }, "Memory 100%" },
        { "diskUsed", [](Context &c) { c.options.diskFigure = BarDiskFigure::used; }, BarModuleID::disk,
            value, { sym("internaldrive"), txt("51%", "88%") }, "Disk 51% used" },
        { "diskActivity", [](Context &c) { c.options.diskFigure = BarDiskFigure::activity; },
            BarModuleID::disk, value, { stk("R 1.2 MB/s", "W 0 KB/s", "W 888 MB/s") },
            "Disk reading 1.2 MB/s, writing 0 KB/s" },
        { "diskActivityLabelled", [](Context &c) { c.options.diskFigure = BarDiskFigure::activity; },
            BarModuleID::disk, labelled, { lbl("DSK"), stk("1.2 MB/s", "0 KB/s", "888 MB/s") },
            "Disk reading 1.2 MB/s, writing 0 KB/s" },
        { "diskChosenVolume",
            [](Context &c) {
                c.snapshot.volumes.emplace_back("Backup", "/media/backup", 2'000'000'000'000,
                    1'500'000'000'000, false, true);
                // The volume is chosen by its mount path and not by its name. The figure moves on
                // to "1.5 TB" while the reserve stays at "888 GB".
                c.options.diskVolume = "/media/backup";
            },
            BarModuleID::disk, value, { sym("internaldrive"), txt("1.5 TB", "888 GB") },
            "Disk 1.5 TB free" },
        { "networkDown", [](Context &c) { c.options.networkFigure = BarNetworkFigure::down; },
            BarModuleID::network, value, { sym("arrow.down"), txt("1.2 MB/s", "888 MB/s") }, "Network down 1.2 MB/s, up 0.1 KB/s" },
        { "networkDownInBits",
            [](Context &c) {
                c.options.networkFigure = BarNetworkFigure::down;
                // Eight bits to a byte: 1,234,567 bytes become 9.9 Mb/s and 60 bytes become 0.5
                // Kb/s. The option also changes the spoken label, not just the text shown.
                c.options.networkBits = true;
            },
            BarModuleID::network, value, { sym("arrow.down"), txt("9.9 Mb/s", "888 Mb/s") },
            "Network down 9.9 Mb/s, up 0.5 Kb/s" },
        { "networkDownWithGraphDropsTheArrow",
            [](Context &c) { c.options.networkFigure = BarNetworkFigure::down; }, BarModuleID::network,
            valueAndGraph,
            { Content::Mirrored { downSamples, upSamples, busyScale }, txt("1.2 MB/s", "888 MB/s") },
            "Network down 1.2 MB/s, up 0.1 KB/s" },
        { "networkUpLabelled", [](Context &c) { c.options.networkFigure = BarNetworkFigure::up; },
            BarModuleID::network, labelled, { lbl("NET"), txt("\u2191 0.1 KB/s", "\u2193 888 MB/s") },
            "Network down 1.2 MB/s, up 0.1 KB/s" },
        { "sensorsFan", [](Context &c) { c.options.sensorFigure = BarSensorFigure::fan; },
            BarModuleID::sensors, valueAndGraph, { plot(fanSamples, 5800), stk("FAN", "2,150", "8,888") },
            "Fan speed 2,150" },
        { "sensorsFanLabelled", [](Context &c) { c.options.sensorFigure = BarSensorFigure::fan; },
            BarModuleID::sensors, labelled, { lbl("FAN"), txt("2,150", "8,888") }, "Fan speed 2,150" },
        { "sensorsFanWithoutFans",
            [](Context &c) {
                c.options.sensorFigure = BarSensorFigure::fan;
                // The graph maximum came from the fan's own top speed of 5,800. Without a fan it
                // falls back to 6,000, the recorded samples are still drawn, and the label loses
                // its number.
                c.snapshot.sensors->fans.clear();
            },
            BarModuleID::sensors, BarItemStyle::graph, { sym("fan"), plot(fanSamples, 6000) }, "Fan speed" },
        { "sensorsSystemOnChip",
            [](Context &c) {
                c.snapshot.sensors = MacSensorsReading {};
                // With no processor temperature present, the value for the whole chip stands in,
                // and the label still says "Processor temperature".
                c.snapshot.sensors->soc = 40;
                // An explicit unit overrides the Fahrenheit that en_US would choose, so 40 stays
                // 40. The reserve follows the digits shown: two here, three for 126°.
                c.temperatureUnit = BarTemperatureUnit::celsius;
            },
            BarModuleID::sensors, value, { sym("thermometer.medium"), txt("40\u00B0", "88\u00B0") },
            "Processor temperature 40\u00B0" },
        { "sensorsGraphicsMissing", [](Context &c) { c.options.sensorFigure = BarSensorFigure::gpu; },
            BarModuleID::sensors, value, { sym("thermometer.medium"), txt("\u2013", "88\u00B0") },
            "Graphics temperature" },
        { "sensorsInGermany", [](Context &c) { c.locale = "de_DE"; }, BarModuleID::sensors, value,
            { sym("thermometer.medium"), txt("52\u00B0", "88\u00B0") }, "Processor temperature 52\u00B0" },
        { "cpuInGermany", [](Context &c) { c.locale = "de_DE"; }, BarModuleID::cpu, value,
            { sym("cpu"), txt("42\u00A0%", "88\u00A0%") }, "CPU 42\u00A0%" },
        { "batteryTimeLeft", [](Context &c) { c.options.batteryFigure = BarBatteryFigure::timeLeft; },
            BarModuleID::battery, value, { sym(onBattery.symbolName()), txt("2:05", "8:88") },
            onBattery.summary() },
        { "batteryTimeStillEstimated",
            [](Context &c) {
                c.options.batteryFigure = BarBatteryFigure::timeLeft;
                // Without an estimate the item shows the charge instead of a dash, and the reserve
                // changes along with it from "8:88" to "88%".
                c.snapshot.battery->status.minutesToEmpty.reset();
            },
            BarModuleID::battery, value, { sym(onBattery.symbolName()), txt("80%", "88%") },
            onBattery.summary() },
        { "batteryGraphIsJustTheSymbol", none, BarModuleID::battery, BarItemStyle::graph,
            { sym(onBattery.symbolName()) }, onBattery.summary() },
        { "batteryNoBattery",
            [](Context &c) { c.snapshot.battery->status = MacBatteryStatus::noBattery; },
            BarModuleID::battery, value, { sym("battery.100percent") }, "Battery" },
        { "overviewGPUOnly", [](Context &c) { c.options.overviewParts = { BarOverviewPart::gpu }; },
            BarModuleID::overview, valueAndGraph, { Content::Bars { { 0.1 } }, stk("GPU 10%", "", "MEM 88%") },
            "Overview: GPU 10%" },
        { "overviewNoParts", [](Context &c) { c.options.overviewParts.clear(); }, BarModuleID::overview,
            valueAndGraph, { Content::Bars {}, stk("", "", "MEM 88%") }, "Overview" },
        { "pingThreeDigits",
            [](Context &c) { c.snapshot.ping = BarPingReading("h", BarPingOutcome::answered, 99.5); },
            BarModuleID::ping, value, { sym("dot.radiowaves.left.and.right"), txt("100 ms", "888 ms") },
            "Ping h, 100 ms" },
        { "pingNoAnswer",
            [](Context &c) { c.snapshot.ping = BarPingReading("h", BarPingOutcome::noAnswer, std::nullopt); },
            BarModuleID::ping, value, { sym("dot.radiowaves.left.and.right"), txt("\u2013", "88 ms") },
            "Ping: h didn't answer" },
        { "vpnDown", [](Context &c) { c.snapshot.vpn->tunnels.clear(); }, BarModuleID::vpn, value,
            { sym("lock.shield") }, "VPN not connected" },
        { "notBuiltHereFallsBack", none, BarModuleID::calendar, value, { sym("calendar") }, "Calendar" },
        // Without readings every item keeps its shape with the placeholder.
        { "emptyCPU", empty, BarModuleID::cpu, value, { sym("cpu"), txt("\u2013", "88%") }, "CPU" },
        { "emptyGPUGraph", empty, BarModuleID::gpu, valueAndGraph, { plot({}, 1), stk("GPU", "\u2013", "88%") }, "GPU" },
        { "emptyMemoryUsed",
            [&](Context &c) {
                empty(c);
                c.options.memoryFigure = BarMemoryFigure::used;
            },
            BarModuleID::memory, value, { sym("memorychip"), txt("\u2013", "8.8 GB") }, "Memory" },
        { "emptyDiskFree", empty, BarModuleID::disk, valueAndGraph, { noDisk, txt("\u2013", "888 GB") }, "Disk" },
        { "emptyDiskActivity",
            [&](Context &c) {
                empty(c);
                c.options.diskFigure = BarDiskFigure::activity;
            },
            BarModuleID::disk, value, { stk("R \u2013 KB/s", "W \u2013 KB/s", "W 888 MB/s") }, "Disk" },
        { "emptyNetwork", empty, BarModuleID::network, value,
            { stk("\u2191 \u2013 KB/s", "\u2193 \u2013 KB/s", "\u2193 888 MB/s") }, "Network" },
        { "emptyNetworkDownBits",
            [&](Context &c) {
                empty(c);
                c.options.networkFigure = BarNetworkFigure::down;
                c.options.networkBits = true;
            },
            BarModuleID::network, valueAndGraph, { noNetwork, txt("\u2013 Kb/s", "888 Mb/s") }, "Network" },
        { "emptyBattery", empty, BarModuleID::battery, labelled, { sym("battery.100percent") }, "Battery" },
        { "emptySensors", empty, BarModuleID::sensors, labelled, { lbl("TMP"), txt("\u2013", "88\u00B0") },
            "Processor temperature" },
        { "emptyOverview", empty, BarModuleID::overview, value, { stk("CPU \u2013", "MEM \u2013", "MEM 88%") },
            "Overview" },
        { "emptyPing", empty, BarModuleID::ping, valueAndGraph,
            { plot({}, 100), stk("PING", "\u2013", "88 ms") }, "Ping" },
        { "emptyVPN", empty, BarModuleID::vpn, glyph, { sym("lock.shield") }, "VPN" },
        { "emptyUptime", empty, BarModuleID::uptime, labelled, { sym("clock.arrow.circlepath") }, "Uptime" },
    };
}

class BarComposeVariant : public testing::TestWithParam<VariantRow> { };

TEST_P(BarComposeVariant, ComposesFromTheChangedContext)
{
    const auto &row = GetParam();
    // Each case starts from its own copy of the sample, so what setUp changes ends with the case.
    auto context = contextWith(sampleSnapshot());
    row.setUp(context);
    const auto content = BarItemComposer::compose(configOf(row.id, row.style), context);
    EXPECT_EQ(content, (Content { row.pieces, row.label }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BarComposeVariant, testing::ValuesIn(variantRows()),
    [](const testing::TestParamInfo<VariantRow> &info) { return info.param.name; });

TEST(BarComposeHelpers, GraphScaleKeepsTheFloorOrGivesHeadroom)
{
    const BarRing empty(BarHistory::capacity);
    const auto busy = ringOf({ 20'000, 60'000, std::nullopt });
    const auto gaps = ringOf({ std::nullopt, std::nullopt });
    // Rings without samples give the floor unchanged, with no headroom added.
    EXPECT_EQ(BarItemComposer::graphScale({ &empty, &empty }, 50'000), 50'000);
    // The peak of 60,000 with a tenth added is 66,000, above the floor. The tolerance allows for
    // the rounding of that product.
    EXPECT_DOUBLE_EQ(BarItemComposer::graphScale({ &empty, &busy }, 50'000), 66'000);
    // A ring holding only gaps counts as empty.
    EXPECT_EQ(BarItemComposer::graphScale({ &gaps }, 100), 100);
    // A negative floor is raised to 0, so a scale is never below zero.
    EXPECT_EQ(BarItemComposer::graphScale({ &empty }, -5), 0);
    // The floor of 70,000 is compared with the peak after headroom, 66,000, and wins.
    EXPECT_EQ(BarItemComposer::graphScale({ &busy }, 70'000), 70'000);
}

TEST(BarComposeHelpers, RecentSamplesKeepsTheLastThirty)
{
    Samples samples;
    // Values 0 to 30 make 31 samples, one more than is kept, so the oldest, 0, has to drop out.
    for (int index = 0; index < 31; ++index)
        samples.emplace_back(index);
    // A gap takes up a place like any other sample. Once the oldest is dropped, the one at index
    // 20 is found at index 19.
    samples[20].reset();
    const auto recent = BarItemComposer::recentSamples(ringOf(samples));
    ASSERT_EQ(recent.size(), 30U);
    EXPECT_EQ(recent.front(), 1.0);
    EXPECT_EQ(recent[19], std::nullopt);
    EXPECT_EQ(recent.back(), 30.0);
}

TEST(BarComposeHelpers, LeadPieceUsesTheTitleWithoutAShortLabel)
{
    // Calendar has no short label, so the labelled style falls back to its title. Other styles
    // ignore the label and lead with the symbol, as the last line shows.
    EXPECT_EQ(BarItemComposer::leadPiece(BarModuleID::calendar, labelled, "calendar"), lbl("Calendar"));
    EXPECT_EQ(BarItemComposer::leadPiece(BarModuleID::cpu, labelled, "cpu"), lbl("CPU"));
    EXPECT_EQ(BarItemComposer::leadPiece(BarModuleID::cpu, value, "cpu"), sym("cpu"));
}

TEST(BarComposeHelpers, PercentReserveWidensOnlyAtOneHundred)
{
    // The reserve goes by the rounded percentage: 0.996 becomes 100 and needs three digits, while
    // 0.994 becomes 99 and does not. An absent value reserves two digits.
    EXPECT_EQ(BarItemComposer::percentFigure(0.996, "en_US").reserve, "100%");
    EXPECT_EQ(BarItemComposer::percentFigure(0.994, "en_US").reserve, "88%");
    EXPECT_EQ(BarItemComposer::percentFigure(std::nullopt, "en_GB").reserve, "88%");
}

TEST(BarComposePingTexts, ValueText)
{
    // A time that would round to zero is shown as "<1 ms", so a fast answer is not mistaken for no
    // time at all.
    EXPECT_EQ(BarPingModule::valueText(0.4, "en_US"), "<1 ms");
    EXPECT_EQ(BarPingModule::valueText(12.5, "en_US"), "13 ms");
    // Four digits are grouped in the manner of the locale: a comma for en_US and a point for
    // de_DE.
    EXPECT_EQ(BarPingModule::valueText(1234.4, "en_US"), "1,234 ms");
    EXPECT_EQ(BarPingModule::valueText(1234.4, "de_DE"), "1.234 ms");
    EXPECT_EQ(BarPingModule::valueText(std::nullopt, "en_US"), "\u2013");
}

TEST(BarComposePingTexts, AccessibilityTextByOutcome)
{
    // A host that cannot be found and a ping that could not be sent have separate wordings, and
    // both name the host. The spoken text for no answer is covered by a variant row above.
    EXPECT_EQ(BarPingModule::accessibilityText({ "h", BarPingOutcome::unknownHost, std::nullopt }),
        "Ping: h can't be found");
    EXPECT_EQ(BarPingModule::accessibilityText({ "h", BarPingOutcome::failed, std::nullopt }),
        "Ping: couldn't ask h");
}

// An uptime in seconds with its short form for the bar and its long form for speech.
struct UptimeRow
{
    double seconds;
    std::string shortText;
    std::string longText;
};

class BarComposeUptimeTexts : public testing::TestWithParam<UptimeRow> { };

TEST_P(BarComposeUptimeTexts, CountWholeMinutes)
{
    const auto &row = GetParam();
    // At most the two largest units are kept and the rest is cut off, not rounded: 59 s is "0m",
    // and two days plus 59 s is "2d 0h". A negative uptime counts as zero, and 7,260 s gives "2h
    // 1m".
    EXPECT_EQ(BarUptimeModule::shortText(row.seconds), row.shortText);
    // Each unit takes its own singular or plural, as in "2 hours, 1 minute", and zero takes the
    // plural.
    EXPECT_EQ(BarUptimeModule::longText(row.seconds), row.longText);
}

INSTANTIATE_TEST_SUITE_P(Cases, BarComposeUptimeTexts,
    testing::Values(UptimeRow { 59, "0m", "0 minutes" }, UptimeRow { 60, "1m", "1 minute" },
        UptimeRow { -30, "0m", "0 minutes" }, UptimeRow { 3600, "1h 0m", "1 hour, 0 minutes" },
        UptimeRow { 3660 + 3600, "2h 1m", "2 hours, 1 minute" },
        UptimeRow { 90'000, "1d 1h", "1 day, 1 hour" },
        UptimeRow { 2 * 86'400 + 59, "2d 0h", "2 days, 0 hours" }));

} // namespace
} // namespace tarnwick
