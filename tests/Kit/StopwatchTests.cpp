/*
 * Pins down the shared stopwatches at three levels: the text for an elapsed time, the operations
 * on one stopwatch, and the document that holds them all. Operations receive the current time as
 * an argument, so the tests place events at offsets from one fixed instant and need no clock.
 * Changes to the document go through a function that edits one stopwatch and then decides whether
 * its entry is stored or dropped. The last tests bring in stopwatches from another program's
 * widgets, first from given records and then through the store.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/SharedStopwatches.h>

using namespace tarnwick;
using test::uuid;

namespace {

using Precision = SharedStopwatch::Precision;

const UUID watchID = uuid("B4A7E0D1-5C3F-4E6B-9A21-7F0C8D2E6B57");
const UUID widgetID = uuid("11111111-2222-3333-4444-555555555555");
const Date t0 = Date::fromReferenceSeconds(700'000'000);

struct TextCase
{
    double elapsed;
    Precision precision;
    const char *locale;
    const char *expected;
};

class StopwatchText : public testing::TestWithParam<TextCase>
{
};

TEST_P(StopwatchText, TruncatesToHundredthsAndDropsTheFractionFromAnHourOn)
{
    const auto &row = GetParam();
    EXPECT_EQ(SharedStopwatch::text(row.elapsed, row.precision, row.locale), row.expected);
}

// Fractions are cut, never rounded: 0.29 * 100 is slightly under 29 in binary floating point,
// which gives 28. 90061.7 seconds are 25 hours, 1 minute and 1 second. The huge value is capped:
// the expected text equals 9.2e16 seconds, which even in hundredths still fits a signed 64-bit
// integer.
INSTANTIATE_TEST_SUITE_P(Texts, StopwatchText,
    testing::Values(TextCase { -3, Precision::seconds, "en_US", "0:00" },
        TextCase { 0, Precision::hundredths, "en_US", "0:00.00" },
        TextCase { 5.678, Precision::seconds, "en_US", "0:05" },
        TextCase { 5.678, Precision::hundredths, "en_US", "0:05.67" },
        TextCase { 5.678, Precision::hundredths, "de_DE", "0:05,67" },
        TextCase { 0.29, Precision::hundredths, "en_US", "0:00.28" },
        TextCase { 61.5, Precision::hundredths, "en_US", "1:01.50" },
        TextCase { 3599.999, Precision::seconds, "en_US", "59:59" },
        TextCase { 3599.999, Precision::hundredths, "en_US", "59:59.99" },
        TextCase { 3600, Precision::hundredths, "en_US", "1:00:00" },
        TextCase { 36000, Precision::seconds, "en_US", "10:00:00" },
        TextCase { 90061.7, Precision::hundredths, "en_US", "25:01:01" },
        TextCase { 1e300, Precision::seconds, "en_US", "25555555555555:33:20" }));

// The hours form has no fraction even at hundredths, in line with the texts above, and the decimal
// sign follows the locale.
TEST(StopwatchWidest, GivesTheMinutesAndTheHoursForm)
{
    EXPECT_EQ(SharedStopwatch::widest(Precision::seconds, "en_US"),
        (std::array<std::string, 2> { "00:00", "0:00:00" }));
    EXPECT_EQ(SharedStopwatch::widest(Precision::hundredths, "de_DE"),
        (std::array<std::string, 2> { "00:00,00", "0:00:00" }));
}

TEST(StopwatchOperations, ToggleBanksTheRunAndNeverBanksBackwards)
{
    auto watch = SharedStopwatch::fresh(watchID);
    watch.toggle(t0);
    EXPECT_TRUE(watch.isRunning());
    watch.toggle(t0.adding(10));
    EXPECT_EQ(watch.banked, 10);
    EXPECT_FALSE(watch.startedAt);

    // This run ends five seconds before it began. It counts as nothing, so the 10 seconds already
    // banked are not reduced.
    watch.toggle(t0.adding(20));
    watch.toggle(t0.adding(15));
    EXPECT_EQ(watch.banked, 10);
}

TEST(StopwatchOperations, LapsRecordElapsedTimesAndTheirLengths)
{
    auto watch = SharedStopwatch::fresh(watchID);
    // A lap on a stopwatch that is not running is ignored.
    watch.lap(t0);
    EXPECT_TRUE(watch.laps.empty());
    watch.toggle(t0);
    watch.lap(t0.adding(12));
    watch.lap(t0.adding(30));
    // Laps are stored as total elapsed times, and lengths are the differences: 12, then 30 - 12 =
    // 18. At 41 seconds the open lap has lasted 41 - 30 = 11.
    EXPECT_EQ(watch.laps, (std::vector<double> { 12, 30 }));
    EXPECT_EQ(watch.lapLengths(), (std::vector<SharedStopwatch::Lap> { { 1, 12 }, { 2, 18 } }));
    EXPECT_EQ(watch.currentLap(t0.adding(41)), 11);
    EXPECT_EQ(watch.elapsed(t0.adding(41)), 41);
}

TEST(StopwatchOperations, FastestAndSlowestTakeTheEarliestOfEqualLaps)
{
    auto watch = SharedStopwatch::fresh(watchID);
    // The lengths are 10, 15, 0 and 15, so lap 3 is fastest, and lap 2 wins the tie with lap 4 for
    // slowest. The pair holds lap numbers counted from 1. With one or two laps there is no answer.
    watch.laps = { 10, 25, 25, 40 };
    EXPECT_EQ(watch.fastestAndSlowest(), (std::pair<std::int64_t, std::int64_t> { 3, 2 }));
    watch.laps = { 10, 20 };
    EXPECT_FALSE(watch.fastestAndSlowest());
    watch.laps = { 10 };
    EXPECT_FALSE(watch.fastestAndSlowest());
}

TEST(StopwatchOperations, TickOriginIsTheNextWholeStepOfTheRun)
{
    auto watch = SharedStopwatch::fresh(watchID);
    EXPECT_FALSE(watch.tickOrigin(1));
    watch.banked = 2.25;
    watch.startedAt = t0;
    // With 2.25 seconds banked, the next whole second comes 0.75 after the start. The expected
    // value lies a further 0.005 later, just past that boundary.
    EXPECT_NEAR(watch.tickOrigin(1)->secondsSince(t0), 0.755, 1e-6);
}

TEST(StopwatchDocument, PausingThenResettingRemovesTheStopwatch)
{
    SharedStopwatches value;
    // Changing an unknown id works on a fresh stopwatch, and one that is still fresh afterwards is
    // not stored.
    value.change(watchID, [](SharedStopwatch &watch) { watch.reset(); });
    EXPECT_TRUE(value.stopwatches.empty());

    value.change(watchID, [](SharedStopwatch &watch) { watch.toggle(t0); });
    ASSERT_EQ(value.stopwatches.size(), 1u);
    // Reset has no effect on a running stopwatch; it has to be paused first.
    value.change(watchID, [](SharedStopwatch &watch) { watch.reset(); });
    EXPECT_TRUE(value.stopwatch(watchID).isRunning());

    value.change(watchID, [](SharedStopwatch &watch) { watch.toggle(t0.adding(5)); });
    EXPECT_EQ(value.stopwatch(watchID).banked, 5);
    value.change(watchID, [](SharedStopwatch &watch) { watch.reset(); });
    EXPECT_TRUE(value.stopwatches.empty());
}

TEST(StopwatchDocument, APauseBeforeTheStartKeepsTheEntry)
{
    SharedStopwatches value;
    value.change(watchID, [](SharedStopwatch &watch) { watch.toggle(t0); });
    // The wall clock was set back two hours since the start.
    value.change(watchID, [](SharedStopwatch &watch) { watch.toggle(t0.adding(-7200)); });
    // The pause alone does not remove the entry, though the run had a negative length; the reset
    // afterwards does.
    ASSERT_EQ(value.stopwatches.size(), 1u);
    EXPECT_FALSE(value.stopwatch(watchID).isRunning());

    value.change(watchID, [](SharedStopwatch &watch) { watch.reset(); });
    EXPECT_TRUE(value.stopwatches.empty());
}

TEST(StopwatchDocument, ReadsLenientlyAndKeepsTheFirstOfAnIdentifier)
{
    // Bad parts are dropped one by one instead of failing the document. In the first entry the
    // negative bank becomes 0, lap 3 goes because it is below the 5 before it, and the numeric
    // owner is ignored. The second entry has the same id in other letter case, so the first one
    // stands. The unreadable id loses its entry, while the last entry keeps its id and falls back
    // to a fresh stopwatch.
    const auto json = nlohmann::json::parse(R"({"stopwatches":[
        {"id":"b4a7e0d1-5c3f-4e6b-9a21-7f0c8d2e6b57","banked":-4,"laps":[5,3,8],"ownerWidget":7},
        {"id":"B4A7E0D1-5C3F-4E6B-9A21-7F0C8D2E6B57","banked":9},
        {"id":"not a uuid","banked":1},
        {"id":"11111111-2222-3333-4444-555555555555","laps":"x","startedAt":"y"}],
        "imported":[3]})");
    const auto value = SharedStopwatches::fromJSON(json).value();
    EXPECT_EQ(value.version, 1);
    EXPECT_TRUE(value.imported.empty());
    ASSERT_EQ(value.stopwatches.size(), 2u);
    EXPECT_EQ(value.stopwatches[0],
        (SharedStopwatch { watchID, std::nullopt, 0, { 5, 8 }, std::nullopt }));
    EXPECT_EQ(value.stopwatches[1], SharedStopwatch::fresh(widgetID));
}

TEST(StopwatchDocument, RoundTripsThroughJSON)
{
    SharedStopwatches value(
        { { watchID, t0, 3.5, { 1, 2 }, widgetID } }, { "app.hollowmarsh.jetty" });
    nlohmann::json json;
    value.toJSON(json);
    EXPECT_EQ(SharedStopwatches::fromJSON(json), value);
    // The start is written as seconds from the reference date, the same number that built the
    // instant.
    EXPECT_EQ(json["stopwatches"][0]["startedAt"], 700'000'000.0);
}

// A bank with no value means that the widget must not produce a stopwatch.
struct ImportCase
{
    const char *name;
    const char *run;
    std::optional<double> banked;
};

class StopwatchImport : public testing::TestWithParam<ImportCase>
{
};

TEST_P(StopwatchImport, AddsOnlyReadableRunsThatAreNotReset)
{
    const auto &row = GetParam();
    SharedStopwatches value;
    // The run is JSON text inside a string option, so it can fail to parse on its own. The source
    // is recorded as imported even when nothing could be taken from it.
    value.adoptJettyWidgets(
        { { widgetID, "stopwatch", { { "run", row.run } } } }, "app.hollowmarsh.jetty");
    EXPECT_EQ(value.imported, (std::vector<std::string> { "app.hollowmarsh.jetty" }));
    if (!row.banked) {
        EXPECT_TRUE(value.stopwatches.empty());
        return;
    }
    ASSERT_EQ(value.stopwatches.size(), 1u);
    // The widget's id serves both as the stopwatch's id and as its owner.
    EXPECT_EQ(value.stopwatches[0],
        (SharedStopwatch { widgetID, std::nullopt, *row.banked, {}, widgetID }));
}

// A negative bank reads as 0 and text is not taken as a number, so both look like a stopwatch that
// was reset and add nothing.
INSTANTIATE_TEST_SUITE_P(Runs, StopwatchImport,
    testing::Values(ImportCase { "paused", R"({"banked": 42})", 42 },
        ImportCase { "negativeBank", R"({"banked": -3, "laps": null})", std::nullopt },
        ImportCase { "empty", "{}", std::nullopt },
        ImportCase { "textBank", R"({"banked": "42"})", std::nullopt },
        ImportCase { "notJSON", "banked", std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StopwatchImportRecords, SkipsOtherKindsKnownWidgetsAndRecordsTheSourceOnce)
{
    SharedStopwatches value(
        { { watchID, std::nullopt, 1, {}, widgetID } }, { "app.hollowmarsh.jetty" });
    const UUID other = uuid("99999999-2222-3333-4444-555555555555");
    // Each widget has its own ground for being left out: the first already owns a stopwatch, the
    // second shares its id with one, the third has a kind in the wrong letter case, and the last
    // has no run.
    value.adoptJettyWidgets(
        { { widgetID, "stopwatch", { { "run", R"({"banked": 5})" } } },
            { watchID, "stopwatch", { { "run", R"({"banked": 5})" } } },
            { other, "Stopwatch", { { "run", R"({"banked": 5})" } } }, { other, "stopwatch", {} } },
        "app.hollowmarsh.jetty");
    EXPECT_EQ(value.stopwatches.size(), 1u);
    EXPECT_EQ(value.imported.size(), 1u);
}

class StopwatchStore : public test::SharedStoreTest
{
};

TEST_F(StopwatchStore, ImportsTheSiblingsWidgetsOnlyWithoutANamespace)
{
    test::installJettyWidgets(
        R"([{"id":"11111111-2222-3333-4444-555555555555","kind":"stopwatch","options":{"run":"{\"banked\":7}"}}])");
    // A namespace turns the import off, so it must be cleared again before the document below is
    // opened.
    SharedDocuments::setNamespaceName("group");
    EXPECT_FALSE(SharedStopwatches::migrated());
    SharedDocuments::setNamespaceName(std::nullopt);

    // The import is passed as a function, for the document to call itself. The imported content
    // counts as revision 1.
    SharedDocument<SharedStopwatches> document(std::string(SharedStopwatches::documentName),
        SharedStopwatches {}, SharedStopwatches::migrated);
    ASSERT_EQ(document.value().stopwatches.size(), 1u);
    EXPECT_EQ(document.value().stopwatches[0].banked, 7);
    EXPECT_EQ(document.revision(), 1);
}

} // namespace
