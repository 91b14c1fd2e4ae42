#include <TarnwickBar/App/BarLoginItem.h>

#include <TarnwickKit/Activity/FamilyApps.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/AtomicFile.h>
#include <TarnwickPlatform/RunningProgram.h>
#include <TarnwickPlatform/XdgPaths.h>

#include <QString>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <syslog.h>

namespace tarnwick::BarLoginItem {

namespace {

// This program among the family's applications.
constexpr std::string_view applicationId = "bar";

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
           "Exec="
        + execArgument(path) + " " + std::string(LaunchReason::loginItemFlag)
        + "\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> set(bool on)
{
    return set(on, RunningProgram::executable());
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

void logError(std::string_view line)
{
    sd_journal_print(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace tarnwick::BarLoginItem
