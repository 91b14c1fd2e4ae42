#include <TarnwickPlatform/Calendar/CalendarLibraries.h>

namespace tarnwick {

bool CalendarLibraries::bind(OnDemandLibrary &library)
{
    // Each pointer bears its function's name.
#define TARNWICK_CALENDAR_BIND(name) TARNWICK_ON_DEMAND_BIND(name, name)
    return true TARNWICK_CALENDAR_FUNCTIONS(TARNWICK_CALENDAR_BIND)
        && library.bind(i_cal_component_kind, "i_cal_component_isa");
#undef TARNWICK_CALENDAR_BIND
}

const CalendarLibraries *CalendarLibraries::load()
{
    // Its dependencies come with it, so GIO's and libical-glib's functions are found there too.
    return OnDemandCalls<CalendarLibraries>::shared("libecal-2.0.so.2");
}

const CalendarLibraries &libecal()
{
    return *CalendarLibraries::load();
}

} // namespace tarnwick
