#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class DBusConnection;

// One media player on the session bus, as its MPRIS objects describe it at one moment.
struct MprisPlayer
{
    static constexpr const char *namePrefix = "org.mpris.MediaPlayer2.";

    std::string busName;
    // The player's desktop entry; without one, the bus name after the prefix, instance removed.
    std::string bundleIdentifier;
    std::optional<int> processIdentifier;
    std::optional<std::string> identity; // the player's display name
    std::string playbackStatus; // "Playing", "Paused" or "Stopped"
    double rate = 1.0;
    std::optional<double> position; // seconds
    std::optional<std::string> trackID;
    std::optional<std::string> title;
    std::optional<std::string> artist; // every artist, joined with ", "
    std::optional<std::string> album;
    std::optional<double> length; // seconds
    std::optional<std::string> artURL;
    bool canControl = false;
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;

    bool isPlaying() const { return playbackStatus == "Playing"; }

    friend bool operator==(const MprisPlayer &, const MprisPlayer &) = default;
};

enum class MprisCommand { play, pause, playPause, next, previous };

// The bundle identifier of a player: its desktop entry when it names one, else the bus name after
// the prefix with any ".instance…" suffix removed.
std::string mprisBundleIdentifier(std::string_view busName,
                                  const std::optional<std::string> &desktopEntry);

// Reads and commands the MPRIS players on a bus. Every call blocks its caller while the bus
// answers (at most `callTimeLimit` per call): never on the main thread.
class MprisPlayers
{
public:
    static constexpr double callTimeLimit = 2.0;

    // The session bus's players; nothing when there is no session bus.
    static std::shared_ptr<MprisPlayers> openSession();
    explicit MprisPlayers(std::shared_ptr<DBusConnection> bus);

    // The bus names of the players that run now, in the bus's order.
    std::vector<std::string> playerNames();
    // Nothing when the player has gone or does not answer.
    std::optional<MprisPlayer> read(const std::string &busName);
    std::vector<MprisPlayer> readAll();

    bool send(const std::string &busName, MprisCommand command);
    // Moves the current track to a position in seconds.
    bool setPosition(const std::string &busName, double seconds);

    // Runs the handler, on the bus thread, whenever a player appears, goes or changes.
    [[nodiscard]] Subscription observeChanges(std::function<void()> handler);

private:
    std::shared_ptr<DBusConnection> m_bus;
};

} // namespace tarnwick
