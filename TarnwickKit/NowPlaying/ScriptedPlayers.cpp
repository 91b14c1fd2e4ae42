/*
 * Turns a music player's state into a now-playing source by way of one text format: title, artist,
 * state, position and duration, joined by "||". The AppleScript body returns that text from the
 * player itself, while the MPRIS backend reads the player over the session bus and writes the same
 * text. Both forms can therefore go through the one parser, which refuses an answer of any other
 * shape. A change to the order or number of parts must be made in the script, the backend's reply
 * and the parser together.
 */
#include <TarnwickKit/NowPlaying/ScriptedPlayers.h>

#include <TarnwickPlatform/Desktop/MprisPlayers.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace tarnwick {

namespace {

// The script body spells out this separator itself, so the two must stay equal.
constexpr std::string_view answerSeparator = "||";
constexpr std::size_t answerParts = 5;
constexpr double scriptedSkipInterval = 15.0;
constexpr const char *spotifyBusName = "org.mpris.MediaPlayer2.spotify";

std::vector<std::string> splitAnswer(std::string_view answer)
{
    // Empty parts are kept, so a missing artist does not shift the rest: "Song||||paused" gives
    // "Song", "" and "paused".
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = answer.find(answerSeparator, start);
        parts.emplace_back(answer.substr(start, end == std::string_view::npos ? answer.size() - start : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + answerSeparator.size();
    }
}

bool isDecimal(std::string_view text)
{
    if (text.starts_with('-') || text.starts_with('+'))
        text.remove_prefix(1);
    const auto point = text.find('.');
    const auto whole = text.substr(0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
    };
    // One side of the point may be empty but not both: "5." and ".5" pass, "." and a lone sign do
    // not. A second point lands in the fraction and fails the digit test.
    return (!whole.empty() || !fraction.empty()) && digits(whole) && digits(fraction);
}

// The number as the player's script would print it.
std::string numberText(const std::optional<double> &value)
{
    // An unknown number becomes an empty part, which `scriptedNumber` reads back as nothing.
    if (!value)
        return {};
    char buffer[32];
    // Fixed notation keeps out exponents, which `isDecimal` would refuse on the way back.
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), *value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string lowercased(std::string text)
{
    // The parameter is unsigned because `std::tolower` is undefined for negative values, which
    // bytes above 127 can be as plain `char`.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string scriptedPlayerScript(const std::string &bundleIdentifier)
{
    // Any identifier but the first player's gets the second player's expression.
    const char *duration = bundleIdentifier == scriptedPlayers[0].bundleIdentifier
        ? scriptedPlayers[0].durationExpression
        : scriptedPlayers[1].durationExpression;
    const std::string join = " & \"||\" & ";
    // A stopped player reaches no `return`, so the answer is empty and `scriptedSource` gives no
    // source.
    return "if player state is not stopped then\n    return (name of current track)" + join
        + "(artist of current track)" + join + "(player state as text)" + join
        + "(player position as text)" + join + "(" + duration + " as text)\nend if";
}

std::optional<double> scriptedNumber(std::string_view text)
{
    std::string decimal(text);
    // "12,5" is read as 12.5, but a grouped "1,234.5" turns into "1.234.5" and is refused.
    std::ranges::replace(decimal, ',', '.');
    // Digits with an optional fraction only: no blanks, exponents, "inf" or "nan".
    if (!isDecimal(decimal))
        return std::nullopt;
    // `std::from_chars` takes a leading minus but not a plus, which `isDecimal` lets through, so
    // the plus is skipped here.
    const char *begin = decimal.data() + (decimal.starts_with('+') ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, decimal.data() + decimal.size(), value);
    if (error != std::errc() || end != decimal.data() + decimal.size())
        return std::nullopt;
    return value;
}

std::optional<NowPlayingSource> scriptedSource(const std::string &bundleIdentifier,
                                               const std::optional<std::string> &answer,
                                               const std::optional<std::string> &appName, Date now)
{
    if (!answer || answer->empty())
        return std::nullopt;
    const auto parts = splitAnswer(*answer);
    // A title or artist that itself holds "||" makes more than five parts, and the whole answer is
    // dropped rather than read with shifted fields.
    if (parts.size() != answerParts || parts[0].empty())
        return std::nullopt;
    NowPlayingSource source;
    source.origin = NowPlayingSource::Origin::script(bundleIdentifier);
    source.appID = bundleIdentifier;
    if (appName) {
        std::string name = *appName;
        // Each ".app" goes, not just a trailing one. The search restarts from the front because an
        // erasure can form a new match: "X.a.apppp" becomes "X.app", then "X".
        for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app"))
            name.erase(at, 4);
        source.appName = name;
    }
    source.title = parts[0];
    if (!parts[1].empty())
        source.artist = parts[1];
    // The comparison is exact, so any state but lower-case "playing" counts as not playing.
    source.isPlaying = parts[2] == "playing";
    source.elapsed = scriptedNumber(parts[3]);
    source.duration = scriptedNumber(parts[4]);
    source.stamp = now;
    // The rate is 1.0 for a paused player too; `isPlaying` tells the two apart.
    source.rate = 1.0;
    source.commands = { NowPlayingSource::togglePlayPause, NowPlayingSource::nextTrack,
                        NowPlayingSource::previousTrack, NowPlayingSource::changePlaybackPosition };
    source.skipInterval = scriptedSkipInterval;
    return source;
}

std::optional<std::string> MprisScriptedPlayers::busName(std::string_view bundleIdentifier)
{
    if (bundleIdentifier == scriptedPlayers[0].bundleIdentifier)
        return spotifyBusName;
    return std::nullopt;
}

std::shared_ptr<MprisScriptedPlayers> MprisScriptedPlayers::openSession()
{
    auto players = MprisPlayers::openSession();
    return players ? std::make_shared<MprisScriptedPlayers>(std::move(players)) : nullptr;
}

MprisScriptedPlayers::MprisScriptedPlayers(std::shared_ptr<MprisPlayers> players)
    : m_players(std::move(players))
{
}

std::set<std::string> MprisScriptedPlayers::runningBundleIdentifiers()
{
    const auto names = m_players->playerNames();
    std::set<std::string> running;
    for (const auto &player : scriptedPlayers) {
        // A player without a bus name is passed over here, so it is not reported as running.
        const auto name = busName(player.bundleIdentifier);
        if (name && std::ranges::find(names, *name) != names.end())
            running.insert(player.bundleIdentifier);
    }
    return running;
}

std::optional<bool> MprisScriptedPlayers::permission(const std::string &)
{
    return true;
}

ScriptedPlayerBackend::Reply MprisScriptedPlayers::read(const std::string &bundleIdentifier)
{
    const auto name = busName(bundleIdentifier);
    const auto player = name ? m_players->read(*name) : std::nullopt;
    if (!player)
        return {};
    // A stopped player gives an empty answer, as its script would, but keeps its name; a player
    // that could not be read gives neither.
    if (player->playbackStatus == "Stopped")
        return { std::string(), player->identity };
    const std::string separator(answerSeparator);
    // Title "Song", no artist, status "Paused", position 12.5 and length 200 give
    // "Song||||paused||12.5||200". The status is lowered because the parser looks for "playing".
    return { player->title.value_or("") + separator + player->artist.value_or("") + separator
                 + lowercased(player->playbackStatus) + separator + numberText(player->position)
                 + separator + numberText(player->length),
             player->identity };
}

} // namespace tarnwick
