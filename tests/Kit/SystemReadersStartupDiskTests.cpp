/*
 * Covers the startup disk from raw capacities to the monitor that keeps them current, and the
 * reading of mounts and labels. Tables check how figures are chosen, limited, graded and written
 * out as text. The monitor tests share a fixture whose reader returns a value the test can swap
 * and counts its calls; they set a client or a demo value, then advance virtual time to let queued
 * reads and ticks run. The volume tests write small folder trees, so they don't depend on the
 * machine's real disks.
 */
#include "SystemReadersFixture.h"

#include <Support/VirtualTime.h>

#include <TarnwickKit/System/StartupDisk.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The three capacities are, in order, the free space that counts purgeable space, the plain
// available space, and the total. An empty expected space means that no reading can be made from
// them.
struct ReadingCase
{
    const char *name;
    std::optional<VolumeCapacity> capacity;
    std::optional<std::string> volumeName;
    std::optional<StartupDiskSpace> space;
};

class StartupDiskReadings : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(StartupDiskReadings, reading)
{
    EXPECT_EQ(
        StartupDiskSpace::reading(GetParam().capacity, GetParam().volumeName), GetParam().space);
}

// Either free figure stands in for the other when one is missing: 100 alone gives free 100 and
// empty 100, and 300 alone gives 300 for both. Figures above the total are cut to it, so 5000 of
// 1000 becomes 1000. A missing or zero total, or neither free figure, leaves no reading, whereas a
// missing name merely gets a default.
INSTANTIATE_TEST_SUITE_P(Volumes, StartupDiskReadings,
    testing::Values(ReadingCase { "purgeableSpace", VolumeCapacity { 300, 100, 1000 }, "Data",
                        StartupDiskSpace("Data", 300, 1000, 100) },
        ReadingCase { "plainAvailableOnly", VolumeCapacity { std::nullopt, 100, 1000 }, "Data",
            StartupDiskSpace("Data", 100, 1000, 100) },
        ReadingCase { "importantOnly", VolumeCapacity { 300, std::nullopt, 1000 }, "Data",
            StartupDiskSpace("Data", 300, 1000, 300) },
        ReadingCase { "noName", VolumeCapacity { std::nullopt, 100, 1000 }, std::nullopt,
            StartupDiskSpace("System disk", 100, 1000, 100) },
        ReadingCase { "freeAboveTotal", VolumeCapacity { std::nullopt, 5000, 1000 }, "Data",
            StartupDiskSpace("Data", 1000, 1000, 1000) },
        ReadingCase { "zeroTotal", VolumeCapacity { std::nullopt, 0, 0 }, "Data", std::nullopt },
        ReadingCase {
            "noTotal", VolumeCapacity { std::nullopt, 10, std::nullopt }, "Data", std::nullopt },
        ReadingCase { "noAvailableCapacity", VolumeCapacity { std::nullopt, std::nullopt, 1000 },
            "Data", std::nullopt },
        ReadingCase { "unreadable", std::nullopt, "Data", std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StartupDiskSpace, derivedFigures)
{
    // Purgeable space is what free has beyond empty, 300 - 100 = 200, and the used share is (1000
    // - 300) / 1000 = 0.7.
    const StartupDiskSpace space("Data", 300, 1000, 100);
    EXPECT_EQ(space.free, 300);
    EXPECT_EQ(space.empty, 100);
    EXPECT_EQ(space.purgeable(), 200);
    EXPECT_DOUBLE_EQ(space.usedFraction(), 0.7);
    EXPECT_EQ(space.level(), StorageLevel::roomy);
    // With a total of 0 the share has no meaning; it has to come out as 0 and the level as roomy,
    // not as a division by zero.
    const StartupDiskSpace nothing("Data", 0, 0);
    EXPECT_EQ(nothing.usedFraction(), 0);
    EXPECT_EQ(nothing.level(), StorageLevel::roomy);
    EXPECT_FALSE(StartupDiskSpace::isLow(0, 0));
    EXPECT_TRUE(StartupDiskSpace::isLow(99, 1000));
    EXPECT_FALSE(StartupDiskSpace::isLow(100, 1000));
    EXPECT_EQ(StartupDiskSpace("Full", 10, 1000).level(), StorageLevel::full);
}

TEST(StartupDiskSpace, theInitialiserKeepsTheFiguresInOrder)
{
    // The arguments are free, total and empty, and the constructor enforces 0 <= empty <= free <=
    // total. Negative figures become 0, and an empty of 400 with 100 free is cut to 100.
    const StartupDiskSpace negative("Data", -5, -10, -1);
    EXPECT_EQ(std::tie(negative.free, negative.total, negative.empty), std::make_tuple(0, 0, 0));
    const StartupDiskSpace emptyAboveFree("Data", 100, 1000, 400);
    EXPECT_EQ(emptyAboveFree.empty, 100);
    const StartupDiskSpace freeAboveTotal("Data", 2000, 1000);
    EXPECT_EQ(std::tie(freeAboveTotal.free, freeAboveTotal.empty), std::make_tuple(1000, 1000))
        << "an absent empty stands for the free argument as given";
}

TEST(StorageLevel, boundsAreExclusive)
{
    // A level changes only once its bound is passed, so exactly 0.85 is still roomy and exactly
    // 0.95 still nearly full. Shares above 1 count as full.
    const std::vector<std::pair<double, StorageLevel>> levels = {
        { 0.5, StorageLevel::roomy },
        { 0.85, StorageLevel::roomy },
        { 0.86, StorageLevel::nearlyFull },
        { 0.95, StorageLevel::nearlyFull },
        { 0.96, StorageLevel::full },
        { 1.5, StorageLevel::full },
    };
    for (const auto &[used, level] : levels)
        EXPECT_EQ(storageLevel(used), level) << used;
}

TEST(StorageSizeText, fileSizesWithThreeSignificantDigits)
{
    // Units step by 1000, not 1024. Rounding comes before the final choice of unit: 999,999,999
    // bytes would round to 1000 MB and so reads as 1 GB. Negative sizes read like zero.
    const std::vector<std::pair<std::int64_t, std::string>> texts = {
        { -5, "Zero KB" },
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 12'345'678, "12.3 MB" },
        { 123'456'789, "123 MB" },
        { 1'234'567'890, "1.23 GB" },
        { 999'999'999, "1 GB" },
        { 500'000'000'000, "500 GB" },
    };
    for (const auto &[bytes, text] : texts)
        EXPECT_EQ(StorageSizeText::text(bytes), text) << bytes;
}

// The monitor in virtual time, reading through a counted reader on a queue of the test's loop.
class StartupDiskMonitorTest : public test::VirtualTimeTest
{
protected:
    LoopQueue background { "test.volumes", loop };
    TarnwickActivity activity { nullptr };
    std::optional<StartupDiskSpace> next = StartupDiskSpace("Data", 400, 1000);
    int reads = 0;
    // Has to stay the last member: members are built in order of declaration, and this one takes
    // the queue and the activity declared above it. Being last, it is also destroyed before them.
    std::shared_ptr<StartupDiskMonitor> monitor = StartupDiskMonitor::make(
        [this]() -> std::optional<StartupDiskSpace> {
            ++reads;
            return next;
        },
        background, activity);
};

TEST_F(StartupDiskMonitorTest, readsAtOnceThenEveryFiveMinutes)
{
    monitor->setWanted(true, "a");
    // Advancing by zero runs what is already queued without moving the clock, which is enough for
    // the first read to arrive.
    advance(0);
    EXPECT_TRUE(monitor->isWatching());
    EXPECT_EQ(monitor->space().value(), next);
    monitor->setWanted(true, "b");
    advance(299);
    EXPECT_EQ(reads, 1) << "a second client reads nothing more";
    // Changed at second 299, so that the tick at 300 is the first read that can see it.
    next = StartupDiskSpace("Data", 300, 1000);
    advance(1);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(monitor->space().value(), next);
}

TEST_F(StartupDiskMonitorTest, ticksDuringAPauseAreSkipped)
{
    monitor->setWanted(true, "a");
    advance(1);
    // The clock stands at 1 here, at 301 on resuming and at 601 in the end. The tick due at 300
    // falls into the pause and is not made up for on resuming, so just one more read follows.
    activity.pause(Pause::locked);
    advance(300);
    activity.resume(Pause::locked);
    EXPECT_EQ(reads, 1);
    advance(300);
    EXPECT_EQ(reads, 2);
}

TEST_F(StartupDiskMonitorTest, theLastKeyGoingStopsAndKeepsTheSpace)
{
    monitor->setWanted(true, "a");
    advance(0);
    monitor->setWanted(false, "a");
    EXPECT_FALSE(monitor->isWatching());
    // Long enough for three ticks, none of which may read once the last client has gone.
    advance(900);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(monitor->space().value(), next);
}

TEST_F(StartupDiskMonitorTest, anUnreadableVolumeKeepsTheLastSpace)
{
    monitor->setWanted(true, "a");
    advance(0);
    // Copied before the reader is switched to failing, because the monitor must go on showing this
    // value after the failed read at 300.
    const auto shown = next;
    next.reset();
    advance(300);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(monitor->space().value(), shown);
}

TEST_F(StartupDiskMonitorTest, aDemoValueStandsInUntilCleared)
{
    monitor->setWanted(true, "a");
    const StartupDiskSpace demo("Sample", 1, 10);
    // Set before time advances, so the first read has been asked for but has not yet delivered;
    // its late result must not replace the demo value.
    monitor->setDemo(demo);
    advance(0);
    EXPECT_FALSE(monitor->isWatching());
    EXPECT_EQ(monitor->space().value(), demo) << "the read under way is dropped";
    int publications = 0;
    const auto subscription = monitor->space().subscribe([&](const auto &) { ++publications; });
    monitor->setDemo(std::nullopt);
    EXPECT_EQ(monitor->space().value(), std::nullopt);
    EXPECT_TRUE(monitor->isWatching());
    advance(0);
    EXPECT_EQ(monitor->space().value(), next) << "read at once";
    // One publication for the value going away and one for the new read. Subscribing while the
    // demo value is shown adds none.
    EXPECT_EQ(publications, 2);
}

TEST_F(StartupDiskMonitorTest, clearingTheDemoWithoutClientsReadsNothing)
{
    monitor->setDemo(StartupDiskSpace("Sample", 1, 10));
    monitor->setDemo(std::nullopt);
    advance(0);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(monitor->isWatching());
}

TEST(Volumes, mountInfoWithEscapedPaths)
{
    const test::FixtureTree proc("proc");
    // The number of optional fields before the lone dash varies, here one, two and none, so the
    // type and source have to be found from the dash and not by a fixed position. The kernel
    // writes a blank in a path as \040, and the line that does not fit the format is passed over.
    proc.write("self/mountinfo",
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "40 27 8:17 / /media/me/My\\040Stick rw,nosuid shared:9 master:2 - vfat /dev/sdb1 rw\n"
        "41 27 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
        "garbage line\n");
    const auto volumes = Volumes::mounted(proc.root() / "self/mountinfo");
    ASSERT_TRUE(volumes);
    // The device number holds the major part in the upper 32 bits and the minor part in the lower:
    // 8:17 becomes 8 << 32 | 17, and 0:50 is plain 50.
    EXPECT_EQ(*volumes,
        (std::vector<MountedVolume> { { 254ULL << 32, "/", "ext4", "/dev/vda" },
            { 8ULL << 32 | 17, "/media/me/My Stick", "vfat", "/dev/sdb1" },
            { 50, "/mnt/share", "nfs4", "server:/export" } }));
    EXPECT_EQ(Volumes::mountAt("/media/me/My Stick", proc.root() / "self/mountinfo")->source,
        "/dev/sdb1");
    // The lookup wants the exact mount point, so a folder that merely lies above one gives
    // nothing. A file that cannot be read gives no list at all, as opposed to an empty one.
    EXPECT_EQ(Volumes::mountAt("/media", proc.root() / "self/mountinfo"), std::nullopt);
    EXPECT_EQ(Volumes::mounted(proc.root() / "absent"), std::nullopt);
}

TEST(Volumes, labelsAsUdevPublishesThem)
{
    const test::FixtureTree dev("dev");
    dev.write("sda2", "");
    dev.write("sdb1", "");
    // The target is relative to the link's own folder, so two steps up lead from disk/by-label to
    // the tree's root. udev writes a blank in a label as \x20, which has to be decoded.
    dev.link("disk/by-label/Work\\x20Disk", "../../sda2");
    EXPECT_EQ(Volumes::label(dev.root() / "sda2", dev.root() / "disk/by-label"), "Work Disk");
    // This device exists but no link points to it, while the next one does not exist at all; both
    // have no label.
    EXPECT_EQ(Volumes::label(dev.root() / "sdb1", dev.root() / "disk/by-label"), std::nullopt);
    EXPECT_EQ(Volumes::label(dev.root() / "sdc1", dev.root() / "disk/by-label"), std::nullopt);
}

} // namespace
