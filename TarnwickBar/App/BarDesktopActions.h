#pragma once

#include <TarnwickBar/App/BarController.h>

#include <string>

namespace tarnwick::BarDesktopActions {

// What the controller does on this desktop: the application's palette, the XDG autostart entry
// with its errors in the system journal, and opening applications and addresses.
BarController::Actions actions();

// Shows a file or folder selected in the desktop's file manager (its FileManager1 service on the
// session bus); opens the folder that holds it when no file manager answers.
void revealInFileManager(const std::string &path);

// The file URL of an absolute path, with everything but unreserved characters and "/" escaped.
std::string fileURL(const std::string &path);

} // namespace tarnwick::BarDesktopActions
