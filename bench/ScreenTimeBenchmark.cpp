// Summarising one day of screen time from 200,000 usage records (the reader's row limit): the
// day summary alone, and the read-only database read that feeds it followed by the summary.
#include "TmpfsFolder.h"

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDatabase.h>
#include <TarnwickKit/ScreenTime/MacScreenTimeDay.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// Random usage records are built once and kept for the whole process, so both benchmarks summarise
// the same input for the same Berlin day. One passes the records straight to the summary. The
// other first stores them in a SQLite file, then on each pass reads them back through the kit's
// reader and summarises what it returns. The calendar, the start of the day and the records are
// made on first use, and each benchmark makes the records before its timed loop.
constexpr int recordCount = 200'000;
constexpr int appCount = 200;

const IcuCalendar &benchmarkCalendar()
{
    static const IcuCalendar calendar = IcuCalendar::gregorian("Europe/Berlin");
    return calendar;
}

// Midnight in Berlin on 12 June 2024. The clocks there do not change that day, so adding 86,400
// seconds gives the next midnight; on a day with a clock change it would not.
double dayStart()
{
    return benchmarkCalendar().date(2024, 6, 12)->referenceSeconds();
}

// Records of 200 apps spread over the day, 1 to 300 seconds each, in a fixed random order.
const std::vector<MacScreenTimeRecord> &dayOfRecords()
{
    static const std::vector<MacScreenTimeRecord> records = [] {
        // The fixed seed repeats the same draws on each run, so timings compare like with like.
        std::mt19937 random(42);
        std::uniform_real_distribution<double> moment(0, 86'400);
        std::uniform_real_distribution<double> length(1, 300);
        std::uniform_int_distribution<int> app(0, appCount - 1);
        std::vector<MacScreenTimeRecord> made;
        made.reserve(recordCount);
        for (int index = 0; index < recordCount; ++index) {
            // Starts fall before the day's end but a record may run past it: one starting at
            // second 86,300 and lasting 250 ends 150 seconds into the next day.
            const double start = dayStart() + moment(random);
            made.push_back({ "com.example.app" + std::to_string(app(random)), start,
                start + length(random) });
        }
        return made;
    }();
    return records;
}

void BM_SummarizeDay(benchmark::State &state)
{
    const auto &records = dayOfRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(MacScreenTimeDays::summarize(records, dayStart(),
            dayStart() + 86'400, benchmarkCalendar(), MacScreenTimeDays::excludedBundleIDs()));
}
BENCHMARK(BM_SummarizeDay)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The same day stored in a knowledge database on tmpfs.
class KnowledgeOnTmpfs
{
public:
    // BEGIN at the end of the schema text puts all the inserts in one transaction, closed by the
    // COMMIT below; otherwise each row would be committed on its own.
    KnowledgeOnTmpfs()
    {
        sqlite3 *db = nullptr;
        sqlite3_open(path().c_str(), &db);
        sqlite3_exec(db,
            "CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR, ZVALUESTRING "
            "VARCHAR, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP, ZSOURCE INTEGER);"
            "CREATE TABLE ZSOURCE (Z_PK INTEGER PRIMARY KEY, ZDEVICEID VARCHAR);"
            "INSERT INTO ZSOURCE VALUES (1, NULL); BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
            "VALUES ('/app/usage', ?1, ?2, ?3, 1)",
            -1, &insert, nullptr);
        for (const auto &record : dayOfRecords()) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying the text, which holds
            // because the records are static and outlive the statement.
            sqlite3_bind_text(insert, 1, record.bundleID.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 2, record.start);
            sqlite3_bind_double(insert, 3, record.end);
            sqlite3_step(insert);
            // A stepped statement must be reset before its parameters can be bound again for the
            // next record.
            sqlite3_reset(insert);
        }
        // The statement goes before the connection: sqlite3_close refuses to close while one is
        // still open.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::path path() const { return m_folder.path() / "knowledgeC.db"; }

private:
    bench::TmpfsFolder m_folder;
};

void BM_ReadAndSummarizeDay(benchmark::State &state)
{
    // Filled before the loop, so writing the rows is not timed.
    const KnowledgeOnTmpfs database;
    for (auto _ : state) {
        const auto records = MacScreenTimeDatabase::readRecords(
            database.path(), dayStart(), dayStart() + 86'400, Clock::system());
        benchmark::DoNotOptimize(MacScreenTimeDays::summarize(*records, dayStart(),
            dayStart() + 86'400, benchmarkCalendar(), MacScreenTimeDays::excludedBundleIDs()));
    }
}
BENCHMARK(BM_ReadAndSummarizeDay)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
