/*
 * Gives the same bytes to three weather readers, with a fixed time and a UTC calendar so that
 * results do not depend on the machine's clock or zone.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Weather/MetNorwayForecast.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The weather service's forecast reply and its HTTP dates.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    // Built on the first input and kept for the later ones.
    static const IcuCalendar calendar = IcuCalendar::gregorian("UTC");
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)MetNorway::parse(bytes, Date { 1797292800 }, calendar);
    (void)MetNorway::httpDate(bytes);
    (void)MetNorway::conditions(bytes);
    return 0;
}
