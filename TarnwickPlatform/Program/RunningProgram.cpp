#include <TarnwickPlatform/Program/RunningProgram.h>

namespace tarnwick::RunningProgram {

namespace {

bool isInstalledLayout(const std::filesystem::path &program)
{
    std::error_code error;
    const auto folder = program.parent_path();
    return program.filename() == installedName && folder.filename() == "bin"
        && std::filesystem::is_directory(folder.parent_path() / "share" / installedName, error);
}

} // namespace

std::filesystem::path executable()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::vector<std::filesystem::path> resourceFolders()
{
    const auto program = executable();
    if (program.empty())
        return {};
    const auto folder = program.parent_path();
    return { folder / ".." / "share" / installedName, folder / ".." / "lib" / installedName, folder,
        folder / ".." / "Resources" };
}

Installation installation(const std::filesystem::path &executable, const std::filesystem::path &systemPrefix)
{
    const auto program = executable.lexically_normal();
    if (!isInstalledLayout(program))
        return { Origin::buildTree, executable };
    const bool systemOwn = program.parent_path().parent_path() == systemPrefix.lexically_normal();
    return { systemOwn ? Origin::package : Origin::installed, program };
}

Installation installation()
{
    return installation(executable());
}

} // namespace tarnwick::RunningProgram
