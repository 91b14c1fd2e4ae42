/*
 * Answers questions about one media source from its stored fields: its identity, its position at a
 * given moment, and which skip buttons it offers with which symbols. Nothing here changes a
 * source. The position is extrapolated from the last report, so the caller passes in the current
 * time. The button answers build on three checks of the command set: track skipping, interval
 * skipping and seeking.
 */
#include <TarnwickKit/NowPlaying/NowPlayingSource.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::array<long long, 8> numberedSkipSymbols { 5, 10, 15, 30, 45, 60, 75, 90 };

bool containsAny(const std::set<int> &commands, int first, int second)
{
    return commands.contains(first) || commands.contains(second);
}

// Track commands win over intervals. A source that can only seek still gets the interval symbol.
std::string skipButtonSymbol(const NowPlayingSource &source, const char *trackSymbol,
                             const char *intervalBase)
{
    if (source.hasTrackSkipping())
        return trackSymbol;
    if (!source.hasIntervalSkipping() && !source.canSeek())
        return trackSymbol;
    return skipSymbolName(intervalBase, source.skipInterval);
}

} // namespace

// Only a player's payload is used as its id. Other origins fall back to the application and at
// last to the title, in which case the id changes with the track.
std::string NowPlayingSource::id() const
{
    if (origin.kind == Origin::Kind::player)
        return origin.payload;
    if (appID)
        return *appID;
    if (appName)
        return *appName;
    return title;
}

std::optional<double> NowPlayingSource::position(Date now) const
{
    if (!duration || !(*duration > 0) || !elapsed)
        return std::nullopt;
    double value = *elapsed;
    if (isPlaying) {
        const Date anchor = stamp.value_or(now);
        // With 30 s elapsed, rate 1 and a stamp 5 s old this gives 35. A missing stamp adds
        // nothing, and a negative rate counts as zero.
        value += std::max(rate, 0.0) * now.secondsSince(anchor);
    }
    // The negated test also turns NaN into 0.
    if (!(value > 0))
        value = 0;
    return std::min(value, *duration);
}

bool NowPlayingSource::isRoughlyEqual(const NowPlayingSource &other, Date now) const
{
    const bool fieldsEqual = origin == other.origin && appID == other.appID && title == other.title
        && artist == other.artist && isPlaying == other.isPlaying && duration == other.duration
        && rate == other.rate && commands == other.commands && skipInterval == other.skipInterval
        && artworkKey == other.artworkKey;
    if (!fieldsEqual)
        return false;
    // The fields elapsed and stamp are compared through the position, so 30 s reported 10 s ago
    // equals 40 s reported now while playing at rate 1.
    const auto mine = position(now);
    const auto theirs = other.position(now);
    if (!mine || !theirs)
        return !mine && !theirs;
    return std::abs(*mine - *theirs) < roughPositionTolerance;
}

bool NowPlayingSource::hasTrackSkipping() const
{
    return containsAny(commands, nextTrack, previousTrack);
}

bool NowPlayingSource::hasIntervalSkipping() const
{
    return containsAny(commands, skipForward, skipBackward);
}

bool NowPlayingSource::canSeek() const
{
    return commands.contains(changePlaybackPosition) && duration && *duration > 0;
}

bool NowPlayingSource::seeksOnly() const
{
    return !hasTrackSkipping() && !hasIntervalSkipping() && canSeek();
}

bool NowPlayingSource::canGoBack() const
{
    // An empty command set counts as unknown, not as forbidden, so both directions stay available.
    return commands.empty() || seeksOnly() || containsAny(commands, previousTrack, skipBackward);
}

bool NowPlayingSource::canGoForward() const
{
    return commands.empty() || seeksOnly() || containsAny(commands, nextTrack, skipForward);
}

std::string NowPlayingSource::backSymbol() const
{
    return skipButtonSymbol(*this, "backward.fill", "gobackward");
}

std::string NowPlayingSource::forwardSymbol() const
{
    return skipButtonSymbol(*this, "forward.fill", "goforward");
}

std::string NowPlayingSource::subtitle() const
{
    std::string result;
    for (const auto *part : { &artist, &appName }) {
        if (!*part)
            continue;
        if (!result.empty())
            result += " \u00B7 ";
        result += **part;
    }
    return result;
}

std::string skipSymbolName(const std::string &base, double interval)
{
    // Intervals outside the numbered range (not finite, or huge) get the plain base.
    if (!std::isfinite(interval) || std::abs(interval) > 1e6)
        return base;
    // 14.6 rounds to 15 and gives "gobackward.15", while 20 is not in the table and gives the
    // base.
    const auto rounded = std::llround(interval);
    if (std::ranges::find(numberedSkipSymbols, rounded) == numberedSkipSymbols.end())
        return base;
    return base + "." + std::to_string(rounded);
}

} // namespace tarnwick
