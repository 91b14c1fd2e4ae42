/*
 * Turns the text printed by the gsettings tool into a backup reading. Control runs from read()
 * through readSettings(), which runs the tool and parses its listing into a map, to reading(),
 * which looks up the last backup time and the chosen backend. The parsing steps share no state and
 * take plain text, so each works without running the tool. A failed run travels as an empty
 * optional and stays distinct from settings that were read but name no backend.
 */
#include <TarnwickKit/Machine/DesktopBackupTool.h>

#include <TarnwickKit/Machine/RunTool.h>

#include <charconv>
#include <chrono>
#include <string>

namespace tarnwick {

namespace DesktopBackupTool {

namespace {

struct BackupPlace
{
    std::string_view backend;
    std::string_view key; // under the backend's child schema
};

// Where each backend keeps the place a person recognises.
constexpr BackupPlace backupPlaces[] = {
    { "drive", "Drive name" },
    { "local", "Local folder" },
    { "remote", "Remote uri" },
};

// Parsing and lookup both build map keys here, so the two agree on the single space between schema
// and key.
std::string settingName(std::string_view schemaName, std::string_view key)
{
    return std::string(schemaName) + " " + std::string(key);
}

// A GVariant text string ('…' or "…", backslash escapes); nothing for any other value.
std::optional<std::string> unquoted(std::string_view value)
{
    // The size check stops a lone quote from serving as both the opening and the closing one.
    if (value.size() < 2 || (value.front() != '\'' && value.front() != '"') || value.back() != value.front())
        return std::nullopt;
    const std::string_view inner = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        char c = inner[at];
        // An escaped n or t becomes a line feed or tab, and another escaped character stands for
        // itself, so \' gives a plain quote. A backslash at the very end is kept.
        if (c == '\\' && at + 1 < inner.size()) {
            c = inner[++at];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        }
        text.push_back(c);
    }
    return text;
}

bool readNumber(std::string_view text, std::size_t at, std::size_t length, int &number)
{
    if (at + length > text.size())
        return false;
    const char *begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + length, number);
    // The digits must fill the whole field: "1:" read with length 2 stops early and is refused.
    return error == std::errc() && end == begin + length;
}

} // namespace

Settings parseListing(std::string_view printed)
{
    Settings settings;
    while (!printed.empty()) {
        const auto lineEnd = printed.find('\n');
        const std::string_view line = printed.substr(0, lineEnd);
        // The last line may lack a line feed; the rest is then consumed whole, which ends the
        // loop.
        printed.remove_prefix(lineEnd == std::string_view::npos ? printed.size() : lineEnd + 1);
        const auto schemaEnd = line.find(' ');
        // A line without a space passes npos on, as npos + 1 would wrap to 0 and search from the
        // start.
        const auto keyEnd = schemaEnd == std::string_view::npos ? schemaEnd : line.find(' ', schemaEnd + 1);
        if (keyEnd == std::string_view::npos)
            continue;
        // Only the first two spaces split the line, so a value may hold spaces: org.gnome.DejaDup
        // backend 'drive' is stored under "org.gnome.DejaDup backend" as drive.
        if (auto value = unquoted(line.substr(keyEnd + 1)))
            settings[settingName(line.substr(0, schemaEnd), line.substr(schemaEnd + 1, keyEnd - schemaEnd - 1))]
                = std::move(*value);
    }
    return settings;
}

std::optional<Date> isoDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The minimum of 20 characters covers the fixed 19 up to the seconds and one more, so text[19]
    // below can be read.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || !readNumber(text, 0, 4, year) || !readNumber(text, 5, 2, month)
        || !readNumber(text, 8, 2, day) || !readNumber(text, 11, 2, hour) || !readNumber(text, 14, 2, minute)
        || !readNumber(text, 17, 2, second))
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (text[at] == '.') {
        const std::size_t digits = at + 1;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) { }
        // The digits are read as a decimal of their own, so .345678 becomes 0.345678 whatever
        // their number.
        const std::string decimal = "0." + std::string(text.substr(digits, at - digits));
        if (std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction).ec != std::errc())
            return std::nullopt;
    }
    int offsetSeconds = 0;
    const std::string_view zone = text.substr(std::min(at, text.size()));
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readNumber(zone, 1, 2, offsetHours) || !readNumber(zone, 4, 2, offsetMinutes))
            return std::nullopt;
        // The offset is subtracted to reach UTC: 09:30:12+02:00 has an offset of 7200 seconds and
        // becomes 07:30:12.
        offsetSeconds = (zone[0] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    } else if (zone != "Z") {
        // A time with no zone at all ends up here too, since it cannot be placed in UTC.
        return std::nullopt;
    }
    const std::chrono::year_month_day date { std::chrono::year(year), std::chrono::month(unsigned(month)),
        std::chrono::day(unsigned(day)) };
    // ok() refuses days the month lacks, such as 30 February; second 60 is let through for leap
    // seconds.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const double days = std::chrono::sys_days(date).time_since_epoch().count();
    return Date { days * 86'400 + hour * 3'600 + minute * 60 + second + fraction - offsetSeconds };
}

TimeMachineReading reading(const std::optional<Settings> &settings)
{
    TimeMachineReading result;
    // The list is present but empty from the start, so every return below gives a known list of
    // destinations.
    result.destinations.emplace();
    if (!settings)
        return result;
    result.canReadPreferences = true;
    const auto value = [&](std::string_view name) -> std::string {
        const auto found = settings->find(std::string(name));
        // A missing setting reads as empty text, which isoDate() refuses and the backend check
        // treats as none chosen.
        return found == settings->end() ? std::string() : found->second;
    };
    result.lastBackup = isoDate(value(settingName(schema, "last-backup")));
    const std::string backend = value(settingName(schema, "backend"));
    if (backend.empty() || backend == unchosenBackend)
        return result;
    // The backend's own name stands in until a place is found, so a backend absent from the table
    // still gets a name.
    TimeMachineDestination destination { backend, std::nullopt, backend, true };
    for (const auto &place : backupPlaces) {
        if (place.backend != backend)
            continue;
        // The dot joins the child schema to its parent: "Drive name" becomes
        // "org.gnome.DejaDup.Drive name", the form in which the listing stored it.
        if (std::string name = value(std::string(schema) + "." + std::string(place.key)); !name.empty())
            destination.name = std::move(name);
    }
    result.destinations->push_back(std::move(destination));
    return result;
}

std::optional<Settings> readSettings(const std::string &gsettings)
{
    const auto printed = runTool(gsettings, { "list-recursively", std::string(schema) }, toolTimeLimit);
    if (!printed)
        return std::nullopt;
    return parseListing(*printed);
}

TimeMachineReading read(const std::optional<std::string> &gsettings)
{
    return reading(gsettings ? readSettings(*gsettings) : std::nullopt);
}

} // namespace DesktopBackupTool

} // namespace tarnwick
