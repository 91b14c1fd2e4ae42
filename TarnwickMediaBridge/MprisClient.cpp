#include <TarnwickMediaBridge/MprisClient.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <systemd/sd-bus.h>

namespace tarnwick {

namespace {

constexpr double microsecondsPerSecond = 1e6;
constexpr const char *canControl = "CanControl";

// Each command with the ability that allows it; toggling needs both play and pause.
struct Offer
{
    int command;
    std::vector<const char *> abilities;
};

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

std::optional<std::string> readString(sd_bus_message *message, char type)
{
    const char *text = nullptr;
    if (sd_bus_message_read_basic(message, type, &text) < 0 || !text)
        return std::nullopt;
    return std::string(text);
}

template<typename Number>
MprisValue readNumber(sd_bus_message *message, char type)
{
    Number number {};
    if (sd_bus_message_read_basic(message, type, &number) < 0)
        return {};
    if constexpr (std::is_same_v<Number, double>)
        return number;
    else
        return static_cast<std::int64_t>(number);
}

MprisValue readStrings(sd_bus_message *message)
{
    std::vector<std::string> strings;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") < 0)
        return {};
    while (auto text = readString(message, 's'))
        strings.push_back(*text);
    sd_bus_message_exit_container(message);
    return strings;
}

MprisValue readVariantContent(sd_bus_message *message, const std::string &signature)
{
    if (signature == "b") {
        int flag = 0;
        return sd_bus_message_read_basic(message, 'b', &flag) >= 0 ? MprisValue(flag != 0) : MprisValue();
    }
    if (signature == "s" || signature == "o") {
        auto text = readString(message, signature[0]);
        return text ? MprisValue(*text) : MprisValue();
    }
    if (signature == "x")
        return readNumber<std::int64_t>(message, 'x');
    if (signature == "t")
        return readNumber<std::uint64_t>(message, 't');
    if (signature == "i")
        return readNumber<std::int32_t>(message, 'i');
    if (signature == "u")
        return readNumber<std::uint32_t>(message, 'u');
    if (signature == "d")
        return readNumber<double>(message, 'd');
    if (signature == "as")
        return readStrings(message);
    sd_bus_message_skip(message, signature.c_str());
    return {};
}

std::optional<std::string> textOf(const MprisProperties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return std::nullopt;
    const auto *text = std::get_if<std::string>(&found->second);
    return text && !text->empty() ? std::optional(*text) : std::nullopt;
}

std::optional<double> numberOf(const MprisProperties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return std::nullopt;
    if (const auto *integer = std::get_if<std::int64_t>(&found->second))
        return static_cast<double>(*integer);
    if (const auto *real = std::get_if<double>(&found->second); real && std::isfinite(*real))
        return *real;
    return std::nullopt;
}

std::optional<double> seconds(std::optional<double> microseconds)
{
    return microseconds ? std::optional(*microseconds / microsecondsPerSecond) : std::nullopt;
}

std::optional<std::string> joinedArtists(const MprisProperties &metadata)
{
    const auto found = metadata.find("xesam:artist");
    if (found == metadata.end())
        return std::nullopt;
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

std::map<std::string, bool> abilitiesOf(const MprisProperties &player)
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
    if (desktopEntry && !desktopEntry->empty())
        return *desktopEntry;
    std::string_view rest = busName;
    if (rest.starts_with(namePrefix))
        rest.remove_prefix(std::string_view(namePrefix).size());
    if (const auto instance = rest.find(".instance"); instance != std::string_view::npos)
        rest = rest.substr(0, instance);
    return std::string(rest);
}

std::string MprisClient::key() const
{
    return BridgeProtocol::playerKey(bundleIdentifier(), processIdentifier);
}

bool readMprisProperties(sd_bus_message *message, MprisProperties &properties, MprisProperties *metadata)
{
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return false;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const auto key = readString(message, 's');
        const char *contents = nullptr;
        if (!key || sd_bus_message_peek_type(message, nullptr, &contents) < 0 || !contents
            || sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0)
            return false;
        const std::string signature = contents;
        if (metadata && *key == "Metadata" && signature == "a{sv}")
            readMprisProperties(message, *metadata);
        else
            properties[*key] = readVariantContent(message, signature);
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return true;
}

void applyPlayerProperties(MprisClient &client, const MprisProperties &player, const MprisProperties &metadata)
{
    client.playbackStatus = textOf(player, "PlaybackStatus");
    client.rate = numberOf(player, "Rate");
    client.position = seconds(numberOf(player, "Position"));
    client.abilities = abilitiesOf(player);
    client.trackID = textOf(metadata, "mpris:trackid");
    client.title = textOf(metadata, "xesam:title");
    client.artist = joinedArtists(metadata);
    client.album = textOf(metadata, "xesam:album");
    client.length = seconds(numberOf(metadata, "mpris:length"));
    client.artURL = textOf(metadata, "mpris:artUrl");
}

void applyRootProperties(MprisClient &client, const MprisProperties &root)
{
    client.identity = textOf(root, "Identity");
    client.desktopEntry = textOf(root, "DesktopEntry");
}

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
    if (client.playbackStatus)
        player.playing = client.isPlaying();
    if (client.position)
        player.stamp = client.stamp;
    if (client.abilities)
        player.commands = offeredCommands(*client.abilities);
    if (client.artURL)
        player.artworkKey = BridgeProtocol::artworkKey(player.key, client.title, client.artURL, client.album);
    return player;
}

std::optional<std::string> CurrentClient::update(const std::map<std::string, bool> &playing)
{
    ++m_round;
    std::optional<std::string> newest;
    std::uint64_t newestRound = 0;
    std::optional<std::string> latest;
    std::uint64_t latestRound = 0;
    for (const auto &[key, isPlaying] : playing) {
        if (isPlaying) {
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
    return newest ? newest : latest;
}

} // namespace tarnwick
