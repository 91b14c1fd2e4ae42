/*
 * Derives the program's file, its resource folders and its kind of installation from the kernel's
 * link to the running executable. An unreadable link gives an empty path, which passes through
 * programOfLink() unchanged and leads to no resource folders.
 */
#include <TarnwickPlatform/Program/RunningProgram.h>

namespace tarnwick::RunningProgram {

namespace {

bool isInstalledLayout(const std::filesystem::path &program)
{
    // The error is not looked at: a share folder that cannot be examined counts as absent.
    std::error_code error;
    const auto folder = program.parent_path();
    return program.filename() == installedName && folder.filename() == "bin"
        && std::filesystem::is_directory(folder.parent_path() / "share" / installedName, error);
}

} // namespace

std::filesystem::path executable()
{
    std::error_code error;
    return programOfLink(std::filesystem::read_symlink("/proc/self/exe", error));
}

std::filesystem::path programOfLink(const std::filesystem::path &target)
{
    constexpr std::string_view deletedMark = " (deleted)";
    const auto &text = target.native();
    std::error_code error;
    // A program may itself be named with the mark: a file that is there is the program.
    if (!text.ends_with(deletedMark) || std::filesystem::exists(target, error))
        return target;
    // The mark has 10 characters, so "/usr/bin/x (deleted)" with its 20 is cut to "/usr/bin/x".
    return text.substr(0, text.size() - deletedMark.size());
}

std::vector<std::filesystem::path> resourceFolders()
{
    const auto program = executable();
    if (program.empty())
        return {};
    const auto folder = program.parent_path();
    // These are candidates only; none is checked for existence.
    return { folder / ".." / "share" / installedName, folder / ".." / "lib" / installedName, folder,
        folder / ".." / "Resources" };
}

Installation installation(const std::filesystem::path &executable, const std::filesystem::path &systemPrefix)
{
    const auto program = executable.lexically_normal();
    if (!isInstalledLayout(program))
        return { Origin::buildTree, executable };
    // Two steps up from "/usr/bin/tarnwick-pennant" lead to "/usr", which is compared as text,
    // without resolving links.
    const bool systemOwn = program.parent_path().parent_path() == systemPrefix.lexically_normal();
    return { systemOwn ? Origin::package : Origin::installed, program };
}

Installation installation()
{
    return installation(executable());
}

} // namespace tarnwick::RunningProgram
