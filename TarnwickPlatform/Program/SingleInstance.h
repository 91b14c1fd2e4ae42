#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <cstdint>

namespace tarnwick {

class DBusConnection;

// One running copy of a program per session. The first start owns a well-known name on the
// session bus, with an object whose methods ask it to reopen or to put the keyboard on its bar,
// and holds an flock on a lock file; a later start hands its request to the owner of the name and
// goes. Without a session bus the lock alone keeps a second copy from starting.
class SingleInstance
{
public:
    struct Names
    {
        // The well-known name owned on the session bus.
        std::string busName;
        std::string objectPath;
        std::string interface;
        // Empty when there is no folder to lock in.
        std::filesystem::path lockFile;
        // How long the session bus may take to let this copy in and answer each call; a bus
        // that takes longer is treated as no bus.
        std::uint64_t busTimeoutMicroseconds = 3'000'000;
    };

    enum class Outcome {
        // This is the one running copy.
        first,
        // Another copy runs and was asked to reopen.
        handedOver,
        // Another copy runs and could not be asked; `message` says why.
        refused,
    };

    struct Claim
    {
        Outcome outcome = Outcome::first;
        // Set for the first copy: keep it for as long as the program runs.
        std::unique_ptr<SingleInstance> instance;
        // Why a later copy was refused, or why the first runs alone, without the session bus.
        std::string message;
    };

    // What a later start asks of the running copy.
    enum class Ask { reopen, focusBar };

    static constexpr const char *reopenMethod = "Reopen";
    static constexpr const char *focusBarMethod = "FocusBar";
    // How long a later start waits for the running copy to take its reopen.
    static constexpr std::uint64_t reopenTimeoutMicroseconds = 5'000'000;

    static Claim claim(const Names &names, Ask ask = Ask::reopen);
    // The lock file of a program in the user's runtime folder, or empty without one.
    static std::filesystem::path lockFileIn(const char *runtimeFolder, std::string_view programName);

    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Runs `reopen` on the bus thread for each reopen asked from now on, and at once for those
    // asked while no handler was set; an empty one makes the reopens wait again.
    void onReopen(std::function<void()> reopen);
    // The same for the requests to put the keyboard on the bar.
    void onFocusBar(std::function<void()> focusBar);
    bool ownsBusName() const { return m_ownsName; }

    struct Exported;

private:

    SingleInstance() = default;
    bool exportOn(std::shared_ptr<DBusConnection> bus, const Names &names);
    bool lock(const std::filesystem::path &lockFile, std::string &why);

    // The connection the reopen object is exported on, whether or not it won the name.
    std::shared_ptr<DBusConnection> m_bus;
    std::shared_ptr<Exported> m_exported;
    std::string m_busName;
    bool m_ownsName = false;
    int m_lockDescriptor = -1;
};

} // namespace tarnwick
