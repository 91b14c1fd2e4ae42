#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What passes between the app and its now-playing bridge child: JSON lines out, command lines
// in, and the exit statuses the app tells apart.
namespace BridgeProtocol {

enum ExitStatus : int {
    // Input ended, or output could not be written.
    finished = 0,
    // No session bus to read the players from.
    frameworkMissing = 3,
    symbolsMissing = 4,
    // The loader could not load the library or find its entry point.
    notLoadable = 9,
};

// Command numbers, as both sides and the "commands" arrays use them.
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

// Input is taken in pieces of at most this many bytes, each ending at a line feed or here.
inline constexpr std::size_t commandPieceLimit = 511;
// An unchanged players line is written again once the last one is older than this.
inline constexpr double restatementInterval = 10.0;
inline constexpr double playingPollInterval = 2.0;
inline constexpr double idlePollInterval = 5.0;
inline constexpr const char *absentPart = "(null)";

// "bundle:pid", with "?" for a missing or empty bundle identifier and 0 for a missing pid.
std::string playerKey(const std::optional<std::string> &bundleIdentifier,
                      std::optional<int> processIdentifier);

// "player|title|identity"; the identity falls back to the album; absent parts read "(null)".
std::string artworkKey(const std::string &playerKey, const std::optional<std::string> &title,
                       const std::optional<std::string> &identity,
                       const std::optional<std::string> &album);

// One client as the players line lists it; absent fields are left out of the line.
struct Player
{
    std::string key;
    std::optional<std::string> bundle;
    std::optional<std::string> parent;
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<double> duration;
    std::optional<double> elapsed;
    std::optional<double> rate;
    std::optional<double> stamp; // seconds since 1970
    std::optional<std::string> artworkKey;
    std::optional<bool> playing;
    std::optional<std::vector<int>> commands;
    std::optional<double> skip;

    friend bool operator==(const Player &, const Player &) = default;
};

// The players line without its line feed: only players with a non-empty title, by key.
// The same content always gives the same text, since repetition is judged on the text.
std::string playersLine(std::vector<Player> players, const std::optional<std::string> &current);
std::string artworkLine(const std::string &artworkKey, const std::string &base64);

struct CommandLine
{
    enum class Verb { cmd, seek };

    Verb verb = Verb::cmd;
    std::string key;
    int number = 0; // cmd
    double seconds = 0; // seek

    friend bool operator==(const CommandLine &, const CommandLine &) = default;
};

// One input piece as a command: valid UTF-8, trimmed, exactly three words split at single
// blanks, a known verb and a readable value. Anything else is nothing.
std::optional<CommandLine> parseCommandLine(std::string_view piece);

// Leading white space, an optional sign and digits (more may follow); nothing when no digits
// come or the number does not fit.
std::optional<int> readInteger(std::string_view text);
// The same for a decimal number with a point, whatever the locale; nothing unless finite.
std::optional<double> readDecimal(std::string_view text);

// Cuts the input stream into command pieces.
class CommandPieces
{
public:
    std::vector<std::string> append(std::string_view bytes);
    // At the end of input: the unfinished last piece, if any.
    std::optional<std::string> finish();

private:
    std::string m_pending;
};

// Decides whether a players line is written: always when forced or when the last one written is
// older than the restatement interval, else only when its text changed.
class PlayersLineGate
{
public:
    // Records the line as written when the answer is true.
    bool admit(const std::string &line, bool forced, double now);

private:
    std::optional<std::string> m_lastLine;
    std::optional<double> m_lastTime;
};

// The re-poll interval after a refresh.
double pollInterval(const std::vector<Player> &players);

} // namespace BridgeProtocol

} // namespace tarnwick
