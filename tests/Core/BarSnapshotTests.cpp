/*
 * Exercises a fixed-size ring of optional samples and the snapshot that keeps such rings as
 * history beside its volumes. Samples go in at the newest end and push out the oldest once the
 * ring is full, while a separate counter keeps the total ever appended. Missing samples take up a
 * place but stay out of the statistics.
 */
#include <TarnwickBarCore/System/BarSnapshot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

// Fills the ring with 1, 2, 3 and so on, so a sample's value tells when it was appended.
BarRing ringWith(int capacity, int samples)
{
    BarRing ring(capacity);
    for (int value = 1; value <= samples; ++value)
        ring.append(value);
    return ring;
}

} // namespace

TEST(BarRing, CapacityIsAtLeastTwo)
{
    // Capacities below two, negative ones included, are raised to two.
    EXPECT_EQ(BarRing(0).capacity(), 2);
    EXPECT_EQ(BarRing(1).capacity(), 2);
    EXPECT_EQ(BarRing(-4).capacity(), 2);
    EXPECT_EQ(BarRing(90).capacity(), 90);
}

TEST(BarRing, SamplesAreTheNewestOldestFirst)
{
    const auto few = ringWith(90, 3);
    EXPECT_EQ(few.samples(), (std::vector<std::optional<double>> { 1, 2, 3 }));
    const auto overfull = ringWith(90, 95);
    const auto samples = overfull.samples();
    ASSERT_EQ(samples.size(), 90u);
    // 95 samples in 90 places lose 1 to 5, so the oldest left is 6, yet appended still counts 95.
    EXPECT_EQ(samples.front(), 6);
    EXPECT_EQ(samples.back(), 95);
    EXPECT_EQ(overfull.appended(), 95);
    EXPECT_EQ(overfull.latest(), 95);
}

TEST(BarRing, NonFiniteSamplesAreStoredAsMissing)
{
    BarRing ring(4);
    ring.append(1);
    ring.append(std::numeric_limits<double>::quiet_NaN());
    ring.append(std::numeric_limits<double>::infinity());
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(ring.appended(), 3);
    EXPECT_EQ(ring.samples(), (std::vector<std::optional<double>> { 1, std::nullopt, std::nullopt }));
    // The newest sample is missing, so latest is empty and does not fall back to the 1 before it.
    EXPECT_EQ(ring.latest(), std::nullopt);
    EXPECT_EQ(ring.values(), std::vector<double> { 1 });
}

TEST(BarRing, Gaps)
{
    auto ring = ringWith(90, 10);
    // Gaps of zero or less leave the ring as it was.
    ring.appendGap(0);
    ring.appendGap(-3);
    EXPECT_EQ(ring, ringWith(90, 10));

    ring.appendGap(5);
    const auto samples = ring.samples();
    ASSERT_EQ(samples.size(), 15u);
    EXPECT_EQ(samples[9], 10);
    for (std::size_t index = 10; index < 15; ++index)
        EXPECT_EQ(samples[index], std::nullopt);
    EXPECT_EQ(ring.appended(), 15);

    // A gap as long as the capacity empties the ring instead of leaving 90 missing samples. The
    // counter still moves on: 15 + 90 = 105.
    ring.appendGap(90);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_TRUE(ring.samples().empty());
    EXPECT_EQ(ring.appended(), 105);
    ring.append(7);
    EXPECT_EQ(ring.samples(), (std::vector<std::optional<double>> { 7 }));
}

TEST(BarRing, GapWrapsAroundTheEnd)
{
    auto ring = ringWith(4, 3);
    // The first missing sample takes the fourth place and the second overwrites the 1.
    ring.appendGap(2);
    EXPECT_EQ(ring.samples(), (std::vector<std::optional<double>> { 2, 3, std::nullopt, std::nullopt }));
}

TEST(BarRing, StatisticsSkipMissingSamples)
{
    BarRing ring(10);
    EXPECT_EQ(ring.latest(), std::nullopt);
    EXPECT_EQ(ring.average(), std::nullopt);
    ring.append(std::nullopt);
    EXPECT_EQ(ring.maximum(), std::nullopt);
    EXPECT_EQ(ring.minimum(), std::nullopt);
    ring.append(4);
    ring.append(std::nullopt);
    ring.append(2);
    ring.append(9);
    EXPECT_EQ(ring.maximum(), 9);
    EXPECT_EQ(ring.minimum(), 2);
    // (4 + 2 + 9) / 3 is 5; counting the two missing samples would give 3.
    EXPECT_EQ(ring.average(), 5);
}

TEST(BarRing, EqualityCountsHistoryAndResetClearsIt)
{
    auto a = ringWith(2, 2);
    auto b = ringWith(2, 4);
    b.appendGap(0);
    // Both rings have now taken 1 to 4, one of them in two stages, so they must compare equal.
    a.append(3);
    a.append(4);
    EXPECT_EQ(a.samples(), b.samples());
    EXPECT_EQ(a, b);
    b.append(5);
    a.append(5);
    a.append(std::nullopt);
    EXPECT_NE(a, b);
    auto c = ringWith(2, 3);
    auto d = ringWith(2, 5);
    EXPECT_NE(ringWith(2, 2), BarRing(2));
    // After 3 and 5 samples, reset must leave no trace of the difference, the total included.
    c.reset();
    d.reset();
    EXPECT_EQ(c, d);
    EXPECT_EQ(c, BarRing(2));
}

TEST(BarRing, CopiesDoNotSeeLaterWrites)
{
    auto ring = ringWith(5, 2);
    const BarRing copy = ring;
    ring.append(3);
    ring.appendGap(1);
    EXPECT_EQ(copy.samples(), (std::vector<std::optional<double>> { 1, 2 }));
    EXPECT_EQ(ring.count(), 4);
    ring.reset();
    EXPECT_EQ(copy.count(), 2);
}

TEST(BarSnapshot, EmptyAndHistory)
{
    BarSnapshot snapshot;
    EXPECT_EQ(snapshot, BarSnapshot::empty());
    EXPECT_EQ(snapshot.history.ping.capacity(), BarHistory::capacity);
    // Writing to one snapshot's history must not show up in the empty one.
    snapshot.history.fan.append(1200);
    EXPECT_NE(snapshot, BarSnapshot::empty());
    EXPECT_TRUE(BarSnapshot::empty().history.fan.isEmpty());
}

TEST(BarSnapshot, MainVolumeAndVolumeByPath)
{
    BarSnapshot snapshot;
    EXPECT_EQ(snapshot.mainVolume(), std::nullopt);
    EXPECT_EQ(snapshot.volume("/"), std::nullopt);

    const BarVolume data { "Data", "/data", 100, 10, false, false };
    const BarVolume root { "Root", "/", 100, 50, true, false };
    const BarVolume stick { "Stick", "/media/stick", 8, 4, false, true };
    snapshot.volumes = { data, stick };
    // Without the root volume the first in the list stands in; once root is present it wins, even
    // from second place.
    EXPECT_EQ(snapshot.mainVolume(), data);
    snapshot.volumes = { data, root, stick };
    EXPECT_EQ(snapshot.mainVolume(), root);
    EXPECT_EQ(snapshot.volume("/media/stick"), stick);
    // An unknown path or no path falls back to the main volume.
    EXPECT_EQ(snapshot.volume("/nowhere"), root);
    EXPECT_EQ(snapshot.volume(std::nullopt), root);
}
