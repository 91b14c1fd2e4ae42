#pragma once

#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickKit/NowPlaying/NowPlayingSource.h>
#include <TarnwickPlatform/Processes/ProcessRunner.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Support/UniqueDescriptor.h>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// Cuts a child's output into lines; bytes after the last line feed wait for the next read.
class LineReader
{
public:
    // Callable from any thread. Invalid UTF-8 is replaced; a carriage return is kept.
    std::vector<std::string> append(std::string_view data);

private:
    std::mutex m_lock;
    std::string m_pending;
};

// Where the bridge lives among the app's resources: the module and its loader's text.
struct MediaBridgeLocation
{
    std::filesystem::path library;
    std::string loaderScript;

    friend bool operator==(const MediaBridgeLocation &, const MediaBridgeLocation &) = default;
};

// The monitor's feed: the bridge child (perl hosting the bridge module), or, when the bridge is
// missing or cannot work here, the script stream. Reads the child's lines into the monitor,
// restarts it after a stop and gives the bridge up after repeated failures. Main thread only.
class NowPlayingStream final : public NowPlayingStreamControl,
                               public std::enable_shared_from_this<NowPlayingStream>
{
public:
    static constexpr const char *perlPath = "/usr/bin/perl";
    static constexpr double restartDelay = 5.0;
    // A stop after a run longer than this starts the count of stops in a row again.
    static constexpr double longRun = 600.0;
    // The bridge is given up at the stop that takes the count above this.
    static constexpr int toleratedStops = 2;

    struct Environment
    {
        TarnwickActivity *activity = nullptr;
        const Clock *clock = nullptr;
        // Where artwork lines are handed to the monitor's decoding.
        Queue *artworkQueue = nullptr;
        // Asked once, on the first start.
        std::function<std::optional<MediaBridgeLocation>()> findBridge;
        std::string perl = perlPath;
        std::string scriptTool = "/usr/bin/osascript";
        // The display name of an installed application, by bundle identifier.
        std::function<std::optional<std::string>(const std::string &)> applicationName;
    };

    // Made for the shared monitor and installed as its stream.
    static void installShared();
    // The stream installShared made; none before it ran.
    static std::shared_ptr<NowPlayingStream> shared();
    static std::shared_ptr<NowPlayingStream> make(std::weak_ptr<NowPlayingMonitor> monitor, Environment environment);
    ~NowPlayingStream() override;
    NowPlayingStream(const NowPlayingStream &) = delete;
    NowPlayingStream &operator=(const NowPlayingStream &) = delete;

    void start() override;
    void stop() override;
    bool hasBridgeInput() const override { return m_bridgeInput.isOpen(); }

    // Applies a batch of lines: artwork lines go to the artwork arrival, the last state line to
    // the monitor, which then publishes.
    void handleStreamLine(const std::vector<std::string> &lines);
    // One command line, without its line feed; false when no bridge runs or the write fails.
    bool sendBridgeCommand(const std::string &line);
    // Replaces the bridge player with the source's id, if listed, and hands the list on.
    void applyLocally(const NowPlayingSource &player);

    // One element of a players line (from the bridge) or a script stream line as a source; none
    // without a "title" text or, from the bridge, a "key" text.
    std::optional<NowPlayingSource> sourceFrom(const nlohmann::json &object, bool fromBridge) const;

    bool isRunning() const { return m_stream != nullptr; }
    bool bridgeFailed() const { return m_bridgeFailed; }
    int bridgeStops() const { return m_bridgeStops; }
    // The running child's process id, for tests that end it from outside.
    std::optional<int> childProcessIdentifier() const;

    // The bridge beside this executable: ../share/tarnwick-pennant/, the executable's own folder
    // (an install), or ../Resources/ (the build tree).
    static std::optional<MediaBridgeLocation> installedBridge();
    // The script stream's program.
    static const std::string &scriptStreamProgram();

    struct Child;

private:
    NowPlayingStream(std::weak_ptr<NowPlayingMonitor> monitor, Environment environment);

    const std::optional<MediaBridgeLocation> &bridgeLocation();
    void launch(bool bridge);
    void deliver(const std::shared_ptr<Child> &child, std::vector<std::string> lines);
    void streamDidEnd(const std::shared_ptr<Child> &child, ProcessTermination termination);
    void scheduleRestart();

    std::weak_ptr<NowPlayingMonitor> m_monitor;
    Environment m_environment;
    std::optional<std::optional<MediaBridgeLocation>> m_bridgeLocation;
    std::shared_ptr<Child> m_stream;
    // The latest players line, as handed to the monitor.
    std::vector<NowPlayingSource> m_players;
    std::optional<std::string> m_systemCurrent;
    UniqueDescriptor m_bridgeInput;
    bool m_bridgeFailed = false;
    int m_bridgeStops = 0;
    Date m_streamStarted;
    WorkItemHandle m_streamRestart;
};

// An application name as shown: a trailing ".app" removed.
std::string withoutAppSuffix(std::string name);

} // namespace tarnwick
