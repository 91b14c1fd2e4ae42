#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::CommandLine {

// The arguments this process was started with, its own name first; empty when unreadable.
std::vector<std::string> arguments();

inline constexpr std::string_view helpOption = "--help";
inline constexpr std::string_view shortHelpOption = "-h";
inline constexpr std::string_view versionOption = "--version";
inline constexpr std::string_view shortVersionOption = "-v";

// What the arguments ask of this start.
struct Request
{
    enum class Action { start, showHelp, showVersion, refuse };
    Action action = Action::start;
    // Why the arguments are refused, in one line.
    std::string problem;
};

// Reads the arguments after the program's name in order, as GNU programs do: help or the version
// decides at once, the program's own flags and Qt's options (with their values) are taken, and an
// unknown option or a stray argument refuses the start.
Request interpret(
    std::span<const std::string_view> arguments, std::span<const std::string_view> flags);

} // namespace tarnwick::CommandLine
