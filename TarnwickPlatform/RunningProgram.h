#pragma once

#include <filesystem>
#include <vector>

namespace tarnwick::RunningProgram {

// The running program's file; empty when the system cannot say.
std::filesystem::path executable();
// Where the program's resources may lie, most preferred first: ../share/tarnwick-pennant beside
// the program (an install), the program's own folder, and ../Resources (the build tree).
std::vector<std::filesystem::path> resourceFolders();

} // namespace tarnwick::RunningProgram
