#pragma once

#include <TarnwickKit/NowPlaying/NowPlayingSource.h>
#include <TarnwickKit/NowPlaying/ScriptRunner.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

class NowPlayingMonitor;
class NowPlayingStream;

// What the user asks of a source, with the media-remote number each sends.
enum class NowPlayingCommand { play, pause, togglePlayPause, nextTrack, previousTrack, skipForward, skipBackward, seek };

int commandNumber(NowPlayingCommand command);
// The scripted players' verb; none for the commands they are not sent.
std::optional<std::string> appleScriptVerb(NowPlayingCommand command);

// The one-shot JavaScript programs of the commands.
namespace NowPlayingScripts {

std::string sendCommand(int number);
std::string setElapsed(double seconds);
// Prints one object in the script stream's format and ends.
const std::string &nowPlayingReader();

// The shortest text that reads back as the same double, always with a point ("30.0", "12.5").
std::string shortestDecimal(double value);
// Two decimals and a point, whatever the locale ("31.46").
std::string twoDecimals(double value);

} // namespace NowPlayingScripts

// Carries out the user's commands: first on the monitor's own copy of the source, so the
// interface answers at once, then on the player by the road its origin takes (the bridge's
// input, a one-shot script, or the scripted player's script). Main thread; never waits.
class NowPlayingCommands
{
public:
    static constexpr double readAfterCommand = 0.3;

    struct Environment
    {
        const Clock *clock = nullptr;
        std::function<void(std::string script, bool javaScript, Script::Completion completion)> runScript;
        // Posts the media play key's press and release; false when events may not be posted.
        std::function<bool()> postPlayKey;
        // Brings a running copy of the application forward; false when none runs.
        std::function<bool(const std::string &bundleIdentifier)> activateRunning;
        // Launches the installed application, when there is one.
        std::function<void(const std::string &bundleIdentifier)> openInstalled;

        static Environment system();
    };

    NowPlayingCommands(std::weak_ptr<NowPlayingMonitor> monitor, std::shared_ptr<NowPlayingStream> stream,
                       Environment environment);

    // Without a source, each uses the monitor's current one.
    void playPause(std::optional<NowPlayingSource> source);
    void goBack(std::optional<NowPlayingSource> source);
    void goForward(std::optional<NowPlayingSource> source);
    void seek(std::optional<NowPlayingSource> source, double seconds);
    void sendCommand(NowPlayingCommand command, const NowPlayingSource &source);
    void openPlayer(const NowPlayingSource &source);
    // Stores the source in the monitor's state by its origin.
    void applyLocally(const NowPlayingSource &source);
    bool sendBridgeCommand(const std::string &line);
    void pressPlayKey();

private:
    std::optional<NowPlayingSource> chosen(std::optional<NowPlayingSource> source) const;
    void skip(const NowPlayingSource &source, bool forward);
    void applyAndPublish(const NowPlayingSource &copy);
    void runSystemCommand(int number);
    void runScriptedPlayer(const std::string &bundleIdentifier, const std::string &body);

    std::weak_ptr<NowPlayingMonitor> m_monitor;
    std::shared_ptr<NowPlayingStream> m_stream;
    Environment m_environment;
};

} // namespace tarnwick
