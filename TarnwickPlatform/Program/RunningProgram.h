// Program: this program itself: where it is installed, its one copy, its arguments, its memory.
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarnwick::RunningProgram {

// The program's file name where it is installed, in bin/ of its prefix.
inline constexpr std::string_view installedName = "tarnwick-pennant";

// The running program's file; empty when the system cannot say.
std::filesystem::path executable();
// The program a link to the running executable names. Once the file was replaced or removed (a
// package upgraded under the running program), the link reads as its path with " (deleted)"
// after it, which names no file: the path it was installed at is the one without the mark.
std::filesystem::path programOfLink(const std::filesystem::path &target);
// Where the program's resources may lie, most preferred first: ../share/tarnwick-pennant and
// ../lib/tarnwick-pennant beside the program (an install), the program's own folder, and
// ../Resources (the build tree).
std::vector<std::filesystem::path> resourceFolders();

// How this copy of the program came to where it runs.
enum class Origin {
    buildTree, // a build of a checkout, started from its build tree
    installed, // installed into a prefix by hand (`cmake --install`)
    package, // installed by the system's package manager
};

struct Installation
{
    Origin origin = Origin::buildTree;
    // The program a login item or a desktop entry should start: the installed program's path in
    // its prefix, or the running executable itself.
    std::filesystem::path program;

    friend bool operator==(const Installation &, const Installation &) = default;
};

// The installation of the program at `executable` (its real path). It counts as installed when it
// lies in bin/ under its installed name with its resources in ../share/tarnwick-pennant, and as
// packaged when that prefix is the system's own, `systemPrefix`, where only the package manager
// installs.
Installation installation(
    const std::filesystem::path &executable, const std::filesystem::path &systemPrefix = "/usr");
// The running program's installation.
Installation installation();

} // namespace tarnwick::RunningProgram
