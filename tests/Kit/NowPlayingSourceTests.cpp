/*
 * Covers the rules a NowPlayingSource works out from its own fields: which buttons work and what
 * they show, where playback stands, what identifies the source and when two copies count as the
 * same. Tables drive the button and position tests, one row for each case. Time is passed in as a
 * fixed date, so no result depends on a real clock.
 */
#include <TarnwickKit/NowPlaying/NowPlayingSource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

constexpr Date now { 1'000'000.0 };

NowPlayingSource sourceWith(std::set<int> commands, std::optional<double> duration, double skipInterval = 15)
{
    NowPlayingSource source;
    source.title = "Song";
    source.commands = std::move(commands);
    source.duration = duration;
    source.skipInterval = skipInterval;
    return source;
}

// A command set, duration and skip interval, with the two abilities and two symbols they must
// give.
struct ButtonCase
{
    // Used as the test's name, so it must be unique and made of letters, digits and underscores
    // only.
    const char *name;
    std::set<int> commands;
    std::optional<double> duration;
    double skipInterval;
    bool canGoBack;
    bool canGoForward;
    const char *backSymbol;
    const char *forwardSymbol;
};

class NowPlayingSourceButtons : public testing::TestWithParam<ButtonCase> { };

TEST_P(NowPlayingSourceButtons, AbilitiesAndSymbols)
{
    const auto &c = GetParam();
    const auto source = sourceWith(c.commands, c.duration, c.skipInterval);
    EXPECT_EQ(source.canGoBack(), c.canGoBack);
    EXPECT_EQ(source.canGoForward(), c.canGoForward);
    EXPECT_EQ(source.backSymbol(), c.backSymbol);
    EXPECT_EQ(source.forwardSymbol(), c.forwardSymbol);
}

// An empty set allows both directions, but a set with only unknown commands allows neither.
// Seeking counts as a skip only with a duration, as the target must be kept within it. Intervals
// are rounded, halves upwards: 14.5 gives 15 and its numbered symbol, while 12.5 gives 13, which
// has none and falls back to the plain name. A direction that is not allowed still shows the
// symbol of its kind, as in forwardOnly.
INSTANTIATE_TEST_SUITE_P(Cases, NowPlayingSourceButtons, testing::Values(
    ButtonCase { "noCommands", {}, std::nullopt, 15, true, true, "backward.fill", "forward.fill" },
    ButtonCase { "seekOnly", { 24 }, 120.0, 15, true, true, "gobackward.15", "goforward.15" },
    ButtonCase { "seekWithoutDuration", { 24 }, std::nullopt, 15, false, false, "backward.fill", "forward.fill" },
    ButtonCase { "intervalRoundsDown", { 17, 18 }, std::nullopt, 10.4, true, true, "gobackward.10", "goforward.10" },
    ButtonCase { "intervalWithoutSymbol", { 17, 18 }, std::nullopt, 20, true, true, "gobackward", "goforward" },
    ButtonCase { "forwardOnly", { 17 }, std::nullopt, 15, false, true, "gobackward.15", "goforward.15" },
    ButtonCase { "trackSkippingWins", { 4, 5, 17, 18 }, 100.0, 15, true, true, "backward.fill", "forward.fill" },
    ButtonCase { "halfRoundsUp", { 17, 18 }, std::nullopt, 14.5, true, true, "gobackward.15", "goforward.15" },
    ButtonCase { "roundsToThirteen", { 17, 18 }, std::nullopt, 12.5, true, true, "gobackward", "goforward" },
    ButtonCase { "unknownCommandsOnly", { 99 }, std::nullopt, 15, false, false, "backward.fill", "forward.fill" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NowPlayingSource, SkipSymbolOfAnIntervalThatIsNotFiniteIsTheBase)
{
    // Infinity and NaN cannot be turned into a whole number, so they must be caught before
    // rounding; 90.2 rounds to 90 as usual.
    EXPECT_EQ(skipSymbolName("goforward", std::numeric_limits<double>::infinity()), "goforward");
    EXPECT_EQ(skipSymbolName("goforward", std::nan("")), "goforward");
    EXPECT_EQ(skipSymbolName("goforward", 90.2), "goforward.90");
}

struct PositionCase
{
    const char *name;
    bool isPlaying;
    double elapsed;
    double rate;
    std::optional<double> duration;
    // Seconds between the stamp and now; nullopt leaves the source without a stamp.
    std::optional<double> stampAgo;
    // nullopt means that no position can be given, which differs from a position of 0.
    std::optional<double> expected;
};

class NowPlayingSourcePosition : public testing::TestWithParam<PositionCase> { };

TEST_P(NowPlayingSourcePosition, AdvancesOnlyWhilePlaying)
{
    const auto &c = GetParam();
    NowPlayingSource source;
    source.isPlaying = c.isPlaying;
    source.elapsed = c.elapsed;
    source.rate = c.rate;
    source.duration = c.duration;
    if (c.stampAgo)
        source.stamp = now.adding(-*c.stampAgo);
    EXPECT_EQ(source.position(now), c.expected);
}

// While playing, the position is elapsed plus rate times the age of the stamp: 30 + 2 * 10 = 50,
// or 40 when the duration ends there. A negative rate does not run backwards, and a negative
// elapsed is raised to 0. A missing or zero duration gives no position at all.
INSTANTIATE_TEST_SUITE_P(Cases, NowPlayingSourcePosition, testing::Values(
    PositionCase { "playingDoubleRate", true, 30, 2.0, 300.0, 10.0, 50.0 },
    PositionCase { "cappedAtDuration", true, 30, 2.0, 40.0, 10.0, 40.0 },
    PositionCase { "negativeRateStays", true, 30, -1.0, 300.0, 10.0, 30.0 },
    PositionCase { "pausedStays", false, 30, 1.0, 300.0, 10.0, 30.0 },
    PositionCase { "negativeElapsedIsZero", false, -5, 1.0, 300.0, 10.0, 0.0 },
    PositionCase { "noStampAddsNothing", true, 30, 1.0, 300.0, std::nullopt, 30.0 },
    PositionCase { "noDuration", true, 30, 1.0, std::nullopt, 10.0, std::nullopt },
    PositionCase { "zeroDuration", true, 30, 1.0, 0.0, 10.0, std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

// Each step adds a stronger identifier while the weaker ones stay set, so every check shows that
// the new one wins over those before it.
TEST(NowPlayingSource, IdentityFollowsOriginThenAppThenNameThenTitle)
{
    NowPlayingSource source;
    source.title = "Song";
    EXPECT_EQ(source.id(), "Song");
    source.appName = "Player";
    EXPECT_EQ(source.id(), "Player");
    source.appID = "org.example.player";
    EXPECT_EQ(source.id(), "org.example.player");
    source.origin = NowPlayingSource::Origin::player("org.example.player:42");
    EXPECT_EQ(source.id(), "org.example.player:42");
}

TEST(NowPlayingSource, RoughEqualityIgnoresNameAndSmallPositionDrift)
{
    NowPlayingSource a;
    a.title = "Song";
    a.isPlaying = true;
    a.duration = 200;
    a.elapsed = 10;
    a.stamp = now;
    auto b = a;
    b.appName = "Other";
    // Both copies share stamp and rate, so the drift is simply the difference in elapsed: 1.5 s is
    // tolerated, and 2.0 s below is not.
    b.elapsed = 11.5;
    EXPECT_TRUE(a.isRoughlyEqual(b, now));
    EXPECT_FALSE(a == b);
    b.elapsed = 12.0;
    EXPECT_FALSE(a.isRoughlyEqual(b, now));
    // With the position equal again and the name known to be ignored, only the artwork key can
    // make the copies differ.
    b.elapsed = 10;
    b.artworkKey = "key";
    EXPECT_FALSE(a.isRoughlyEqual(b, now));
}

TEST(NowPlayingSource, SubtitleJoinsPresentParts)
{
    NowPlayingSource source;
    EXPECT_EQ(source.subtitle(), "");
    source.appName = "Player";
    EXPECT_EQ(source.subtitle(), "Player");
    source.artist = "Band";
    // The middle dot appears only between two parts that are present, so a single part stands
    // without a separator.
    EXPECT_EQ(source.subtitle(), "Band \u00B7 Player");
}

} // namespace
} // namespace tarnwick
