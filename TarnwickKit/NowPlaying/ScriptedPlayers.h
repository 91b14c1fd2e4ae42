#pragma once

#include <TarnwickKit/NowPlaying/NowPlayingSource.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

class MprisPlayers;

// A music application the monitor asks directly while no bridge runs.
struct ScriptedPlayer
{
    const char *bundleIdentifier;
    const char *durationExpression;
};

// The scripted players, in the order they are asked.
inline constexpr std::array<ScriptedPlayer, 2> scriptedPlayers { {
    { "com.spotify.client", "((duration of current track) / 1000)" },
    { "com.apple.Music", "(duration of current track)" },
} };

// Seconds the framed player script may take.
inline constexpr int scriptedPlayerTimeLimit = 2;

// The AppleScript body that reads a player: five parts joined by "||", or nothing when stopped.
std::string scriptedPlayerScript(const std::string &bundleIdentifier);

// A number part of an answer: decimal commas allowed, nothing else around the number.
std::optional<double> scriptedNumber(std::string_view text);

// The source a player's five-part answer describes; nothing for no answer, an empty one, one
// that is not five parts or one without a title.
std::optional<NowPlayingSource> scriptedSource(const std::string &bundleIdentifier,
                                               const std::optional<std::string> &answer,
                                               const std::optional<std::string> &appName, Date now);

// What a poll asks of the machine. Its calls block while it answers: never on the main thread.
class ScriptedPlayerBackend
{
public:
    struct Reply
    {
        std::optional<std::string> answer; // the script's answer, as the player gave it
        std::optional<std::string> appName; // the application's display name, when found
    };

    virtual ~ScriptedPlayerBackend() = default;
    virtual std::set<std::string> runningBundleIdentifiers() = 0;
    virtual std::optional<bool> permission(const std::string &bundleIdentifier) = 0;
    virtual Reply read(const std::string &bundleIdentifier) = 0;
};

// Linux: each scripted player is the MPRIS player of one bus name, read into the answer its
// script would give. A player without a bus name is never found; permission counts as granted.
class MprisScriptedPlayers final : public ScriptedPlayerBackend
{
public:
    // The bus name of a scripted player; nothing for one that has no Linux twin.
    static std::optional<std::string> busName(std::string_view bundleIdentifier);

    // Nothing when there is no session bus.
    static std::shared_ptr<MprisScriptedPlayers> openSession();
    explicit MprisScriptedPlayers(std::shared_ptr<MprisPlayers> players);

    std::set<std::string> runningBundleIdentifiers() override;
    std::optional<bool> permission(const std::string &bundleIdentifier) override;
    Reply read(const std::string &bundleIdentifier) override;

private:
    std::shared_ptr<MprisPlayers> m_players;
};

} // namespace tarnwick
