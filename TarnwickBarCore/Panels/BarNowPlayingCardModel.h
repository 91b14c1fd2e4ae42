#pragma once

#include <TarnwickKit/NowPlaying/NowPlayingSource.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// What the card shows of the monitor's current source, copied when the panel is built.
struct BarNowPlayingTrack
{
    NowPlayingSource source;
    std::string backSymbol;
    std::string forwardSymbol;
    bool canGoBack = true;
    bool canGoForward = true;

    static BarNowPlayingTrack from(const NowPlayingSource &source);

    // Where playback stands at `now`; none when the length or the elapsed time is unknown.
    std::optional<double> position(Date now) const { return source.position(now); }
    // "Open Music", or "Open the player" without an app name.
    std::string rowHelp() const;
    // The title, and the artist when there is one.
    std::string accessibilityLabel() const;
    std::optional<std::string> artist() const;
    std::string playPauseSymbol() const;
    // "Pause" while playing, "Play" while paused.
    std::string playPauseLabel() const;
    // How often the progress is redrawn: every second while playing, hourly while paused.
    double redrawInterval() const;
};

// The progress block's texts at one moment.
struct BarNowPlayingProgress
{
    double position = 0;
    double duration = 0;
    // The filled part of the bar, 0 to 1.
    double fraction = 0;
    std::string elapsed;
    // "−" and the time left.
    std::string remaining;
    // "1:02 of 3:30".
    std::string accessibilityLabel;

    // None when the block is left out.
    static std::optional<BarNowPlayingProgress> at(const BarNowPlayingTrack &track, Date now);
};

// What the panel shows: the title with the app's name, then the track, or the empty state.
struct BarNowPlayingCardModel
{
    static constexpr std::string_view title = "Now Playing";
    static constexpr std::string_view emptyTitle = "Nothing is playing";
    static constexpr std::string_view emptyDetail
        = "Play some music, a podcast or a video, and it shows here.";

    std::optional<BarNowPlayingTrack> track;

    std::optional<std::string> detail() const;

    static BarNowPlayingCardModel make(const std::optional<NowPlayingSource> &current);
};

// "3:07", "1:02:05": whole seconds, rounded down, never negative.
std::string nowPlayingTimeText(double seconds);

} // namespace tarnwick
