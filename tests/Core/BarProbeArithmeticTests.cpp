/*
 * Tests the arithmetic that turns raw system counters into the figures of the bar, with made-up
 * numbers in place of a live system. Processor and network figures come from two samples and their
 * difference, so counters that wrap, vanish or start anew matter there. Memory figures come from a
 * single sample of page counts and are held between zero and the total. The last tests choose
 * which network interface to show, and which of its addresses. Input that cannot give an honest
 * figure yields an empty or offline result, not a zero.
 */
#include <TarnwickBarCore/System/BarProbeArithmetic.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {
// The highest 32-bit value, used to start a counter just below the point where it wraps.
constexpr std::uint32_t top = 0xFFFFFFFF;
}

TEST(BarCPUMath, NoReadingForUnusableTicks)
{
    const std::vector<ProcessorTicks> one { { 1, 2, 3, 4 } };
    const std::vector<ProcessorTicks> two { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } };
    // There is no reading without an earlier sample, when the number of processors differs in
    // either direction, or when no tick has passed, which would leave nothing to divide by.
    EXPECT_EQ(BarCPUMath::reading({}, one), std::nullopt);
    EXPECT_EQ(BarCPUMath::reading(one, two), std::nullopt);
    EXPECT_EQ(BarCPUMath::reading(two, one), std::nullopt);
    EXPECT_EQ(BarCPUMath::reading(one, one), std::nullopt);
    EXPECT_EQ(BarCPUMath::reading({}, {}), std::nullopt);
}

TEST(BarCPUMath, LoadsPerProcessorAndInTotal)
{
    // user, system, idle, nice
    const auto reading = BarCPUMath::reading({ { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }, { { 60, 40, 0, 0 }, { 0, 0, 100, 0 } });
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->cores, (std::vector<double> { 1, 0 }));
    // Both processors together passed 200 ticks, 100 of them busy, which gives 0.5. User time is
    // 60 of 200 and system time 40 of 200, so these shares refer to the whole machine and not to
    // one processor.
    EXPECT_DOUBLE_EQ(reading->total, 0.5);
    EXPECT_DOUBLE_EQ(reading->user, 0.3);
    EXPECT_DOUBLE_EQ(reading->system, 0.2);
}

TEST(BarCPUMath, WrappedCountersAndNiceTicks)
{
    // From five below the highest value, the counter takes six ticks to wrap to zero and ten more
    // to reach 10. That makes 16 user ticks beside 16 idle ones, or one half.
    const auto wrapped = BarCPUMath::reading({ { top - 5, 0, 0, 0 } }, { { 10, 0, 16, 0 } });
    ASSERT_TRUE(wrapped);
    EXPECT_DOUBLE_EQ(wrapped->user, 0.5);
    const auto nice = BarCPUMath::reading({ { 0, 0, 0, 0 } }, { { 0, 0, 25, 75 } });
    ASSERT_TRUE(nice);
    // Nice ticks count as user time: 75 of 100.
    EXPECT_DOUBLE_EQ(nice->user, 0.75);
    EXPECT_DOUBLE_EQ(nice->total, 0.75);
}

TEST(BarMemoryMath, PagesToBytes)
{
    const auto reading = BarMemoryMath::reading({ .internalPages = 10, .purgeable = 2, .external = 5,
                                                    .wired = 3, .compressor = 1 },
        100, 10000, 7, 8, 1, 40);
    // With pages of 100 bytes, the app share is internal less purgeable, 10 - 2 = 8 pages. Wired
    // and compressed add 3 and 1, so 12 pages are used. Purgeable and external pages, 2 + 5, count
    // as cached.
    EXPECT_EQ(reading.app, 800u);
    EXPECT_EQ(reading.wired, 300u);
    EXPECT_EQ(reading.compressed, 100u);
    EXPECT_EQ(reading.used, 1200u);
    EXPECT_EQ(reading.cached, 700u);
    EXPECT_EQ(reading.swapUsed, 7u);
    EXPECT_EQ(reading.swapTotal, 8u);
    // The last argument is a free level in percent, and the fraction is the rest: 40 free gives
    // 0.6.
    EXPECT_DOUBLE_EQ(*reading.pressureFraction, 0.6);
}

TEST(BarMemoryMath, ClampsToTotal)
{
    // More purgeable than internal pages must give an app share of zero, since unsigned
    // subtraction would wrap to a huge figure. The five purgeable pages of 10 bytes still count as
    // cached.
    const auto purged = BarMemoryMath::reading({ .internalPages = 2, .purgeable = 5 }, 10, 1000, 0, 0, 1, {});
    EXPECT_EQ(purged.app, 0u);
    EXPECT_EQ(purged.cached, 50u);
    // 200 pages of 10 bytes are 2000, cut to the total of 1000. Nothing is left for the cache, so
    // its 90 bytes are reported as zero.
    const auto full = BarMemoryMath::reading({ .internalPages = 200, .external = 9 }, 10, 1000, 0, 0, 1, {});
    EXPECT_EQ(full.used, 1000u);
    EXPECT_EQ(full.cached, 0u);
}

TEST(BarMemoryMath, PressureLevels)
{
    struct Case
    {
        std::int32_t kernelLevel;
        std::optional<int> freeLevel;
        SystemStatsPressure pressure;
        std::optional<double> fraction;
    };
    // The kernel level alone sets the pressure: a free level of 0 still reads as normal at level
    // 1. A free level outside 0 to 100 gives no fraction but leaves the pressure as it is.
    const Case cases[] {
        { 0, 100, SystemStatsPressure::normal, 0.0 },
        { 1, 0, SystemStatsPressure::normal, 1.0 },
        { 2, 101, SystemStatsPressure::warning, std::nullopt },
        { 3, -1, SystemStatsPressure::warning, std::nullopt },
        { 4, std::nullopt, SystemStatsPressure::critical, std::nullopt },
        { 5, 50, SystemStatsPressure::critical, 0.5 },
    };
    for (const auto &c : cases) {
        const auto reading = BarMemoryMath::reading({}, 1, 1, 0, 0, c.kernelLevel, c.freeLevel);
        EXPECT_EQ(reading.pressure, c.pressure) << c.kernelLevel;
        EXPECT_EQ(reading.pressureFraction, c.fraction) << c.kernelLevel;
    }
}

TEST(BarNetworkMath, Rates)
{
    // The first counter of en0 wraps: 100 steps to zero and 400 more make 500 bytes down. The
    // second goes from 1000 to 1300, so 300 up. On en1 the third counter falls from 500 to 10, and
    // its traffic is left out. An interface found in one sample alone has no difference to add.
    const std::map<std::string, InterfaceCounters> before {
        { "en0", { top - 99, 1000, 10 } },
        { "en1", { 0, 0, 500 } },
        { "gone", { 0, 0, 0 } },
    };
    const std::map<std::string, InterfaceCounters> after {
        { "en0", { 400, 1300, 20 } },
        { "en1", { 5000, 5000, 10 } },
        { "new", { 9000, 9000, 9 } },
    };
    const auto rates = BarNetworkMath::rates(before, after, 1.0);
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->downBytes, 500u);
    EXPECT_EQ(rates->upBytes, 300u);
    EXPECT_DOUBLE_EQ(rates->down, 500);
    const auto halfSecond = BarNetworkMath::rates(before, after, 0.5);
    // 300 bytes in half a second are 600 a second.
    EXPECT_DOUBLE_EQ(halfSecond->up, 600);

    // An interval of 0.05 seconds is too short for a rate, and without an earlier sample there is
    // nothing to compare.
    EXPECT_EQ(BarNetworkMath::rates(before, after, 0.05), std::nullopt);
    EXPECT_EQ(BarNetworkMath::rates({}, after, 1.0), std::nullopt);
}

TEST(BarInterfaceChoice, ChoosesTheInterfaceAndItsAddresses)
{
    using enum BarInterfaceAddress::Family;
    const std::vector<BarInterfaceAddress> addresses {
        { "lo", v4, "127.0.0.1", true },
        { "en1", v4, "10.0.0.9", false },
        { "en0", v6, "fe80::1", true },
        { "en0", v4, "169.254.3.4", true },
        { "en0", v6, "FD00::5", true },
        { "en0", v6, "2001:DB8::7", true },
        { "wlan0", v4, "192.168.1.5", true },
    };
    // The preferred en1 is down, so the choice falls to en0, passing over the loopback. Its
    // 169.254 address is link-local and not reported. Among the IPv6 ones, the global address wins
    // over the link-local and the private one listed before it.
    const auto fallback = BarInterfaceChoice::info("en1", addresses, {});
    EXPECT_EQ(fallback.interface, "en0");
    EXPECT_EQ(fallback.kind, BarInterfaceKind::ethernet);
    EXPECT_EQ(fallback.localIPv4, std::nullopt);
    EXPECT_EQ(fallback.localIPv6, "2001:DB8::7");

    // An interface that is up is taken when it is the preferred one, and its kind comes from the
    // map.
    const auto primary = BarInterfaceChoice::info("wlan0", addresses, { { "wlan0", BarInterfaceKind::wifi } });
    EXPECT_EQ(primary.interface, "wlan0");
    EXPECT_EQ(primary.kind, BarInterfaceKind::wifi);
    EXPECT_EQ(primary.localIPv4, "192.168.1.5");
    EXPECT_EQ(primary.localIPv6, std::nullopt);

    // The loopback is shown when it is asked for by name.
    EXPECT_EQ(BarInterfaceChoice::info("lo", addresses, {}).kind, BarInterfaceKind::other);
}

TEST(BarInterfaceChoice, NothingUpIsOffline)
{
    using enum BarInterfaceAddress::Family;
    EXPECT_EQ(BarInterfaceChoice::info("en0", { { "en0", v4, "10.0.0.1", false } }, {}), BarNetworkInfo::offline());
    // Being up is not enough: with no preferred interface, wlan0 is not picked as a fallback.
    EXPECT_EQ(BarInterfaceChoice::info(std::nullopt, { { "wlan0", v4, "10.0.0.1", true } }, {}),
        BarNetworkInfo::offline());
}
