/*
 * Turns the property maps of MPRIS players into client records, those into players line entries,
 * and decides which client is current. The player and root replies fill separate fields in either
 * order; keys and entries should be made only when both are in, since they draw on both. Missing
 * values stay absent all the way through instead of becoming defaults. Only CurrentClient
 * remembers anything from one refresh to the next.
 */
#include <TarnwickMediaBridge/MprisClient.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr const char *canControl = "CanControl";

// Each command with the ability that allows it; toggling needs both play and pause.
struct Offer
{
    int command;
    std::vector<const char *> abilities;
};

// The table's order is the order of the numbers in the line, so equal abilities always give equal
// text.
const std::vector<Offer> &offers()
{
    static const std::vector<Offer> table = {
        { BridgeProtocol::play, { "CanPlay" } },
        { BridgeProtocol::pause, { "CanPause" } },
        { BridgeProtocol::togglePlayPause, { "CanPlay", "CanPause" } },
        { BridgeProtocol::nextTrack, { "CanGoNext" } },
        { BridgeProtocol::previousTrack, { "CanGoPrevious" } },
        { BridgeProtocol::skipForward, { "CanSeek" } },
        { BridgeProtocol::skipBackward, { "CanSeek" } },
        { BridgeProtocol::changePlaybackPosition, { "CanSeek" } },
    };
    return table;
}

// A missing key, a value that is not text and an empty text all count as absent.
std::optional<std::string> textOf(const mpris::Properties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return std::nullopt;
    const auto *text = std::get_if<std::string>(&found->second);
    return text && !text->empty() ? std::optional(*text) : std::nullopt;
}

std::optional<std::string> joinedArtists(const mpris::Properties &metadata)
{
    const auto found = metadata.find("xesam:artist");
    if (found == metadata.end())
        return std::nullopt;
    // Some players send a plain string where MPRIS asks for a list, so both are read. Empty names
    // are skipped: "A", "" and "B" give "A, B".
    if (const auto *single = std::get_if<std::string>(&found->second))
        return single->empty() ? std::nullopt : std::optional(*single);
    const auto *list = std::get_if<std::vector<std::string>>(&found->second);
    if (!list)
        return std::nullopt;
    std::string joined;
    for (const auto &artist : *list) {
        if (!artist.empty())
            joined += (joined.empty() ? "" : ", ") + artist;
    }
    return joined.empty() ? std::nullopt : std::optional(joined);
}

std::map<std::string, bool> abilitiesOf(const mpris::Properties &player)
{
    std::map<std::string, bool> abilities;
    for (const auto &[name, value] : player) {
        if (const auto *flag = std::get_if<bool>(&value); flag && name.starts_with("Can"))
            abilities[name] = *flag;
    }
    return abilities;
}

} // namespace

std::string MprisClient::bundleIdentifier() const
{
    return mpris::bundleIdentifier(busName, desktopEntry);
}

// Depends on the root and process replies: without a process number "player:4321" becomes
// "player:0", which counts as another client.
std::string MprisClient::key() const
{
    return BridgeProtocol::playerKey(bundleIdentifier(), processIdentifier);
}

void applyPlayerProperties(MprisClient &client, const mpris::Properties &player, const mpris::Properties &metadata)
{
    client.playbackStatus = textOf(player, "PlaybackStatus");
    client.rate = mpris::numberOf(player, "Rate");
    client.position = mpris::seconds(mpris::numberOf(player, "Position"));
    // Set even when no flag was found: an empty map means the player answered, an absent one that
    // it did not.
    client.abilities = abilitiesOf(player);
    client.trackID = textOf(metadata, "mpris:trackid");
    client.title = textOf(metadata, "xesam:title");
    client.artist = joinedArtists(metadata);
    client.album = textOf(metadata, "xesam:album");
    client.length = mpris::seconds(mpris::numberOf(metadata, "mpris:length"));
    client.artURL = textOf(metadata, "mpris:artUrl");
}

void applyRootProperties(MprisClient &client, const mpris::Properties &root)
{
    client.identity = textOf(root, "Identity");
    client.desktopEntry = textOf(root, "DesktopEntry");
}

// A missing flag counts as false, and without CanControl nothing is offered. With CanControl,
// CanPlay and CanSeek the answer is 0, 17, 18, 24; toggling is left out for want of CanPause.
std::vector<int> offeredCommands(const std::map<std::string, bool> &abilities)
{
    const auto holds = [&abilities](const char *name) {
        const auto found = abilities.find(name);
        return found != abilities.end() && found->second;
    };
    std::vector<int> commands;
    if (!holds(canControl))
        return commands;
    for (const auto &offer : offers()) {
        if (std::ranges::all_of(offer.abilities, holds))
            commands.push_back(offer.command);
    }
    return commands;
}

BridgeProtocol::Player bridgePlayer(const MprisClient &client)
{
    BridgeProtocol::Player player;
    player.key = client.key();
    player.bundle = client.bundleIdentifier();
    player.app = client.identity;
    player.title = client.title;
    player.artist = client.artist;
    player.album = client.album;
    player.duration = client.length;
    player.elapsed = client.position;
    player.rate = client.rate;
    // isPlaying is also false for an unknown status, so the field is set only when a status was
    // read.
    if (client.playbackStatus)
        player.playing = client.isPlaying();
    // The stamp says when the position was true and means nothing without one.
    if (client.position)
        player.stamp = client.stamp;
    if (client.abilities)
        player.commands = offeredCommands(*client.abilities);
    // The picture's URL serves as identity, so a new URL under the same title gives a new key and
    // a new fetch.
    if (client.artURL)
        player.artworkKey = BridgeProtocol::artworkKey(player.key, client.title, client.artURL, client.album);
    return player;
}

// Rounds count from 1, so 0 stands for none yet. If A plays in round 1 and B joins in round 2, B
// is current; when B stops, A is again. Ties go to the first key in map order, as the comparisons
// are strict. Only keys passed in this round can be chosen.
std::optional<std::string> CurrentClient::update(const std::map<std::string, bool> &playing)
{
    ++m_round;
    std::optional<std::string> newest;
    std::uint64_t newestRound = 0;
    std::optional<std::string> latest;
    std::uint64_t latestRound = 0;
    for (const auto &[key, isPlaying] : playing) {
        if (isPlaying) {
            // A key not seen before reads as false here, so a client first met while playing
            // counts as just started.
            if (!m_wasPlaying[key])
                m_becamePlaying[key] = m_round;
            m_lastPlaying[key] = m_round;
            if (m_becamePlaying[key] > newestRound) {
                newest = key;
                newestRound = m_becamePlaying[key];
            }
        }
        m_wasPlaying[key] = isPlaying;
        if (const auto last = m_lastPlaying.find(key); last != m_lastPlaying.end() && last->second > latestRound) {
            latest = key;
            latestRound = last->second;
        }
    }
    // The last one that played matters only when no client is playing now.
    return newest ? newest : latest;
}

} // namespace tarnwick
