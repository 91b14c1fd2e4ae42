#include <TarnwickBar/App/BarLoginItem.h>

#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <QString>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <syslog.h>

namespace tarnwick::BarLoginItem {

namespace {

// This program among the family's applications.
constexpr std::string_view applicationId = "bar";
// A desktop entry is a few kilobytes; one past this is not read.
constexpr std::size_t desktopEntryLimit = 1024 * 1024;

bool isUtf8WithoutControls(std::string_view text)
{
    const bool hasControl = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    const auto bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    return !hasControl && QString::fromUtf8(bytes).toUtf8() == bytes;
}

// One Exec argument: quoted, with the characters the quoting reserves escaped, and then the
// value's own escaping of backslashes; a field code's "%" is doubled.
std::string execArgument(std::string_view argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A path as a desktop entry's string value: its one escape, of the backslash.
std::string stringValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

// The value of a desktop entry's string key, with its escapes undone.
std::string unescapedValue(std::string_view value)
{
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '\\' || at + 1 == value.size()) {
            text += value[at];
            continue;
        }
        switch (value[++at]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        default: text += value[at];
        }
    }
    return text;
}

// The first argument of an Exec command: a quoted one with its escapes undone, or the text up to
// the first space; a doubled "%" is one.
std::optional<std::string> firstExecArgument(std::string_view command)
{
    std::string argument;
    if (command.starts_with('"')) {
        std::size_t at = 1;
        for (; at < command.size() && command[at] != '"'; ++at) {
            if (command[at] == '\\' && at + 1 < command.size())
                ++at;
            argument += command[at];
        }
        if (at == command.size())
            return std::nullopt;
    } else {
        argument = std::string(command.substr(0, command.find(' ')));
    }
    std::string program;
    for (std::size_t at = 0; at < argument.size(); ++at) {
        program += argument[at];
        if (argument[at] == '%' && at + 1 < argument.size() && argument[at + 1] == '%')
            ++at;
    }
    if (program.empty())
        return std::nullopt;
    return program;
}

} // namespace

std::filesystem::path entryPath()
{
    return XdgPaths::configHome() / "autostart"
        / (FamilyApp::bundleIdentifier(applicationId) + ".desktop");
}

std::optional<std::string> entryText(const std::filesystem::path &executable)
{
    const std::string path = executable.string();
    if (path.empty() || !isUtf8WithoutControls(path))
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnwick Pennant\n"
           // A session skips the entry once the program is gone.
           "TryExec="
        + stringValue(path) + "\nExec=" + execArgument(path) + " " + std::string(LaunchReason::loginItemFlag)
        + "\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> set(bool on)
{
    return set(on, RunningProgram::installation().program);
}

std::optional<std::string> set(bool on, const std::filesystem::path &executable)
{
    const auto path = entryPath();
    std::error_code error;
    if (!on) {
        std::filesystem::remove(path, error);
        return error ? std::optional(error.message()) : std::nullopt;
    }
    const auto text = entryText(executable);
    if (!text)
        return "the program's path \"" + executable.string() + "\" cannot start at login";
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return error.message();
    if (!AtomicFile::write(path, *text))
        return "could not write " + path.string();
    return std::nullopt;
}

std::optional<std::filesystem::path> programOfEntry(std::string_view entryText)
{
    constexpr std::string_view execKey = "Exec=";
    std::size_t lineStart = 0;
    while (lineStart < entryText.size()) {
        const auto lineEnd = std::min(entryText.find('\n', lineStart), entryText.size());
        const auto line = entryText.substr(lineStart, lineEnd - lineStart);
        if (line.starts_with(execKey))
            return firstExecArgument(unescapedValue(line.substr(execKey.size())));
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

EntryState entryState(const std::filesystem::path &entry)
{
    const auto text = OutsideFile::read(entry, desktopEntryLimit);
    if (!text)
        return EntryState::absent;
    std::error_code error;
    const auto program = programOfEntry(*text);
    return program && std::filesystem::exists(*program, error) ? EntryState::current : EntryState::stale;
}

void logError(std::string_view line)
{
    sd_journal_print(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace tarnwick::BarLoginItem
