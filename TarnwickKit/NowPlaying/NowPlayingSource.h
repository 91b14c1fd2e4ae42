#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <set>
#include <string>
#include <variant>

namespace tarnwick {

// One application that plays, or has paused, media: what plays, where the position stood at a
// known moment, which remote commands it accepts and which artwork belongs to it.
struct NowPlayingSource
{
    // Where a source comes from: a bridge client (its client key), a scripted player (its bundle
    // identifier) or the script stream's single source.
    struct Origin
    {
        enum class Kind { player, script, system };

        Kind kind = Kind::system;
        std::string payload; // the client key or bundle identifier; empty for `system`

        static Origin player(std::string clientKey) { return { Kind::player, std::move(clientKey) }; }
        static Origin script(std::string bundleIdentifier)
        {
            return { Kind::script, std::move(bundleIdentifier) };
        }
        static Origin system() { return {}; }

        friend bool operator==(const Origin &, const Origin &) = default;
    };

    // The media-remote command numbers the kit uses.
    enum Command : int {
        play = 0,
        pause = 1,
        togglePlayPause = 2,
        nextTrack = 4,
        previousTrack = 5,
        skipForward = 17,
        skipBackward = 18,
        changePlaybackPosition = 24,
    };

    // Two positions closer than this look the same to a viewer.
    static constexpr double roughPositionTolerance = 2.0;

    Origin origin;
    std::optional<std::string> appID;
    std::optional<std::string> appName;
    std::string title;
    std::optional<std::string> artist;
    bool isPlaying = false;
    std::optional<double> duration;
    std::optional<double> elapsed;
    std::optional<Date> stamp;
    double rate = 1.0;
    std::set<int> commands;
    double skipInterval = 15.0;
    std::optional<std::string> artworkKey;

    // The value by which lists track a source.
    std::string id() const;

    std::optional<double> position(Date now) const;
    bool isRoughlyEqual(const NowPlayingSource &other, Date now) const;

    bool hasTrackSkipping() const;
    bool hasIntervalSkipping() const;
    bool canSeek() const;
    bool seeksOnly() const;
    bool canGoBack() const;
    bool canGoForward() const;
    std::string backSymbol() const;
    std::string forwardSymbol() const;
    // Artist and application name, the absent ones left out, joined by " · ".
    std::string subtitle() const;

    friend bool operator==(const NowPlayingSource &, const NowPlayingSource &) = default;
};

// The skip button's symbol: the base with the rounded interval when a numbered symbol exists.
std::string skipSymbolName(const std::string &base, double interval);

} // namespace tarnwick
