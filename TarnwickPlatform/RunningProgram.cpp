/*
 * Finds the running program through the /proc link to its file, and derives the resource folders
 * from where that file lies.
 */
#include <TarnwickPlatform/RunningProgram.h>

namespace tarnwick::RunningProgram {

std::filesystem::path executable()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::vector<std::filesystem::path> resourceFolders()
{
    const auto program = executable();
    // A failed link read gives an empty path rather than an exception.
    if (program.empty())
        return {};
    const auto folder = program.parent_path();
    return { folder / ".." / "share" / "tarnwick-pennant", folder, folder / ".." / "Resources" };
}

} // namespace tarnwick::RunningProgram
