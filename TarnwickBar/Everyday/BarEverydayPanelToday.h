// The moment an everyday panel shows as today.
#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <algorithm>

namespace tarnwick {

namespace BarEverydayPanel {

// Today for the date panel: the hub's stamp when the clock was set back after it was made.
inline Date dateNow(Date ticked, Date now)
{
    return std::max(ticked, now);
}

} // namespace BarEverydayPanel

} // namespace tarnwick
