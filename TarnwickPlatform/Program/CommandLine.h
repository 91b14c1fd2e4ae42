#pragma once

#include <string>
#include <vector>

namespace tarnwick::CommandLine {

// The arguments this process was started with, its own name first; empty when unreadable.
std::vector<std::string> arguments();

} // namespace tarnwick::CommandLine
