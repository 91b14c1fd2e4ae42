/*
 * Works out why the application was started and, from that, which window to show. Detection
 * gathers the evidence (the arguments, a stored relaunch marker, the login-item registration and
 * the time of the console login) and passes it to a decision that reads nothing but its
 * parameters. A fresh marker wins over the login flag, which wins over the guess from the login
 * time; otherwise the launch counts as opened. Marking a relaunch stores the marker that the next
 * detection uses up.
 */
#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/Power/LoginSession.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utmpx.h>

namespace tarnwick {

namespace {

// The position in this list is cast to Case and back, so the order must match the enumerators; the
// window names below follow the same rule.
constexpr std::array<std::string_view, 3> launchReasonNames = { "opened", "login", "relaunch" };
constexpr std::array<std::string_view, 3> launchWindowNames = { "nothing", "welcome", "settings" };
constexpr std::string_view thisApplicationId = "bar";

template<std::size_t size>
std::optional<std::size_t> indexOf(
    const std::array<std::string_view, size> &names, std::string_view text)
{
    const auto found = std::find(names.begin(), names.end(), text);
    return found == names.end() ? std::nullopt : std::optional<std::size_t>(found - names.begin());
}

// Linux has no "console" line: a login at this machine is one on a virtual console ("tty2") or
// an X display (":0"); terminals ("pts/1") and remote logins are not.
bool isLocalConsole(std::string_view line)
{
    if (line.starts_with(':'))
        return true;
    // The length check refuses a bare "tty", since all_of is true for an empty range. "tty2"
    // passes, while "ttyS0" fails on its letter.
    return line.size() > 3 && line.starts_with("tty")
        && std::all_of(line.begin() + 3, line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lowercased(std::string_view text)
{
    std::string result(text);
    // Takes unsigned char because std::tolower is undefined for negative values other than EOF,
    // which a signed char can hold.
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

std::optional<LaunchReason> LaunchReason::fromString(std::string_view text)
{
    const auto index = indexOf(launchReasonNames, text);
    return index ? std::optional<LaunchReason>(static_cast<Case>(*index)) : std::nullopt;
}

std::string_view toString(LaunchReason reason)
{
    return launchReasonNames[static_cast<LaunchReason::Case>(reason)];
}

void LaunchReason::markRelaunch(UserDefaults &defaults, Date date)
{
    defaults.setDate(relaunchMarkerKey, date);
}

LaunchReason LaunchReason::detect(bool registeredAsLoginItem, UserDefaults &defaults, Date now)
{
    // Only a date counts as a marker, but whatever is there is consumed by this launch.
    const auto marker = defaults.date(relaunchMarkerKey);
    // Asks for a value of whatever type, so a marker that is not a date is removed too. The date
    // has to be read before this, or it would be lost.
    if (defaults.value(relaunchMarkerKey))
        defaults.remove(relaunchMarkerKey);
    return decide(isLoginLaunch(CommandLine::arguments()), marker, registeredAsLoginItem,
        consoleLoginTime(), now);
}

LaunchReason LaunchReason::decide(bool launchedAsLoginItem, std::optional<Date> relaunchMarker,
    bool registeredAsLoginItem, std::optional<Date> consoleLogin, Date now)
{
    if (relaunchMarker) {
        const double age = now.secondsSince(*relaunchMarker);
        // A negative age means a marker dated after now, as when the clock was set back; it is
        // accepted down to the allowance. An age equal to the window is already too old, and such
        // a marker falls through to the login checks.
        if (age >= -markerFutureAllowance && age < relaunchWindow)
            return relaunch;
    }
    if (launchedAsLoginItem)
        return login;
    // A recent login counts only for a registered application; otherwise a start soon after login
    // is taken as opened. Unlike the marker, a login dated after now is refused.
    if (registeredAsLoginItem && consoleLogin) {
        const double age = now.secondsSince(*consoleLogin);
        if (age >= 0 && age < loginWindow)
            return login;
    }
    return opened;
}

bool LaunchReason::isLoginLaunch(const std::vector<std::string> &arguments)
{
    // The first argument is the program itself and is skipped; the size check keeps begin() + 1
    // valid for an empty list.
    return arguments.size() > 1
        && std::find(arguments.begin() + 1, arguments.end(), loginItemFlag) != arguments.end();
}

// The login-item layer registers the application by writing this XDG autostart entry, and
// unregisters it by removing the entry.
bool LaunchReason::isRegisteredLoginItem()
{
    std::error_code error;
    // With the error_code overload, a missing entry or a failed lookup reads as not registered
    // instead of throwing.
    return std::filesystem::is_regular_file(XdgPaths::configHome() / "autostart"
            / (FamilyApp::bundleIdentifier(thisApplicationId) + ".desktop"),
        error);
}

std::optional<Date> LaunchReason::consoleLoginTime()
{
    // The session's own login time is preferred; the login records are read only when there is no
    // session or it gives no time.
    if (const auto session = LoginSession::system()) {
        if (const auto time = session->loginTime())
            return time;
    }
    return latestConsoleLogin(LoginRecords::read(), LoginRecords::currentUserName());
}

std::optional<Date> LaunchReason::latestConsoleLogin(
    const std::vector<LoginRecord> &records, std::string_view userName)
{
    std::optional<Date> latest;
    for (const auto &record : records) {
        // USER_PROCESS marks a user's login in utmpx; other kinds of record, such as boot times
        // and ended processes, are passed over.
        if (record.type == USER_PROCESS && record.user == userName && isLocalConsole(record.line)
            && (!latest || record.time > *latest))
            latest = record.time;
    }
    return latest;
}

bool LaunchReason::argumentFlag(std::string_view key, const std::vector<std::string> &arguments)
{
    const std::string option = "-" + std::string(key);
    // Stops before the last argument, because an option there has no value after it. The first
    // match decides: "-key no -key yes" gives false.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) {
            const std::string value = lowercased(arguments[i + 1]);
            return value == "yes" || value == "true" || value == "1";
        }
    }
    return false;
}

std::optional<LaunchWindow> LaunchWindow::fromString(std::string_view text)
{
    const auto index = indexOf(launchWindowNames, text);
    return index ? std::optional<LaunchWindow>(static_cast<Case>(*index)) : std::nullopt;
}

std::string_view toString(LaunchWindow window)
{
    return launchWindowNames[static_cast<LaunchWindow::Case>(window)];
}

LaunchWindow LaunchWindow::decide(bool welcomeFinished, bool showsWindowOnOpen, LaunchReason reason)
{
    // Login and relaunch starts show nothing, and turning off the window on open also holds back
    // the welcome, even when it is unfinished.
    if (reason != LaunchReason::opened || !showsWindowOnOpen)
        return nothing;
    return welcomeFinished ? settings : welcome;
}

} // namespace tarnwick
