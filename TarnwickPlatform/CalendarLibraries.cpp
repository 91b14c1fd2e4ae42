#include <TarnwickPlatform/CalendarLibraries.h>

#include <TarnwickPlatform/OnDemandLibrary.h>

namespace tarnwick {

const CalendarLibraries *CalendarLibraries::load()
{
    static const CalendarLibraries *const loaded = []() -> const CalendarLibraries * {
        // Its dependencies come with it, so GIO's and libical-glib's functions are found there too.
        static OnDemandLibrary library("libecal-2.0.so.2");
        static CalendarLibraries calls;
        bool bound = true;
#define TARNWICK_CALENDAR_BIND(name) bound = library.bind<decltype(::name)>(calls.name, #name) && bound;
        TARNWICK_CALENDAR_FUNCTIONS(TARNWICK_CALENDAR_BIND)
#undef TARNWICK_CALENDAR_BIND
        return bound ? &calls : nullptr;
    }();
    return loaded;
}

const CalendarLibraries &libecal()
{
    return *CalendarLibraries::load();
}

} // namespace tarnwick
