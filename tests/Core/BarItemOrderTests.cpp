/*
 * Checks how menu bar items are named and put in order. A module's id goes into an autosave name
 * and moduleID reads it back, also from malformed text; isOwnStatusItemKey looks for such names
 * behind the platform's key prefixes. creationOrder turns a wanted order into the order of
 * creation, and orderFromFrames goes from measured frames back to an order, or to none when the
 * frames don't fit together.
 */
#include <TarnwickBarCore/Items/BarItemOrder.h>

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

using Order = std::optional<std::vector<BarModuleID>>;
constexpr auto cpu = BarModuleID::cpu;
constexpr auto memory = BarModuleID::memory;
constexpr auto disk = BarModuleID::disk;

TEST(BarItemOrder, AutosaveNames)
{
    EXPECT_EQ(BarItemOrder::autosaveName(cpu, 3), "bar.cpu.3");
    EXPECT_EQ(BarItemOrder::autosaveName(BarModuleID::keepAwake, -2), "bar.keepAwake.-2");
    EXPECT_EQ(BarItemOrder::autosaveName(BarModuleID::uptime, 0), "bar.uptime.0");
}

struct NameRow
{
    std::string text;
    std::optional<BarModuleID> id;

    // GoogleTest prints a failing parameter through this function; without it the struct would
    // show as raw bytes.
    friend void PrintTo(const NameRow &row, std::ostream *os) { *os << row.text; }
};

class BarItemOrderParsing : public testing::TestWithParam<NameRow> { };

TEST_P(BarItemOrderParsing, NamesTheModuleAfterBar)
{
    EXPECT_EQ(BarItemOrder::moduleID(GetParam().text), GetParam().id) << GetParam().text;
}

// Empty parts between dots are skipped, so .bar.cpu and bar..cpu.7 still read as bar followed by
// cpu, and whatever comes after the id is ignored. Upper and lower case matter, and an unknown id
// gives nothing.
INSTANTIATE_TEST_SUITE_P(Names, BarItemOrderParsing,
    testing::Values(NameRow { "bar.cpu.3", cpu }, NameRow { "bar.cpu", cpu },
        NameRow { "bar.cpu.x.y", cpu }, NameRow { ".bar.cpu", cpu }, NameRow { "bar..cpu.7", cpu },
        NameRow { "bar.keepAwake.12", BarModuleID::keepAwake },
        NameRow { "Bar.cpu.3", std::nullopt }, NameRow { "barcpu.3", std::nullopt },
        NameRow { "bar.CPU.3", std::nullopt }, NameRow { "bar", std::nullopt },
        NameRow { "bar.", std::nullopt }, NameRow { "", std::nullopt },
        NameRow { "bar.nothing.1", std::nullopt }));

TEST(BarItemOrder, RecognisesThePlatformKeysOfOwnItems)
{
    // A key needs both halves, a listed prefix and then a name of the bar's own; the prefix alone
    // is refused.
    for (const auto prefix : BarItemOrder::statusItemKeyPrefixes) {
        const std::string key(prefix);
        EXPECT_TRUE(BarItemOrder::isOwnStatusItemKey(key + "bar.memory.2")) << key;
        EXPECT_FALSE(BarItemOrder::isOwnStatusItemKey(key + "other.memory.2")) << key;
        EXPECT_FALSE(BarItemOrder::isOwnStatusItemKey(key)) << key;
    }
    EXPECT_FALSE(BarItemOrder::isOwnStatusItemKey("bar.memory.2"));
    // No space separates Visible from bar here, so the key doesn't count as a prefix followed by a
    // name.
    EXPECT_FALSE(BarItemOrder::isOwnStatusItemKey("NSStatusItem Visiblebar.memory.2"));
}

TEST(BarItemOrder, CreationOrderIsReversed)
{
    // macOS places a new status item to the left of the ones already there, so the item wanted
    // rightmost is created first.
    EXPECT_EQ(BarItemOrder::creationOrder({ cpu, memory, disk }),
        (std::vector<BarModuleID> { disk, memory, cpu }));
    EXPECT_EQ(BarItemOrder::creationOrder({ cpu }), std::vector<BarModuleID> { cpu });
    EXPECT_TRUE(BarItemOrder::creationOrder({}).empty());
}

struct FramesRow
{
    std::string name;
    std::vector<BarItemFrame> frames;
    // Empty when the frames can't be read as an order, also for an empty list.
    Order order;

    friend void PrintTo(const FramesRow &row, std::ostream *os) { *os << row.name; }
};

class BarItemOrderFrames : public testing::TestWithParam<FramesRow> { };

TEST_P(BarItemOrderFrames, ReadsTheOrderFromLeftEdges)
{
    EXPECT_EQ(BarItemOrder::orderFromFrames(GetParam().frames), GetParam().order);
}

// All frames share one top edge and height, so only the left edge and the width can decide a row.
BarItemFrame frame(BarModuleID id, double x, double width)
{
    return { id, x, 0, width, 24 };
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Neighbours may overlap by up to one point: 100 + 41 reaches 141, one past the next edge at 140,
// and passes, while 41.5 overlaps by 1.5 and fails. A single width of zero or NaN rejects the
// whole list. Equal left edges follow the same rule: a first item 1 wide overlaps by 1 and passes,
// one 40 wide doesn't.
INSTANTIATE_TEST_SUITE_P(Cases, BarItemOrderFrames,
    testing::Values(FramesRow { "empty", {}, std::nullopt },
        FramesRow { "settled", { frame(cpu, 100, 40), frame(memory, 140, 40), frame(disk, 180, 40) },
            std::vector { cpu, memory, disk } },
        // A drag leaves the frames in the items' old order: disk now sits leftmost.
        FramesRow { "afterDrag", { frame(cpu, 140, 40), frame(memory, 180, 40), frame(disk, 100, 40) },
            std::vector { disk, cpu, memory } },
        FramesRow { "overlapOfOnePoint", { frame(cpu, 100, 41), frame(memory, 140, 40) },
            std::vector { cpu, memory } },
        FramesRow { "overlapBeyondOnePoint", { frame(cpu, 100, 41.5), frame(memory, 140, 40) },
            std::nullopt },
        FramesRow { "zeroWidth", { frame(cpu, 100, 40), frame(memory, 140, 0) }, std::nullopt },
        FramesRow { "widthNotANumber", { frame(cpu, 100, nan) }, std::nullopt },
        FramesRow { "sameLeftEdge", { frame(cpu, 100, 40), frame(memory, 100, 40) }, std::nullopt },
        FramesRow { "sameLeftEdgeThinFirst", { frame(memory, 100, 1), frame(cpu, 100, 40) },
            std::vector { memory, cpu } }),
    [](const testing::TestParamInfo<FramesRow> &info) { return info.param.name; });

} // namespace
} // namespace tarnwick
