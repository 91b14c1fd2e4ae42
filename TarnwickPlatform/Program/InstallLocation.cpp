/*
 * Implements the install questions and file operations for Linux behind one shared object.
 * Questions about bundles, disk images and quarantine have fixed answers; the others are put to
 * the file system at the moment of the call. The operations use the error-code forms of the
 * standard calls, so a failure comes back as an Error and an empty optional means success.
 */
#include <TarnwickPlatform/Program/InstallLocation.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace tarnwick {

namespace {

// The sentence names only the last part of the path, and the full path travels beside it:
// "/opt/tool" with "Permission denied" reads “tool”: Permission denied.
InstallLocation::Error errorAbout(const InstallLocation::Path &path, const std::string &problem)
{
    return { "“" + path.filename().string() + "”: " + problem + ".", path };
}

// A Linux program is installed wherever it runs: the folder it runs from is its applications
// folder, so the move is never offered. There are no disk images, no translocation and no
// quarantine mark; moving and copying are plain file operations.
class LinuxInstallLocation final : public InstallLocation
{
public:
    Path applicationLocation() const override { return RunningProgram::executable(); }

    std::optional<std::string> bundleIdentifier() const override
    {
        return std::string(UserDefaults::appDomain);
    }

    std::optional<Path> originalLocation(const Path &) const override { return std::nullopt; }

    ApplicationsFolders applicationsFolders() const override
    {
        // Both folders are only named here, not created. If the running program's path cannot be
        // read, the first one is empty.
        return { applicationLocation().parent_path(), XdgPaths::home() / ".local/bin" };
    }

    bool isOnDiskImage(const Path &) const override { return false; }

    bool isWritable(const Path &folder) const override
    {
        return ::access(folder.c_str(), W_OK) == 0;
    }

    bool isDeletable(const Path &location) const override
    {
        // Removing an entry changes the folder that holds it, so the folder's write and search
        // permissions are asked for, not the file's own.
        return ::access(location.parent_path().c_str(), W_OK | X_OK) == 0;
    }

    std::optional<Item> itemAt(const Path &location) const override
    {
        std::error_code error;
        // The link itself is looked at, not its target, so a dangling link still counts as
        // something in the way. A lookup that fails gives none as well.
        if (!std::filesystem::exists(std::filesystem::symlink_status(location, error)))
            return std::nullopt;
        // Linux programs carry no bundle identifier.
        return Item {};
    }

    std::optional<Error> createFolder(const Path &folder) override
    {
        std::error_code error;
        // Missing parents are made too, and a folder that already exists is not an error.
        std::filesystem::create_directories(folder, error);
        return error ? std::optional(errorAbout(folder, error.message())) : std::nullopt;
    }

    // Reached only for an item with this application's bundle identifier, which no Linux file has.
    std::optional<Error> moveToTrash(const Path &location) override
    {
        return errorAbout(location, "moving to the Trash isn’t available here");
    }

    std::optional<Error> move(const Path &from, const Path &to) override
    {
        std::error_code error;
        // Renaming replaces an existing file at the target and works only within one file system;
        // across two it fails, and the error names the source.
        std::filesystem::rename(from, to, error);
        return error ? std::optional(errorAbout(from, error.message())) : std::nullopt;
    }

    std::optional<Error> copy(const Path &from, const Path &to) override
    {
        std::error_code error;
        // Links are copied as links instead of being followed. With no overwrite option, a file
        // already at the target is an error, and what was copied before a failure stays there.
        std::filesystem::copy(from, to,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
            error);
        return error ? std::optional(errorAbout(from, error.message())) : std::nullopt;
    }

    void removeQuarantine(const Path &) override { }

    // The application is its program: running it opens it.
    std::string openCommand() const override { return "exec"; }

    int processIdentifier() const override { return static_cast<int>(::getpid()); }

    std::optional<Error> spawnInNewSession(const std::vector<std::string> &arguments) override
    {
        if (arguments.empty())
            return Error { "There is nothing to start.", std::nullopt };
        std::vector<char *> argv;
        // posix_spawn takes pointers to non-const text but does not write to it. The pointers
        // borrow from `arguments`, which outlives the call.
        for (const auto &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // In a session of its own the child is cut off from this one's controlling terminal, so it
        // can outlive it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t child = 0;
        const int result
            = ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (result != 0)
            return errorAbout(arguments.front(), std::strerror(result));
        return std::nullopt;
    }

    // Static objects are destroyed and exit handlers run, but the locals of the functions still on
    // the stack are not destroyed.
    void exitProcess() override { std::exit(0); }
};

} // namespace

InstallLocation &InstallLocation::system()
{
    static LinuxInstallLocation location;
    return location;
}

} // namespace tarnwick
