#pragma once

#include <TarnwickBar/BarController.h>

namespace tarnwick::BarDesktopActions {

// What the controller does on this desktop: the application's palette, the XDG autostart entry
// with its errors in the system journal, and opening applications and addresses.
BarController::Actions actions();

} // namespace tarnwick::BarDesktopActions
