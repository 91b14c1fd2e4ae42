#pragma once

#include <TarnwickPlatform/Program/InstallLocation.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

// An alert for the interface to show: the message, the informative text, the buttons in order
// (the first is the default), and a suppression check box when it has a title.
struct AlertModel
{
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::optional<std::string> suppressionTitle;

    friend bool operator==(const AlertModel &, const AlertModel &) = default;
};

// What the user answered: the index of the button, and whether the check box was ticked.
struct AlertAnswer
{
    std::size_t button = 0;
    bool suppressionTicked = false;
};

// Brings the application to the front, shows the alert and returns at once; `answered` gets the
// answer once the user gives it.
using AlertPresenter = std::function<void(const AlertModel &, std::function<void(AlertAnswer)> answered)>;

// The offer, at launch, to move the application into an applications folder when it runs from
// somewhere else, and the move and relaunch that follow a yes.
class InstallLocationOffer
{
public:
    using Path = InstallLocation::Path;
    template<typename Value> using Result = std::variant<Value, InstallLocation::Error>;

    static constexpr std::string_view declinedMoveKey = "installLocation.declinedMove";
    static constexpr std::size_t moveButton = 0;

    InstallLocationOffer(InstallLocation &location, UserDefaults &defaults, AlertPresenter present);

    // The whole check, offer, move and relaunch, on the main thread. The move and relaunch follow
    // the user's answer, through a copy of the offer: the location and defaults must outlive it.
    // After a successful relaunch the process ends.
    void offerAtLaunch(std::string_view displayName);

    // Inside either folder at any depth; a folder is not inside itself.
    static bool isInApplications(
        const Path &location, const InstallLocation::ApplicationsFolders &folders);
    static AlertModel moveAlert(std::string_view displayName, bool onDiskImage);
    static AlertModel failureAlert(
        std::string_view displayName, const InstallLocation::Error &error);
    // After a move whose relaunch could not be started: the application keeps running, and the
    // user learns where the new copy is.
    static AlertModel relaunchFailureAlert(
        std::string_view displayName, const Path &newLocation, const InstallLocation::Error &error);
    // /bin/sh's command line: the script waits until the process has ended, then opens the path
    // it is given as its first positional argument. The path never becomes part of the script.
    static std::vector<std::string> relaunchArguments(
        int processIdentifier, std::string_view openCommand, const Path &newLocation);

    // The shared applications folder when writable, else the user's own, made when missing.
    Result<Path> destinationFolder();
    // Moves or copies the application into the folder and answers its new location.
    Result<Path> install(
        const Path &source, const Path &folder, const std::optional<std::string> &bundleIdentifier);
    // Starts the waiting relaunch and ends the process; the error when the start failed.
    std::optional<InstallLocation::Error> relaunch(const Path &newLocation);

private:
    std::optional<InstallLocation::Error> clearDestination(
        const Path &destination, const std::optional<std::string> &bundleIdentifier);
    std::optional<InstallLocation::Error> moveOrCopy(const Path &source, const Path &destination);
    void answered(std::string_view displayName, const Path &source, AlertAnswer answer);
    void moveAndRelaunch(std::string_view displayName, const Path &source);
    void tell(const AlertModel &alert);

    InstallLocation &m_location;
    UserDefaults &m_defaults;
    AlertPresenter m_present;
};

} // namespace tarnwick
