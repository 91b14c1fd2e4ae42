#include <TarnwickPlatform/Calendar/EvolutionComponents.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// An iCalendar text read as the calendar service's files are: parsed by libical, each event's
// occurrences of an eight-day window expanded and turned into the store's events.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    static const bool zoneSet = [] { return ::setenv("TZ", "Europe/Berlin", 1) == 0; }();
    (void)zoneSet;
    // 2027-01-15 00:00 UTC and the eight days after.
    constexpr Date start { 1'799'971'200.0 };
    constexpr Date end { 1'799'971'200.0 + 8 * 86'400.0 };
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)EvolutionComponents::occurrencesInText(text, start, end);
    (void)EvolutionComponents::colorFromText(std::string(text.substr(0, 16)).c_str());
    return 0;
}
