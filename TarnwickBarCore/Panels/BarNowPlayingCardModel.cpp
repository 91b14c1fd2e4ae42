/*
 * Copies the current playback source into a track and derives the card's symbols, labels and times
 * from that copy. BarNowPlayingProgress::at() asks the track for its position at a given moment,
 * so the same track can be redrawn with later times without being rebuilt. redrawInterval() gives
 * the pace for that, and the progress texts share nowPlayingTimeText().
 */
#include <TarnwickBarCore/Panels/BarNowPlayingCardModel.h>

#include <TarnwickKit/Documents/SharedTimers.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnwick {

namespace {

constexpr double playingRedraw = 1;
constexpr double pausedRedraw = 3600;
} // namespace

BarNowPlayingTrack BarNowPlayingTrack::from(const NowPlayingSource &source)
{
    return { source, source.backSymbol(), source.forwardSymbol(), source.canGoBack(),
        source.canGoForward() };
}

std::string BarNowPlayingTrack::rowHelp() const
{
    return source.appName ? "Open " + *source.appName : "Open the player";
}

std::optional<std::string> BarNowPlayingTrack::artist() const
{
    // An empty artist counts as none, which keeps accessibilityLabel() from ending in a bare
    // comma.
    if (!source.artist || source.artist->empty())
        return std::nullopt;
    return source.artist;
}

std::string BarNowPlayingTrack::accessibilityLabel() const
{
    const auto by = artist();
    return by ? source.title + ", " + *by : source.title;
}

std::string BarNowPlayingTrack::playPauseSymbol() const
{
    return source.isPlaying ? "pause.fill" : "play.fill";
}

std::string BarNowPlayingTrack::playPauseLabel() const
{
    return source.isPlaying ? "Pause" : "Play";
}

double BarNowPlayingTrack::redrawInterval() const
{
    return source.isPlaying ? playingRedraw : pausedRedraw;
}

std::string nowPlayingTimeText(double seconds)
{
    // A value that is not a finite number, or beyond what a count of seconds holds, reads 0.
    constexpr double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    // The checks come before the cast because converting a double that does not fit the integer
    // type is undefined. Rounding first is harmless, as floor() leaves NaN and infinity as they
    // are. So 62.9 gives 62, while 0.4 and -3 both give 0.
    const double whole = std::floor(seconds);
    const bool usable = std::isfinite(whole) && whole > 0 && whole < largest;
    return SharedTimer::clockText(usable ? static_cast<std::int64_t>(whole) : 0);
}

std::optional<BarNowPlayingProgress> BarNowPlayingProgress::at(
    const BarNowPlayingTrack &track, Date now)
{
    const auto position = track.position(now);
    if (!position)
        return std::nullopt;
    BarNowPlayingProgress progress;
    progress.position = *position;
    progress.duration = track.source.duration.value_or(0);
    // An unknown duration was set to 0 above, so the test avoids dividing by zero and leaves the
    // bar empty. At 63 of 210 seconds the fraction is 0.3.
    progress.fraction = progress.duration > 0 ? progress.position / progress.duration : 0;
    progress.elapsed = nowPlayingTimeText(progress.position);
    // Elapsed and remaining are rounded down separately, so they can add up to a second less than
    // the length: 62.5 of 210 seconds gives 62 and 147. A negative difference reads as 0.
    progress.remaining = "\u2212" + nowPlayingTimeText(progress.duration - progress.position);
    progress.accessibilityLabel
        = progress.elapsed + " of " + nowPlayingTimeText(progress.duration);
    return progress;
}

std::optional<std::string> BarNowPlayingCardModel::detail() const
{
    // None in two cases: no track, or a track whose source has no app name.
    return track ? track->source.appName : std::nullopt;
}

BarNowPlayingCardModel BarNowPlayingCardModel::make(const std::optional<NowPlayingSource> &current)
{
    BarNowPlayingCardModel model;
    if (current)
        model.track = BarNowPlayingTrack::from(*current);
    return model;
}

} // namespace tarnwick
