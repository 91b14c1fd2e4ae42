/*
 * Feeds made-up /proc and /sys trees to the disk probe and checks the byte rates it derives from
 * them. A test writes counters, calls read with a time in seconds, writes higher counters and
 * reads again; the rate is the difference divided by the time between the two. The probe remembers
 * the previous reading, so the order of writes and reads matters in these tests. The last tests
 * cover the busy limit, the history of values and the scale of the graph without any files.
 */
#include "SystemReadersFixture.h"

#include <TarnwickKit/System/DiskActivityProbe.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace tarnwick;

namespace {

// The kernel counts in units of 512 bytes in diskstats, whatever sector size the disk itself has.
constexpr std::uint64_t sector = 512;

struct DiskLine
{
    unsigned major;
    unsigned minor;
    std::string name;
    // Counters are text so that a test can also write values that are not numbers, such as "12x"
    // or "n/a".
    std::string sectorsRead;
    std::string sectorsWritten;
};

std::uint64_t device(unsigned major, unsigned minor)
{
    // The major number fills the upper 32 bits and the minor the lower ones, so 8:0 and 8:16 get
    // different keys. It is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return std::uint64_t { major } << 32 | minor;
}

// A /proc/diskstats and /sys/block as the kernel lays them out: sda with its partition sda1, a
// device-mapper disk on sda2, a loop disk and a hidden multipath path.
class DiskStatsTree : public testing::Test
{
protected:
    void SetUp() override
    {
        // An empty slaves folder marks a disk that stands on its own. dm-0 lists sda2 there, and
        // its traffic reaches sda as well, so counting both would double it.
        sys.folder("block/sda/slaves");
        sys.folder("block/loop0/slaves");
        sys.folder("block/dm-0/slaves/sda2");
        sys.write("block/nvme0c0n1/hidden", "1\n");
        sys.folder("block/nvme0c0n1/slaves");
    }

    // Replaces the whole file, so a disk left out of the list vanishes from the next reading. Only
    // the sixth and tenth columns vary, the sectors read and written; the other numbers are
    // filler.
    void write(const std::vector<DiskLine> &lines)
    {
        std::ostringstream text;
        for (const auto &line : lines) {
            text << "   " << line.major << "       " << line.minor << " " << line.name << " 120 3 "
                 << line.sectorsRead << " 40 60 2 " << line.sectorsWritten
                 << " 80 0 100 120 0 0 0 0 0 0\n";
        }
        proc.write("diskstats", text.str());
    }

    // Takes bytes but writes whole sectors, so amounts should be multiples of 512: 10,240,000
    // bytes become 20,000 sectors, and a remainder would be lost.
    void sda(std::uint64_t readBytes, std::uint64_t writtenBytes)
    {
        write({ { 8, 0, "sda", std::to_string(readBytes / sector),
            std::to_string(writtenBytes / sector) } });
    }

    DiskActivityProbe probe()
    {
        return DiskActivityProbe(std::make_shared<LinuxDiskStats>(proc.root(), sys.root()));
    }

    test::FixtureTree proc { "proc" };
    test::FixtureTree sys { "sys" };
};

TEST_F(DiskStatsTree, countsWholeDisksOnlyInBytes)
{
    write({ { 8, 0, "sda", "1000", "2000" }, { 8, 1, "sda1", "900", "1900" },
        { 253, 0, "dm-0", "800", "1800" }, { 7, 0, "loop0", "10", "0" },
        { 259, 1, "nvme0c0n1", "5000", "5000" }, { 8, 16, "sdb", "70", "80" } });
    LinuxDiskStats statistics(proc.root(), sys.root());
    const auto table = DiskActivityProbe::counters(statistics);
    ASSERT_TRUE(table);
    // sda's 1000 sectors read become 512,000 bytes. sdb has counters but no folder under block in
    // this test, so it is missing here like the partition.
    const DiskActivityTable expected { { device(8, 0), { 1000 * sector, 2000 * sector } },
        { device(7, 0), { 10 * sector, 0 } } };
    EXPECT_EQ(*table, expected) << "partitions, stacked, hidden and unlisted disks are left out";
}

TEST_F(DiskStatsTree, unreadableCountersLeaveTheDiskOut)
{
    write({ { 8, 0, "sda", "12x", "2000" }, { 7, 0, "loop0", "10", "-5" } });
    LinuxDiskStats statistics(proc.root(), sys.root());
    const auto table = DiskActivityProbe::counters(statistics);
    ASSERT_TRUE(table);
    // One bad column drops the whole disk, not just that direction. The table itself is still
    // there but empty, which differs from a file that could not be read.
    EXPECT_TRUE(table->empty());
}

TEST_F(DiskStatsTree, ratesBetweenTwoReadings)
{
    auto disks = probe();
    sda(10'240'000, 20'480'000);
    EXPECT_EQ(disks.read(100), std::nullopt) << "no rate on the first reading";
    sda(14'336'000, 21'504'000);
    // Reads grew by 4,096,000 bytes and writes by 1,024,000 in 2 seconds, which gives 2,048,000
    // and 512,000 per second.
    EXPECT_EQ(disks.read(102), (DiskActivityRate { 2'048'000, 512'000 }));
}

struct GapCase
{
    const char *name;
    double seconds;
    bool rates;
};

// Uses WithParamInterface because DiskStatsTree already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class DiskActivityGaps : public DiskStatsTree, public testing::WithParamInterface<GapCase>
{
};

TEST_P(DiskActivityGaps, rateOnlyInsideTheWindow)
{
    auto disks = probe();
    sda(0, 0);
    disks.read(0);
    sda(1'024'000, 0);
    EXPECT_EQ(disks.read(GetParam().seconds).has_value(), GetParam().rates);
    sda(2'048'000, 0);
    const auto next = disks.read(GetParam().seconds + 2);
    ASSERT_TRUE(next) << "every reading replaces the remembered counters";
    // The reading before this one came 2 seconds earlier in every case, even when it gave no rate:
    // 1,024,000 / 2 = 512,000. The tolerance is needed because sums such as 0.06 + 2 are not exact
    // in floating point.
    EXPECT_NEAR(next->read, 512'000, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Window, DiskActivityGaps,
    testing::Values(GapCase { "tooShort", 0.05, false }, GapCase { "justLongEnough", 0.06, true },
        GapCase { "justFresh", 7.99, true }, GapCase { "stale", 8.0, false },
        GapCase { "backwards", -1, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DiskStatsTree, aResetDiskAddsNothingWhileOthersCount)
{
    sys.folder("block/sdb/slaves");
    auto disks = probe();
    write({ { 8, 0, "sda", "1000", "1000" }, { 8, 16, "sdb", "1000", "1000" } });
    disks.read(0);
    write({ { 8, 0, "sda", "10", "2000" }, { 8, 16, "sdb", "3000", "5000" } });
    // sda's read counter fell from 1000 to 10, so its 1000 newly written sectors are left out too.
    // Only sdb counts, with 2000 sectors read and 4000 written in one second.
    EXPECT_EQ(disks.read(1), (DiskActivityRate { 2000.0 * sector, 4000.0 * sector }));
}

TEST_F(DiskStatsTree, aDiskThatArrivesCountsFromTheNextInterval)
{
    sys.folder("block/sdb/slaves");
    auto disks = probe();
    write({ { 8, 0, "sda", "0", "0" } });
    disks.read(0);
    write({ { 8, 0, "sda", "2", "0" }, { 8, 16, "sdb", "9000", "9000" } });
    // sdb has no earlier value to compare with, so its 9000 sectors are not taken for traffic of
    // this second. From the next reading on, its difference of 4 counts.
    EXPECT_EQ(disks.read(1), (DiskActivityRate { 2.0 * sector, 0 }));
    write({ { 8, 0, "sda", "2", "0" }, { 8, 16, "sdb", "9004", "9000" } });
    EXPECT_EQ(disks.read(2), (DiskActivityRate { 4.0 * sector, 0 }));
}

TEST_F(DiskStatsTree, forgetStartsAfresh)
{
    auto disks = probe();
    sda(0, 0);
    disks.read(0);
    disks.forget();
    sda(512, 0);
    EXPECT_EQ(disks.read(1), std::nullopt);
    sda(1024, 0);
    EXPECT_EQ(disks.read(2), (DiskActivityRate { 512, 0 }));
}

// A failed read is no rate, not zero traffic; the read after it starts afresh.
TEST_F(DiskStatsTree, aFailedReadGivesNoRate)
{
    auto disks = probe();
    sda(0, 0);
    disks.read(0);
    proc.remove("diskstats");
    EXPECT_EQ(disks.read(1), std::nullopt);
    sda(512, 0);
    // The failed read also dropped the counters from time 0. Without that, this reading would give
    // a rate over two seconds that include the failure.
    EXPECT_EQ(disks.read(2), std::nullopt);
    sda(1024, 0);
    EXPECT_EQ(disks.read(3), (DiskActivityRate { 512, 0 }));
}

// A counter that could not be read once must not make its whole lifetime count look like one
// interval's traffic when it can be read again.
TEST_F(DiskStatsTree, anUnreadableCounterCausesNoSpike)
{
    sys.folder("block/sdb/slaves");
    auto disks = probe();
    write({ { 8, 0, "sda", "100", "0" }, { 8, 16, "sdb", "5000000", "0" } });
    disks.read(0);
    write({ { 8, 0, "sda", "102", "0" }, { 8, 16, "sdb", "n/a", "0" } });
    EXPECT_EQ(disks.read(1), (DiskActivityRate { 2.0 * sector, 0 }));
    write({ { 8, 0, "sda", "104", "0" }, { 8, 16, "sdb", "5000001", "0" } });
    // sdb was missing from the reading before, so it counts as newly arrived and even its one new
    // sector is left out. Comparing with nothing would have reported 5,000,001 sectors in one
    // second.
    EXPECT_EQ(disks.read(2), (DiskActivityRate { 2.0 * sector, 0 }));
}

TEST(DiskActivityRates, withoutCommonDisksTheRateIsZero)
{
    EXPECT_EQ(DiskActivityRates::rates({ { 1, { 5, 5 } } }, { { 2, { 9, 9 } } }, 1),
        (DiskActivityRate { 0, 0 }));
}

TEST(DiskActivityRates, busyFromHalfAMegabytePerSecond)
{
    // Both directions are added and the limit is inclusive: 300,000 + 200,000 is just busy, one
    // byte less is not.
    EXPECT_TRUE(DiskActivityRates::isBusy(300'000, 200'000));
    EXPECT_FALSE(DiskActivityRates::isBusy(300'000, 199'999));
}

using Series = DiskActivityHistory::Series;

TEST(DiskActivityHistory, keepsAtLeastTwoValuesAndDropsTheOldest)
{
    DiskActivityHistory history(1);
    // A requested capacity of 1 is raised to 2, so the third append pushes out the first pair.
    // Reads and writes move together, and a missing value takes up a place like any other.
    EXPECT_EQ(history.capacity(), 2);
    history.append(1, 10);
    history.append(2, std::nullopt);
    history.append(3, 30);
    EXPECT_EQ(history.read(), (Series { 2, 3 }));
    EXPECT_EQ(history.write(), (Series { std::nullopt, 30 }));
}

TEST(DiskActivityHistory, skippingAppendsGapsOrEmpties)
{
    DiskActivityHistory history(4);
    history.append(1, 1);
    auto skippedTwo = history;
    skippedTwo.skip(2);
    EXPECT_EQ(skippedTwo.read(), (Series { 1, std::nullopt, std::nullopt }));
    EXPECT_EQ(skippedTwo.write(), (Series { 1, std::nullopt, std::nullopt }));
    auto skippedMany = history;
    // Five skipped steps exceed the capacity of 4, so no old value could remain; the history is
    // emptied instead of being filled with gaps.
    skippedMany.skip(5);
    EXPECT_TRUE(skippedMany.read().empty());
    EXPECT_TRUE(skippedMany.write().empty());
    EXPECT_EQ(skippedMany.capacity(), 4);
    auto skippedNone = history;
    skippedNone.skip(0);
    EXPECT_EQ(skippedNone, history);
}

struct ScaleCase
{
    const char *name;
    std::vector<Series> series;
    double ceiling;
};

class DiskActivityScaleCases : public testing::TestWithParam<ScaleCase>
{
};

TEST_P(DiskActivityScaleCases, ceiling)
{
    EXPECT_EQ(DiskActivityScale::ceiling(GetParam().series), GetParam().ceiling);
}

// The ceiling is the highest finite value over all series, but at least 1,000,000, so that tiny
// traffic does not fill the graph. Gaps, infinity and NaN are passed over: the third case yields
// 3,500,000 although it holds an infinite value.
INSTANTIATE_TEST_SUITE_P(Graphs, DiskActivityScaleCases,
    testing::Values(ScaleCase { "gapsOnly", { { std::nullopt, std::nullopt } }, 1'000'000 },
        ScaleCase { "belowTheFloor", { { 10, 999'999 }, { 5 } }, 1'000'000 },
        ScaleCase { "peakAboveTheFloor",
            { { 3'500'000, std::numeric_limits<double>::infinity() }, { std::nan(""), 2'000'000 } },
            3'500'000 },
        ScaleCase { "noSeries", {}, 1'000'000 }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
