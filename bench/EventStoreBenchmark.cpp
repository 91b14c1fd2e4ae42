/*
 * Times reading one eight-day window of a generated calendar in two ways: through the event store,
 * and through libecal's instance generator alone. Both benchmarks share a scene built on first
 * use: a temporary home, environment variables pointing into it, and a private calendar service
 * holding the events. If the scene is not ready, a benchmark skips itself with an error. Both
 * report the occurrences of their last read and the growth of resident memory beside the time.
 */
#include <Support/PrivateCalendarService.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>
#include <TarnwickPlatform/Calendar/EvolutionEventStore.h>

#include <benchmark/benchmark.h>

#include <libecal/libecal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// Eight days read from a calendar of 5,000 events (200 of them weekly) on the desktop's real
// calendar service, started privately, beside the bare library read of the same window.
namespace {

using namespace tarnwick;

// 2027-01-15 00:00 UTC and the eight days after.
constexpr time_t windowStart = 1'799'971'200;
constexpr time_t windowEnd = windowStart + 8 * 86'400;
constexpr int eventCount = 5000;
constexpr int repeatingCount = 200;
constexpr const char *calendarUid = "bench-calendar";

// libecal returns a newly allocated UTC string, so it is copied and then freed with g_free.
std::string stamp(time_t when)
{
    gchar *text = isodate_from_time_t(when);
    std::string made = text;
    g_free(text);
    return made;
}

// Single events spread over a year around the window; repeating ones weekly from the year before.
std::string calendarText()
{
    std::ostringstream text;
    text << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tarnwick//Bench//EN\r\n";
    const time_t yearBefore = windowStart - 183 * 86'400;
    for (int index = 0; index < eventCount; ++index) {
        const bool repeats = index < repeatingCount;
        // Weekly events begin on seven different days at hours 0 to 9; single ones lie 6,311
        // seconds apart, so 5,000 steps span about 365 days. The window then holds 109 single
        // events (index 2506 to 2614) and 229 weekly occurrences: one of each, and a second for
        // the 29 whose weekday is both its first and last day.
        const time_t start = repeats ? yearBefore + (index % 7) * 86'400 + (index % 10) * 3600
                                     : yearBefore + static_cast<time_t>(index) * 6311;
        text << "BEGIN:VEVENT\r\nUID:event-" << index << "\r\nDTSTAMP:20260101T000000Z\r\n"
             << "SUMMARY:Event " << index << "\r\nLOCATION:Room " << index % 40 << "\r\n"
             << "DTSTART:" << stamp(start) << "\r\nDTEND:" << stamp(start + 1800) << "\r\n"
             << (repeats ? "RRULE:FREQ=WEEKLY\r\n" : "") << "END:VEVENT\r\n";
    }
    text << "END:VCALENDAR\r\n";
    return text.str();
}

// The kernel gives VmRSS in kB, hence the 1024; std::stod stops at the unit. Without that line the
// result is 0.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct Scene
{
    std::filesystem::path home;
    std::unique_ptr<test::PrivateCalendarService> service;
    bool ready = false;

    Scene()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            return;
        home = pattern;
        // These must be set before the service starts and before the client library first asks for
        // its folders, since GLib keeps the answers once read.
        for (const auto &[name, folder] : { std::pair { "HOME", "" },
                 { "XDG_CONFIG_HOME", ".config" }, { "XDG_DATA_HOME", ".local/share" },
                 { "XDG_CACHE_HOME", ".cache" } }) {
            std::filesystem::create_directories(home / folder);
            ::setenv(name, (home / folder).c_str(), 1);
        }
        ::setenv("TZ", "UTC", 1);
        if (!test::PrivateCalendarService::missingReason().empty())
            return;
        service = std::make_unique<test::PrivateCalendarService>(home);
        service->addCalendar(calendarUid, "Bench", "#3584e4", calendarText());
        ready = service->start();
    }

    // The service is let go before its folder is removed, and the error code keeps remove_all from
    // throwing out of the destructor.
    ~Scene()
    {
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

Scene &scene()
{
    static Scene made;
    return made;
}

void EightDaysThroughTheStore(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("the calendar service cannot start here");
        return;
    }
    const double before = residentMiB();
    const auto server = EvolutionDataServer::start();
    EvolutionEventStore store(server);
    // This untimed read keeps whatever the store does only on its first read out of the loop.
    std::size_t found = store.events(Date { double(windowStart) }, Date { double(windowEnd) }).events.size();
    for (auto _ : state) {
        found = store.events(Date { double(windowStart) }, Date { double(windowEnd) }).events.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["occurrences"] = static_cast<double>(found);
    state.counters["rss_growth_MiB"] = residentMiB() - before;
}
BENCHMARK(EightDaysThroughTheStore)->Unit(benchmark::kMillisecond)->Iterations(20);

// Returning TRUE asks for the next instance; FALSE would end the walk early.
gboolean countInstance(ICalComponent *, ICalTime *, ICalTime *, gpointer count, GCancellable *, GError **)
{
    ++*static_cast<std::size_t *>(count);
    return TRUE;
}

void EightDaysBareLibrary(benchmark::State &state)
{
    if (!scene().ready) {
        state.SkipWithError("the calendar service cannot start here");
        return;
    }
    const double before = residentMiB();
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, nullptr);
    ESource *source = registry ? e_source_registry_ref_source(registry, calendarUid) : nullptr;
    // A wait of -1 tells libecal not to wait for the backend to be connected.
    EClient *client = source ? e_cal_client_connect_sync(
                          source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, nullptr)
                             : nullptr;
    if (!client) {
        state.SkipWithError("the calendar did not open");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset each time, so the counter shows one read's occurrences and not the sum of 20.
        found = 0;
        e_cal_client_generate_instances_sync(
            E_CAL_CLIENT(client), windowStart, windowEnd, nullptr, countInstance, &found);
    }
    state.counters["occurrences"] = static_cast<double>(found);
    state.counters["rss_growth_MiB"] = residentMiB() - before;
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
}
BENCHMARK(EightDaysBareLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
