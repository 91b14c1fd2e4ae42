#pragma once

#include <TarnwickPlatform/Program/CommandLine.h>
#include <TarnwickPlatform/Power/LoginRecords.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Why the application was started: by a person, as a login item, or by itself after an update.
// Compares and switches like an enumeration (`LaunchReason::login`).
class LaunchReason
{
public:
    enum Case { opened, login, relaunch };

    static constexpr std::string_view relaunchMarkerKey = "tarnwick.launch.relaunchMarkedAt";
    // A relaunch marker younger than this makes the launch a relaunch.
    static constexpr double relaunchWindow = 120;
    // A console login younger than this makes a registered login item's launch a login.
    static constexpr double loginWindow = 90;
    // How far in the future a marker may lie and still count (clocks between two launches).
    static constexpr double markerFutureAllowance = 5;
    // The switch the login item's autostart entry starts the application with.
    static constexpr std::string_view loginItemFlag = "--login-item";

    constexpr LaunchReason(Case value)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    static std::optional<LaunchReason> fromString(std::string_view text);

    // Leaves the marker for the next launch; the updater calls it just before relaunching.
    static void markRelaunch(UserDefaults &defaults, Date date);
    // Consumes the marker, reads the command line and the login time, and decides.
    static LaunchReason detect(bool registeredAsLoginItem, UserDefaults &defaults, Date now);
    static LaunchReason decide(bool launchedAsLoginItem, std::optional<Date> relaunchMarker,
        bool registeredAsLoginItem, std::optional<Date> consoleLogin, Date now);

    // Whether the command line is the one the login item's autostart entry gives.
    static bool isLoginLaunch(const std::vector<std::string> &arguments);
    // Whether this application is registered as a login item: its autostart entry exists.
    static bool isRegisteredLoginItem();

    // When the user logged in at this machine: the login session's start, else the latest local
    // login in the user-accounting records.
    static std::optional<Date> consoleLoginTime();
    static std::optional<Date> latestConsoleLogin(
        const std::vector<LoginRecord> &records, std::string_view userName);

    // A switch given on the command line as "-key value": true for the values yes, true and 1 in
    // any case; false for any other value or none.
    static bool argumentFlag(
        std::string_view key, const std::vector<std::string> &arguments = CommandLine::arguments());

private:
    Case m_case;
};

std::string_view toString(LaunchReason reason);

// What to show when the application starts.
class LaunchWindow
{
public:
    enum Case { nothing, welcome, settings };

    constexpr LaunchWindow(Case value)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    static std::optional<LaunchWindow> fromString(std::string_view text);

    // Nothing after a login or relaunch; otherwise the welcome until it is finished, then the
    // settings.
    static LaunchWindow decide(bool welcomeFinished, bool showsWindowOnOpen, LaunchReason reason);
    bool opensWindow() const { return m_case != nothing; }

private:
    Case m_case;
};

std::string_view toString(LaunchWindow window);

} // namespace tarnwick
