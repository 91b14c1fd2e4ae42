#pragma once

#include <algorithm>
#include <optional>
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
// Puts the keyboard on the bar's first item, in the running copy.
inline constexpr std::string_view focusBarOption = "--focus-bar";
// Qt's option naming the X display to draw on, which it takes with one dash or two.
inline constexpr std::string_view displayOption = "-display";

// What the arguments ask of this start.
struct Request
{
    enum class Action { start, showHelp, showVersion, refuse };
    Action action = Action::start;
    // Why the arguments are refused, in one line.
    std::string problem;
    // The X display Qt's display option names; the last one given, as Qt takes it.
    std::optional<std::string> display;
    // The program's own flags given, in order.
    std::vector<std::string> flags;

    bool gave(std::string_view flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

// Reads the arguments after the program's name in order, as GNU programs do: help or the version
// decides at once, the program's own flags and Qt's options (with their values, with one dash or
// two) are taken, and an unknown option or a stray argument refuses the start.
Request interpret(
    std::span<const std::string_view> arguments, std::span<const std::string_view> flags);

} // namespace tarnwick::CommandLine
