/*
 * Pins the arithmetic that turns usage records into seconds per clock hour, then the path by which
 * stored records reach a caller. The arithmetic tests pass their values straight in, with times
 * built in one fixed zone so that the expected hours don't depend on the machine. The reader tests
 * fill a database fixture, close it, ask the reader and run a manual loop until the answer has
 * come.
 */
#include "ScreenTimeFixture.h"

#include <Support/TestEnvironment.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTime.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeHourlyUsage.h>
#include <TarnwickKit/ScreenTime/UseSpan.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <gtest/gtest.h>

namespace tarnwick {

namespace {

constexpr std::string_view recordsZone = "Europe/Berlin";

// Adds plain seconds to the start of the day, which matches the wall clock because Berlin has no
// daylight saving change in June. berlin(12, 9, 50) is the 12th plus 9 * 3600 + 50 * 60 = 35,400
// s.
Date berlin(int64_t day, double hour, double minute = 0)
{
    return IcuCalendar::gregorian(recordsZone).date(2024, 6, day)->adding(hour * 3600 + minute * 60);
}

MacScreenTimeRecord used(const std::string &bundleID, Date start, Date end)
{
    return { bundleID, start.referenceSeconds(), end.referenceSeconds() };
}

} // namespace

TEST(ScreenTimeSpans, OverlappingAndTouchingSpansJoin)
{
    // The input is out of order on purpose. 10-20 and 20-30 only touch, and 25-27 lies inside, so
    // the three become 10-30; the gaps before 40 and 50 keep the others apart.
    EXPECT_EQ(UseSpans::mergeSpans({ { 50, 60 }, { 10, 20 }, { 20, 30 }, { 25, 27 }, { 40, 45 } }),
        (std::vector<UseSpan> { { 10, 30 }, { 40, 45 }, { 50, 60 } }));
    EXPECT_TRUE(UseSpans::mergeSpans({}).empty());
}

TEST(ScreenTimeSpans, AnHourSliceStopsAfter64Pieces)
{
    const HourClock hours(IcuCalendar::gregorian("UTC"));
    int pieces = 0;
    double seconds = 0;
    // A span of 100 hours would give 100 pieces; the walk stops at 64, and the remaining 36 hours
    // are not handed out at all.
    hours.forEachPiece(UseSpan { 0, 100 * 3600.0 }, [&](int, double slice) {
        ++pieces;
        seconds += slice;
    });
    EXPECT_EQ(pieces, HourClock::pieceLimit);
    EXPECT_DOUBLE_EQ(seconds, 64 * 3600.0);
}

TEST(ScreenTimeHourlyUsage, HoursSplitPerKeyAndNeverCountTwice)
{
    struct Case
    {
        const char *name;
        std::vector<MacScreenTimeRecord> records;
        std::set<std::string> excluding;
        std::map<int, std::map<std::string, double>> expected; // hours not listed are empty
    };
    const auto keyOf = [](const std::string &id) { return id.substr(0, id.find('.')); };
    // Two keys active together share the time: 1,800 s claimed twice gives 900 s each. Two apps of
    // one key are joined before counting, so 10:00-10:40 and 10:20-11:00 give 3,600 s, not 4,800.
    const std::vector<Case> cases = {
        { "together", { used("a.one", berlin(12, 10), berlin(12, 10, 30)),
                          used("b.two", berlin(12, 10), berlin(12, 10, 30)) },
            {}, { { 10, { { "a", 900 }, { "b", 900 } } } } },
        { "one after the other", { used("a.one", berlin(12, 10), berlin(12, 10, 30)),
                                     used("b.two", berlin(12, 10, 30), berlin(12, 11)) },
            {}, { { 10, { { "a", 1800 }, { "b", 1800 } } } } },
        { "across an hour", { used("a.one", berlin(12, 9, 50), berlin(12, 10, 10)) }, {},
            { { 9, { { "a", 600 } } }, { 10, { { "a", 600 } } } } },
        { "cut to the window", { used("a.one", berlin(12, 7), berlin(12, 9, 30)),
                                   used("b.two", berlin(12, 20, 30), berlin(12, 23)) },
            {}, { { 8, { { "a", 3600 } } }, { 9, { { "a", 1800 } } }, { 20, { { "b", 1800 } } } } },
        { "two apps of one key", { used("a.one", berlin(12, 10), berlin(12, 10, 40)),
                                     used("a.two", berlin(12, 10, 20), berlin(12, 11)),
                                     used("b.three", berlin(12, 11), berlin(12, 11, 30)) },
            {}, { { 10, { { "a", 3600 } } }, { 11, { { "b", 1800 } } } } },
        { "excluded", { used("a.one", berlin(12, 10), berlin(12, 11)),
                          used("b.two", berlin(12, 10), berlin(12, 11)) },
            { "b.two" }, { { 10, { { "a", 3600 } } } } },
        { "across midnight", { used("a.one", berlin(12, 23, 30), berlin(13, 0, 30)) }, {},
            { { 23, { { "a", 1800 } } }, { 0, { { "a", 1800 } } } } },
    };
    for (const Case &c : cases) {
        // The 21:00 end is what cuts 20:30-23:00 down to 1,800 s. The midnight case needs a window
        // that reaches into the 13th, and its last half hour lands in slot 0 because slots are
        // hours of the day.
        const Date to = std::string(c.name) == "across midnight" ? berlin(13, 8) : berlin(12, 21);
        const auto hours = MacScreenTimeHourly::hourlyUsage(c.records, berlin(12, 8), to,
            IcuCalendar::gregorian(recordsZone), c.excluding, keyOf);
        for (int hour = 0; hour < 24; ++hour) {
            std::map<std::string, double> got(hours[static_cast<std::size_t>(hour)].begin(),
                hours[static_cast<std::size_t>(hour)].end());
            const auto found = c.expected.find(hour);
            // An hour missing from the table is compared with an empty map, so seconds that land
            // in a wrong hour fail too.
            const std::map<std::string, double> expected
                = found == c.expected.end() ? std::map<std::string, double> {} : found->second;
            EXPECT_EQ(got, expected) << c.name << " hour " << hour;
        }
    }
}

TEST(ScreenTimeHourlyUsage, OverlappingKeysScaleToTheWallClock)
{
    const auto hours = MacScreenTimeHourly::hourlyUsage(
        { used("a.one", berlin(12, 10), berlin(12, 10, 30)),
            used("b.two", berlin(12, 10), berlin(12, 10, 15)) },
        berlin(12, 0), berlin(13, 0), IcuCalendar::gregorian(recordsZone), {},
        [](const std::string &id) { return id; });
    // 1,800 s of wall clock claimed as 1,800 + 900: shares stay 2 to 1.
    EXPECT_DOUBLE_EQ(hours[10].at("a.one"), 1200);
    // The scale is 1,800 / 2,700 for the whole hour, so 900 becomes 600. Halving just the shared
    // quarter hour would give 1,350 and 450 instead.
    EXPECT_DOUBLE_EQ(hours[10].at("b.two"), 600);
}

namespace {

class ScreenTimeRecordsReaderTest : public testing::Test
{
protected:
    ScreenTimeRecordsReaderTest()
    {
        MacScreenTimeEnvironment environment;
        environment.database = fixture.path;
        environment.clock = &loop.clock();
        // Both queues run on the test's own loop, so draining that loop finishes the work of each
        // in a fixed order.
        environment.dayQueue = std::make_shared<LoopQueue>("days", loop);
        environment.recordsQueue = std::make_shared<LoopQueue>("records", loop);
        environment.calendar = [] { return IcuCalendar::gregorian(recordsZone); };
        // Counts the call, then reads the real database, so a test can tell a refused request from
        // one that found nothing.
        environment.readRecords = [this](const std::filesystem::path &path, double from, double to,
                                      const Clock &clock) {
            ++reads;
            return MacScreenTimeDatabase::readRecords(path, from, to, clock);
        };
        reader = MacScreenTime::make(std::move(environment));
    }

    std::optional<std::vector<MacScreenTimeRecord>> records(Date from, Date to)
    {
        // The outer optional says whether the callback ran, the inner one is the reader's answer.
        // The callback writes to this local, so the loop has to be drained before returning.
        std::optional<std::optional<std::vector<MacScreenTimeRecord>>> result;
        reader->records(from, to, [&](auto records) { result = std::move(records); });
        loop.runUntilIdle();
        EXPECT_TRUE(result) << "no answer";
        // A missing answer also becomes nullopt here, but the check above has already failed the
        // test by then.
        return result.value_or(std::nullopt);
    }

    std::optional<std::vector<MacKnowledgeStream>> streams()
    {
        std::optional<std::optional<std::vector<MacKnowledgeStream>>> result;
        reader->streamCounts([&](auto streams) { result = std::move(streams); });
        loop.runUntilIdle();
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(std::nullopt);
    }

    // Declared first because the binding and the queues refer to it; members are destroyed in
    // reverse order, so the loop outlives the reader.
    ManualLoop loop { berlin(14, 12) };
    MainLoopBinding mainBinding { loop };
    test::KnowledgeFixture fixture { test::testHome() / "Knowledge/knowledgeC.db" };
    int reads = 0;
    std::shared_ptr<MacScreenTime> reader;
};

} // namespace

TEST_F(ScreenTimeRecordsReaderTest, RecordsComeWholeAsStored)
{
    fixture.add("com.a", berlin(12, 9), berlin(12, 11));
    fixture.add("com.b", berlin(12, 13), berlin(12, 14));
    fixture.close();
    // The record began an hour before the window and still comes back with its full 9:00-11:00;
    // cutting to a window is left to hourlyUsage.
    EXPECT_EQ(records(berlin(12, 10), berlin(12, 12)),
        (std::vector<MacScreenTimeRecord> { used("com.a", berlin(12, 9), berlin(12, 11)) }));
    // A window without records gives an empty list, which differs from the nullopt given when
    // there is no access.
    EXPECT_EQ(records(berlin(13, 10), berlin(13, 12)), std::vector<MacScreenTimeRecord> {});
    EXPECT_EQ(streams(), (std::vector<MacKnowledgeStream> { { "/app/usage", 2 } }));
}

TEST_F(ScreenTimeRecordsReaderTest, WithoutAccessNoConnectionIsOpened)
{
    fixture.close();
    // With the file gone both requests answer nullopt. The zero count shows that the reader gives
    // up before it calls readRecords.
    std::filesystem::remove(fixture.path);
    EXPECT_FALSE(records(berlin(12, 10), berlin(12, 12)));
    EXPECT_FALSE(streams());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

} // namespace tarnwick
