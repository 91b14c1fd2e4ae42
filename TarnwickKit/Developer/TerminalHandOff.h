#pragma once

#include <TarnwickKit/Developer/ShellCommand.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Hands a saved command to the desktop's terminal: the command goes into a small executable
// ".command" script in the user's private runtime folder, the terminal runs it in a new window,
// and the script is removed two minutes later.
namespace tarnwick::ShellCommandTerminal {

inline constexpr std::string_view folderName = "Tarnwick Commands";
inline constexpr double removalDelay = 120;

// A terminal program and the arguments that come before the script it is to run.
struct Terminal
{
    std::string executable;
    std::vector<std::string> argumentsBeforeScript;

    friend bool operator==(const Terminal &, const Terminal &) = default;
};

// Where the hand-off looks: the search path for the terminal, and the private runtime folder.
struct Setup
{
    std::string searchPath;
    std::optional<std::filesystem::path> runtimeFolder;

    // From PATH and XDG_RUNTIME_DIR.
    static Setup current();
};

// The desktop's default: x-terminal-emulator, else xdg-terminal-exec, else the first found of
// a few common terminals.
std::optional<Terminal> defaultTerminal(std::string_view searchPath);

// The scripts' folder inside the runtime folder; none without one.
std::optional<std::filesystem::path> folderURL(const Setup &setup = Setup::current());

// One single-quoted zsh word.
std::string quote(std::string_view text);
std::string script(const ShellCommand &command);

// True once the script is written and the terminal asked to run it; false when no terminal is
// found, the runtime folder is missing or not private, or the script cannot be written.
bool open(const ShellCommand &command, const Setup &setup = Setup::current());

// Both ignore every error.
void removeFile(const std::filesystem::path &path);
void removeAll(const Setup &setup = Setup::current());

} // namespace tarnwick::ShellCommandTerminal
