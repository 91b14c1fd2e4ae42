#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A small media player for tests: owns "org.mpris.MediaPlayer2.<suffix>" on whatever bus is
// exported as the session bus and serves the MPRIS root and player interfaces from `State`.
class FakeMprisPlayer
{
public:
    struct State
    {
        std::string identity = "Fake Player";
        std::optional<std::string> desktopEntry;
        std::string playbackStatus = "Playing";
        double rate = 1.0;
        std::int64_t positionMicroseconds = 0;
        std::string trackID = "/org/tarnwick/track/1";
        std::string title;
        std::vector<std::string> artists;
        std::string album;
        std::int64_t lengthMicroseconds = 0;
        std::string artURL;
        bool canControl = true;
        bool canPlay = true;
        bool canPause = true;
        bool canGoNext = true;
        bool canGoPrevious = true;
        bool canSeek = true;
        std::vector<std::string> calls; // methods called, in order, with their arguments

        // A track by two artists, 12.5 s into its 3 min 35 s.
        static State song(std::string title, std::string status = "Playing")
        {
            State state;
            state.title = std::move(title);
            state.artists = { "Band", "Guest" };
            state.album = "Album";
            state.playbackStatus = std::move(status);
            state.positionMicroseconds = 12'500'000;
            state.lengthMicroseconds = 215'000'000;
            return state;
        }
    };

    FakeMprisPlayer(std::string suffix, State state);
    ~FakeMprisPlayer();
    FakeMprisPlayer(const FakeMprisPlayer &) = delete;
    FakeMprisPlayer &operator=(const FakeMprisPlayer &) = delete;

    bool isRunning() const { return m_running; }
    std::string busName() const;

    // Replaces the state and announces the change.
    void set(State state);
    State state();
    // Gives up the bus name, as a player does when it quits.
    void quit();

    struct Exported;

private:
    std::string m_suffix;
    std::shared_ptr<DBusConnection> m_bus;
    std::unique_ptr<Exported> m_exported;
    bool m_running = false;
};

} // namespace tarnwick::test
