/*
 * Finds out whether Claude Code's settings run the bridge script and turns the limits that the
 * script leaves behind into a report. state reads the settings through configuredCommand, lets
 * command pick out the status-line string, and has isBridge look for the script's path in it; only
 * then does it examine the script and the marker file. Nothing is cached, so each call to state or
 * isWorking reads the settings again. readLimits stands apart and works on JSON that its caller
 * has already decoded.
 */
#include <TarnwickKit/AIUsage/ClaudeStatusLine.h>

#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::AIUsageStatusLine {

namespace {

constexpr std::string_view statusLineKey = "statusLine";
constexpr std::string_view commandKey = "command";

// A window has either a length in minutes or a fixed name; the spend limit has no length and is
// known by its name.
struct Window
{
    std::string_view key;
    std::optional<int64_t> minutes;
    std::optional<std::string_view> name;
};

constexpr Window windows[] = {
    { "five_hour", AIUsageLimit::sessionMinutes, std::nullopt },
    { "seven_day", AIUsageLimit::weekMinutes, std::nullopt },
    { "spend_limit", std::nullopt, "Spend limit" },
};

// Claude Code's settings, far past any real one's size.
constexpr std::size_t settingsFileLimit = 16 * 1024 * 1024;

// The raw spans of the "command" strings of one "statusLine" object; false when it breaks off.
bool readCommands(AIUsageJSONCursor &cursor, std::optional<std::string_view> &found)
{
    if (!cursor.enterObject())
        return true;
    do {
        const auto key = cursor.readKey();
        if (!key)
            return false;
        if (!cursor.equals(*key, commandKey)) {
            if (!cursor.skipValue())
                return false;
            continue;
        }
        // A "command" that is not a string leaves an earlier one in place. `found` is shared by
        // repeated "statusLine" objects, so the last string in the file wins.
        if (const auto value = cursor.readStringValue())
            found = cursor.text(*value);
    } while (cursor.nextMember());
    return true;
}

// Puts the quotes back around the raw span so that the JSON parser resolves the escapes.
std::string unescaped(std::string_view raw)
{
    const auto decoded = nlohmann::json::parse("\"" + std::string(raw) + "\"", nullptr, false);
    if (decoded.is_string())
        return decoded.get<std::string>();
    // If the parser refuses the text, only escaped slashes are resolved, which is enough for
    // isBridge to find a path: \/a\/b becomes /a/b. Searching on from at + 1 passes the slash just
    // written.
    std::string text(raw);
    for (std::size_t at = text.find("\\/"); at != std::string::npos; at = text.find("\\/", at + 1))
        text.replace(at, 2, "/");
    return text;
}

bool isExecutableFile(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    // The regular-file test is needed because access with X_OK also succeeds for a folder that may
    // be entered.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(path.c_str(), X_OK) == 0;
}

const nlohmann::json *member(const nlohmann::json &object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::filesystem::path folder()
{
    return XdgPaths::applicationSupport() / "Tarnwick Jetty";
}

std::filesystem::path scriptURL()
{
    return folder() / "claude-statusline.sh";
}

std::filesystem::path limitsURL()
{
    return folder() / "claude-limits.json";
}

std::filesystem::path seenURL()
{
    return folder() / "claude-statusline-seen";
}

std::filesystem::path previousURL()
{
    return folder() / "claude-statusline-previous.json";
}

std::filesystem::path previousCommandURL()
{
    return folder() / "claude-statusline-previous";
}

std::filesystem::path settingsURL()
{
    return XdgPaths::home() / ".claude" / "settings.json";
}

std::filesystem::path backupURL()
{
    return XdgPaths::home() / ".claude" / "settings.json.tarnwick-backup";
}

std::optional<std::string> command(std::string_view settings)
{
    std::optional<std::string_view> found;
    AIUsageJSONCursor cursor(settings);
    if (cursor.enterObject()) {
        do {
            const auto key = cursor.readKey();
            if (!key)
                break;
            if (cursor.equals(*key, statusLineKey)) {
                if (!readCommands(cursor, found))
                    break;
            } else if (!cursor.skipValue()) {
                // Damaged bytes end the walk, but a command found before them is still returned.
                break;
            }
        } while (cursor.nextMember());
    }
    if (!found)
        return std::nullopt;
    return unescaped(*found);
}

std::optional<std::string> configuredCommand()
{
    const auto settings = OutsideFile::read(settingsURL(), settingsFileLimit);
    if (!settings || settings->empty())
        return std::nullopt;
    return command(*settings);
}

bool isBridge(const std::optional<std::string> &command)
{
    return command && command->find(scriptURL().string()) != std::string::npos;
}

AIUsageStatusLineState state()
{
    // When another command or none is configured, the default state is returned and the script and
    // marker are not looked at.
    if (!isBridge(configuredCommand()))
        return {};
    // The second value is true when the script is not an executable regular file, and the third is
    // empty while the marker does not exist.
    return AIUsageStatusLineState { true, !isExecutableFile(scriptURL()),
        modificationDate(seenURL()) };
}

bool isWorking()
{
    return state().isWorking();
}

std::optional<Date> modificationDate(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // The nanoseconds are added as a fraction, so changes within one second can be told apart.
    return Date { static_cast<double>(status.st_mtim.tv_sec)
        + static_cast<double>(status.st_mtim.tv_nsec) / 1e9 };
}

AIUsageReport readLimits(const nlohmann::json &limits, std::optional<Date> asOf)
{
    AIUsageReport report(
        AIUsageTool::claude, std::nullopt, {}, asOf, AIUsageReport::Source::statusLine);
    // Input of the wrong shape still gives a report, with its time but without limits.
    if (!limits.is_object())
        return report;
    // Walking the table instead of the JSON fixes the order of the limits and passes over unknown
    // keys.
    for (const auto &window : windows) {
        const auto *value = member(limits, window.key);
        if (!value || !value->is_object() || value->empty())
            continue;
        // A window without a usable percentage is left out rather than shown as 0.
        const auto used = AIUsageJSON::number(member(*value, "used_percentage"));
        if (!used)
            continue;
        report.limits.push_back(
            { *used, window.minutes, AIUsageJSON::date(member(*value, "resets_at")),
                window.name ? std::optional<std::string>(*window.name) : std::nullopt, false });
    }
    return report;
}

} // namespace tarnwick::AIUsageStatusLine
