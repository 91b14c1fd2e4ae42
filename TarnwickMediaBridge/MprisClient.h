#pragma once

#include <TarnwickMediaBridge/BridgeProtocol.h>
#include <TarnwickPlatform/Desktop/MprisProperties.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One MPRIS player as the bridge reads it in one refresh. The bridge cannot link the platform
// layer, so it keeps this small client of its own beside the app's; the reading of the players'
// properties is the header-only one both share.
struct MprisClient
{
    static constexpr const char *namePrefix = mpris::namePrefix;

    std::string busName;
    std::optional<std::string> desktopEntry;
    std::optional<int> processIdentifier;
    std::optional<std::string> identity;
    std::optional<std::string> playbackStatus;
    std::optional<double> rate;
    std::optional<double> position; // seconds
    std::optional<std::string> trackID;
    std::optional<std::string> title;
    std::optional<std::string> artist; // every artist, joined with ", "
    std::optional<std::string> album;
    std::optional<double> length; // seconds
    std::optional<std::string> artURL;
    // Can* flags, present only when the player answered its properties.
    std::optional<std::map<std::string, bool>> abilities;
    double stamp = 0; // when the properties were read, seconds since 1970

    // The desktop entry, else the bus name after the prefix with any ".instance…" removed.
    std::string bundleIdentifier() const;
    std::string key() const;
    bool isPlaying() const { return playbackStatus == "Playing"; }
};

// Fills the player interface's fields (with its metadata) and the root interface's.
void applyPlayerProperties(MprisClient &client, const mpris::Properties &player,
                           const mpris::Properties &metadata);
void applyRootProperties(MprisClient &client, const mpris::Properties &root);

// The players line entry: Rate, Position and status read together make elapsed, rate and stamp;
// each command is offered while the MPRIS ability that allows it holds, all under CanControl.
BridgeProtocol::Player bridgePlayer(const MprisClient &client);
// The command numbers the abilities allow.
std::vector<int> offeredCommands(const std::map<std::string, bool> &abilities);

// The client the system regards as now playing: the one whose status most recently became
// Playing; with none playing, the one that played most recently.
class CurrentClient
{
public:
    // One refresh's clients by key with whether each plays, in any order; gives the current key.
    std::optional<std::string> update(const std::map<std::string, bool> &playing);

private:
    std::uint64_t m_round = 0;
    std::map<std::string, std::uint64_t> m_becamePlaying;
    std::map<std::string, std::uint64_t> m_lastPlaying;
    std::map<std::string, bool> m_wasPlaying;
};

} // namespace tarnwick
