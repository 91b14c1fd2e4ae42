#include <TarnwickPlatform/Calendar/EvolutionComponents.h>
#include <TarnwickPlatform/Calendar/EvolutionDataServer.h>

#include <libical/ical.h>

#include <ctime>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// libical keeps its temporary strings in a ring of this many, freeing each only when its slot
// comes round again.
constexpr int libicalStringRingSize = 2500;

namespace {

// libical loads a built-in zone when first named and works out its clock changes up to the
// latest year asked, keeping both: every zone loaded, over every year it keeps.
void loadEveryBuiltInZone()
{
    icalarray *zones = icaltimezone_get_builtin_timezones();
    for (std::size_t index = 0; index < zones->num_elements; ++index) {
        auto *zone = static_cast<icaltimezone *>(icalarray_element_at(zones, index));
        for (const int year : { 1, 9999 }) {
            icaltimetype time = icaltime_from_day_of_year(1, year);
            int isDaylight = 0;
            icaltimezone_get_utc_offset(zone, &time, &isDaylight);
        }
    }
}

// Processor time this thread has spent: a read that spins shows in it, a machine that is busy
// elsewhere does not.
double threadSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

// Once, before the first input: a zone with clock changes, so the paths that work out offsets
// are reached, and libical's caches filled. While they fill, every input seems to keep memory,
// and libFuzzer runs each such input again and then scans the whole heap for leaks: four fifths
// of its time went there with the ring of strings unfilled (8 inputs a second, 37 with it full),
// a fifth with the zones loaded as inputs named them (53 a second, 58 with them loaded first).
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    for (int slot = 0; slot < libicalStringRingSize; ++slot)
        icalmemory_tmp_buffer(1);
    loadEveryBuiltInZone();
    return 0;
}

// An iCalendar text read as the calendar service's files are: parsed by libical, each event's
// occurrences of an eight-day window expanded and turned into the store's events. A read must
// stay within its budget: no more occurrences than a read allows, done within the time the
// service is given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    // 2027-01-15 00:00 UTC and the eight days after.
    constexpr Date start { 1'799'971'200.0 };
    constexpr Date end { 1'799'971'200.0 + 8 * 86'400.0 };
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const double began = threadSeconds();
    const auto read = EvolutionComponents::occurrencesInText(text, start, end);
    const double took = threadSeconds() - began;
    if (read.events.size() > EvolutionComponents::occurrenceLimitPerRead
        || took > EvolutionDataServer::defaultTimeLimit) {
        std::fprintf(stderr, "read over budget: %zu occurrences in %.1f s of processor time\n",
            read.events.size(), took);
        std::abort();
    }
    for (const auto &event : read.events) {
        if (!event.startDate || !event.endDate || !(*event.startDate < end)
            || !(*event.endDate > start || *event.startDate >= start)) {
            std::fprintf(stderr, "an occurrence outside the window\n");
            std::abort();
        }
    }
    (void)EvolutionComponents::colorFromText(std::string(text.substr(0, 16)).c_str());
    return 0;
}
