/*
 * Pins down a bit set of bar parts and the figures derived from plain system readings. The set
 * tests fix which bits have names, how unnamed bits travel through set operations, and what the
 * mutating calls hand back. The reading tests feed in missing, zero, negative or oversized values
 * and expect a clamped number or an empty optional.
 */
#include <TarnwickBarCore/System/BarParts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace tarnwick;

TEST(BarParts, AllHoldsTheSeventeenFlagsInBitOrder)
{
    const auto members = BarParts::all.members();
    // The loops below index by this size, so a wrong count has to end the test here.
    ASSERT_EQ(members.size(), 17u);
    // The mask is 0x7FF, bits 0 to 10, plus 0x3F00000, bits 20 to 25: 11 + 6 = 17 flags. Bits 11
    // to 19 belong to no member.
    EXPECT_EQ(BarParts::all.rawValue, 0x3F007FF);
    for (std::size_t index = 0; index < members.size(); ++index)
        EXPECT_EQ(members[index], BarParts::names()[index].first);
    // Strictly rising raw values rule out duplicates as well as a wrong order.
    for (std::size_t index = 1; index < members.size(); ++index)
        EXPECT_LT(members[index - 1].rawValue, members[index].rawValue);
    EXPECT_EQ(BarParts::wifi.rawValue, 0x100000);
}

TEST(BarParts, DescriptionNamesMembersInBitOrderAndIgnoresUnknownBits)
{
    struct Case
    {
        BarParts parts;
        const char *expected;
    };
    // 0x800 and 0x80000 are bits 11 and 19, the two edges of the unnamed gap, so they read as
    // "none". The later rows list their parts in reverse to show that the text follows bit order,
    // not construction order.
    const Case cases[] {
        { BarParts {}, "none" },
        { BarParts { 0x800 | 0x80000 }, "none" },
        { BarParts { BarParts::memory, BarParts::cpu }, "cpu, memory" },
        { BarParts { BarParts::uptime, BarParts { 0x1000 }, BarParts::networkInfo }, "networkInfo, uptime" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.parts.description(), c.expected) << c.parts.rawValue;
    EXPECT_TRUE(BarParts { 0x800 }.members().empty());
}

TEST(BarParts, SetOperationsKeepUnknownBits)
{
    // Unnamed bits must survive arithmetic: 0x800 | 0x1 is 0x801, and 0x805 without 0x1 is 0x804.
    const BarParts odd { 0x800 };
    EXPECT_EQ((odd | BarParts::cpu).rawValue, 0x801);
    EXPECT_EQ((BarParts { 0x805 } - BarParts::cpu).rawValue, 0x804);
    EXPECT_EQ((BarParts { 0x805 } & BarParts { 0x804 }).rawValue, 0x804);
    EXPECT_EQ((BarParts { 0x5 } ^ BarParts { 0x6 }).rawValue, 0x3);
    EXPECT_TRUE(BarParts::all.isSuperset(BarParts { BarParts::ping, BarParts::vpn }));
    EXPECT_TRUE(BarParts::cpu.isSubset(BarParts::all));
    EXPECT_TRUE(BarParts::cpu.isDisjoint(BarParts::load));
    // Holding part of the argument is not enough; contains needs both bits.
    EXPECT_FALSE(BarParts::cpu.contains(BarParts { BarParts::cpu, BarParts::load }));
    EXPECT_TRUE(BarParts {}.isEmpty());
    // The same raw value must hash and compare alike, so the two entries collapse into one.
    const std::unordered_set<BarParts> set { BarParts::cpu, BarParts { 0x1 } };
    EXPECT_EQ(set.size(), 1u);
}

TEST(BarParts, InsertRemoveAndUpdateReportWhatChanged)
{
    BarParts parts { BarParts::cpu };
    EXPECT_FALSE(parts.insert(BarParts::cpu).inserted);
    EXPECT_TRUE(parts.insert(BarParts::load).inserted);
    EXPECT_EQ(parts, (BarParts { BarParts::cpu, BarParts::load }));

    // remove hands back the bits it really took out, or nullopt when there was no overlap. Below,
    // wifi was not held, so removing load and wifi returns load alone.
    EXPECT_EQ(parts.remove(BarParts::wifi), std::nullopt);
    EXPECT_EQ(parts, (BarParts { BarParts::cpu, BarParts::load }));
    EXPECT_EQ(parts.remove(BarParts { BarParts::load, BarParts::wifi }), BarParts::load);
    EXPECT_EQ(parts, BarParts::cpu);

    // update adds the bits and returns those already held. The first call finds no gpu; the second
    // finds gpu but not ping, and still adds ping.
    EXPECT_EQ(parts.update(BarParts::gpu), std::nullopt);
    EXPECT_EQ(parts.update(BarParts { BarParts::gpu, BarParts::ping }), BarParts::gpu);
    EXPECT_EQ(parts, (BarParts { BarParts::cpu, BarParts::gpu, BarParts::ping }));
}

TEST(BarReadings, DerivedValues)
{
    EXPECT_EQ((BarCPUReading { 1, 1, 0, {} }.idle()), 0);
    EXPECT_DOUBLE_EQ((BarCPUReading { 0.25, 0.2, 0.05, {} }.idle()), 0.75);

    BarMemoryReading memory;
    // A total of zero gives a fraction of 0 instead of a division by zero.
    EXPECT_EQ(memory.usedFraction(), 0);
    memory.total = 100;
    memory.used = 60;
    memory.cached = 40;
    // Cached memory does not count as free: 100 - 60 - 40 leaves 0, and with 10 cached it leaves
    // 30.
    EXPECT_EQ(memory.free(), 0u);
    memory.cached = 10;
    EXPECT_EQ(memory.free(), 30u);
    EXPECT_DOUBLE_EQ(memory.usedFraction(), 0.6);
    // With more used than there is in total, 1.5 is cut to 1 and free stops at 0.
    memory.used = 150;
    EXPECT_EQ(memory.usedFraction(), 1);
    EXPECT_EQ(memory.free(), 0u);
}

TEST(BarReadings, VolumeClampsItsSizes)
{
    // The total of -5 becomes 0, and free is then held to that total, so 10 becomes 0 too.
    const BarVolume negative { "A", "/a", -5, 10, false, false };
    EXPECT_EQ(negative.total, 0);
    EXPECT_EQ(negative.free, 0);
    EXPECT_EQ(negative.usedFraction(), 0);
    // Free space is cut from 150 to the total of 100, which keeps used at 0 instead of -50.
    const BarVolume overfull { "B", "/b", 100, 150, false, false };
    EXPECT_EQ(overfull.free, 100);
    EXPECT_EQ(overfull.used(), 0);
    const BarVolume half { "C", "/c", 200, 50, true, false };
    EXPECT_EQ(half.used(), 150);
    EXPECT_DOUBLE_EQ(half.usedFraction(), 0.75);
}

TEST(BarReadings, HealthFraction)
{
    struct Case
    {
        std::optional<int> design;
        std::optional<int> max;
        std::optional<double> expected;
    };
    // 4000 / 5000 is 0.8, while 5000 / 4000 would be 1.25 and is capped at 1. A zero on either
    // side, or a missing design capacity, gives no fraction.
    const Case cases[] {
        { 5000, 4000, 0.8 },
        { 4000, 5000, 1.0 },
        { 0, 4000, std::nullopt },
        { 4000, 0, std::nullopt },
        { std::nullopt, 4000, std::nullopt },
    };
    for (const auto &c : cases) {
        BarBatteryHealth health;
        health.designCapacity = c.design;
        health.maxCapacity = c.max;
        EXPECT_EQ(health.healthFraction(), c.expected);
    }
}

TEST(BarReadings, InterfaceKindTextsAndConnection)
{
    EXPECT_EQ(fromString<BarInterfaceKind>("ethernet"), BarInterfaceKind::ethernet);
    // The text lookup is case-sensitive.
    EXPECT_EQ(fromString<BarInterfaceKind>("Ethernet"), std::nullopt);
    EXPECT_EQ(title(BarInterfaceKind::wifi), "Wi-Fi");
    EXPECT_EQ(title(BarInterfaceKind::other), "Network");
    EXPECT_EQ(symbolName(BarInterfaceKind::ethernet), "cable.connector.horizontal");

    EXPECT_FALSE(BarNetworkInfo::offline().isConnected());
    EXPECT_EQ(BarNetworkInfo::offline().kind, BarInterfaceKind::other);
    // A named interface without an address is not connected; an IPv6 address alone is enough.
    const BarNetworkInfo noAddress { "en0", BarInterfaceKind::ethernet, std::nullopt, std::nullopt };
    EXPECT_FALSE(noAddress.isConnected());
    const BarNetworkInfo v6Only { "en0", BarInterfaceKind::ethernet, std::nullopt, "2001:db8::1" };
    EXPECT_TRUE(v6Only.isConnected());
}

TEST(BarReadings, PingKeepsTimeOnlyWhenAnswered)
{
    // The constructor drops the 12 ms unless the outcome is answered.
    EXPECT_EQ(BarPingReading("h", BarPingReading::Outcome::noAnswer, 12).milliseconds, std::nullopt);
    EXPECT_EQ(BarPingReading("h", BarPingReading::Outcome::answered, 12).milliseconds, 12);
    EXPECT_EQ(fromString<BarPingOutcome>("unknownHost"), BarPingOutcome::unknownHost);
    EXPECT_EQ(fromString<BarPingOutcome>("Answered"), std::nullopt);
}

TEST(BarReadings, EqualityIsFieldByField)
{
    const BarCPUReading a { 0.5, 0.4, 0.1, { 0.2, 0.8 } };
    BarCPUReading b = a;
    EXPECT_EQ(a, b);
    b.cores[1] = 0.7;
    EXPECT_NE(a, b);
    // NaN differs from itself, so a reading that holds one is unequal even to itself.
    const BarCPUReading nan { std::nan(""), 0, 0, {} };
    EXPECT_NE(nan, nan);
}
