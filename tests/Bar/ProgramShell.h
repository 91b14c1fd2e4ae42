#pragma once

// For the suites that run the built program under a private display: what the shell offers.

#include <Support/TestEnvironment.h>

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Support/Base64.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace tarnwick::test {

inline bool hasTool(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command writes to its standard output; empty when it cannot be started.
inline std::string output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer {};
    while (const auto count = fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), count);
    pclose(pipe);
    return text;
}

// Runs the script under a private X display (1440 × 900 unless said) and session bus, with the
// test's private home; what it writes to its standard output.
inline std::string runOnPrivateDisplay(const std::string &script, const std::string &screen = "1440x900")
{
    const std::string home = testHome().string();
    std::string wrapper = "set -u\nexport HOME='" + home + "' XDG_CONFIG_HOME='" + home
        + "/.config' XDG_DATA_HOME='" + home + "/.local/share' XDG_RUNTIME_DIR='" + home + "/run'\n" + R"sh(
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 )sh" + screen + R"sh(x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 -u 3 number || { echo "no display in 30 s"; kill $xvfb; exit 1; }
export DISPLAY=:$number QT_QPA_PLATFORM=xcb
# Under a heavy load a first client has been refused just after the server said it was ready. With
# -noreset the probe leaving does not reset the server under the program's first connection.
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
dbus-run-session -- bash -s <<'SESSION' 2>/dev/null
)sh" + script + "\nSESSION\nkill $xvfb\n";
    const auto quoted = std::regex_replace(wrapper, std::regex("'"), "'\\''");
    return output("bash -c '" + quoted + "'");
}

// The settings the program finds at start in the test's private home, as its defaults store them.
inline void writeProgramSettings(const BarSettings &settings)
{
    const auto folder = testHome() / ".config" / "tarnwick";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "app.hollowmarsh.bar.json")
        << nlohmann::json { { "bar.settings", { { "data", Base64::encode(*settings.encode()) } } } }
               .dump();
}

} // namespace tarnwick::test
