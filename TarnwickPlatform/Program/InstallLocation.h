#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What moving the application into its installed place needs from the system: where it runs,
// which folders count as installed, the file operations of the move, and the relaunch.
class InstallLocation
{
public:
    using Path = std::filesystem::path;

    struct Error
    {
        std::string description; // a full sentence, shown to the user as it is
        std::optional<Path> filePath; // the item the error is about, when there is one

        friend bool operator==(const Error &, const Error &) = default;
    };

    // An application anywhere below one of these counts as installed.
    struct ApplicationsFolders
    {
        Path system; // shared by every user; the first choice when writable
        Path user; // the user's own, made when needed
    };

    // Something already at a path; its bundle identifier when it is an application that has one.
    struct Item
    {
        std::optional<std::string> bundleIdentifier;
    };

    virtual ~InstallLocation() = default;

    // The system's backend. On Linux a program counts as installed where it runs, so the move is
    // never offered there.
    static InstallLocation &system();

    virtual Path applicationLocation() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // Where the application was before the system moved it aside for safety, if it did.
    virtual std::optional<Path> originalLocation(const Path &location) const = 0;
    virtual ApplicationsFolders applicationsFolders() const = 0;
    // Whether the location lies on a mounted, read-only disk image.
    virtual bool isOnDiskImage(const Path &location) const = 0;

    virtual bool isWritable(const Path &folder) const = 0;
    virtual bool isDeletable(const Path &location) const = 0;
    virtual std::optional<Item> itemAt(const Path &location) const = 0;
    virtual std::optional<Error> createFolder(const Path &folder) = 0;
    virtual std::optional<Error> moveToTrash(const Path &location) = 0;
    virtual std::optional<Error> move(const Path &from, const Path &to) = 0;
    virtual std::optional<Error> copy(const Path &from, const Path &to) = 0;
    // Clears the mark the system puts on downloaded files, on the item and everything inside it;
    // failures are of no consequence.
    virtual void removeQuarantine(const Path &location) = 0;

    // The shell command that opens the application at the path given after it.
    virtual std::string openCommand() const = 0;
    virtual int processIdentifier() const = 0;
    // Starts the program (arguments[0]) in a session of its own, with this environment.
    virtual std::optional<Error> spawnInNewSession(const std::vector<std::string> &arguments) = 0;
    // Ends this process with status 0; only a test's stand-in comes back.
    virtual void exitProcess() = 0;
};

} // namespace tarnwick
