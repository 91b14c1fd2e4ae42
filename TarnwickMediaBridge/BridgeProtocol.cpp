/*
 * Writes the bridge's JSON lines about players and artwork, and reads the command lines sent back
 * to it. Incoming bytes are gathered into pieces, and each piece can then be parsed into a key
 * with either a command number or a seek time. Outgoing player lists are put in a fixed order, so
 * that the gate can drop a repeated line by comparing text. Only the piece collector and the gate
 * keep state between calls; the rest works from its arguments alone.
 */
#include <TarnwickMediaBridge/BridgeProtocol.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <utility>
#include <cmath>

namespace tarnwick::BridgeProtocol {

namespace {

constexpr std::string_view whiteSpace = " \t\n\r\v\f";

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte opens, 0 for a byte that cannot open one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = sequenceLength(lead);
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            if (!isContinuation(static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)])))
                return false;
        }
        const auto second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        // These leads restrict the second byte further: below A0 after E0 or below 90 after F0 the
        // form is too long, above 9F after ED it is a surrogate (ED A0 80 would be U+D800), and
        // above 8F after F4 it passes U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)
            || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

// Adjacent blanks yield empty words, which parseCommandLine counts on to refuse doubled blanks.
// Empty text gives one empty word. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitAtBlanks(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const auto blank = text.find(' ', start);
        words.push_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos)
            return words;
        start = blank + 1;
    }
}

std::string_view withoutLeadingWhiteSpace(std::string_view text)
{
    const auto first = text.find_first_not_of(whiteSpace);
    return first == std::string_view::npos ? std::string_view {} : text.substr(first);
}

bool startsWithSign(std::string_view text)
{
    return !text.empty() && (text.front() == '+' || text.front() == '-');
}

// Takes one leading sign off `text`; whether it was a minus.
bool takeSign(std::string_view &text)
{
    if (!startsWithSign(text))
        return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

template<typename Value>
void setIfPresent(nlohmann::json &object, const char *key, const std::optional<Value> &value)
{
    if (value)
        object[key] = *value;
}

void setTextIfPresent(nlohmann::json &object, const char *key, const std::optional<std::string> &value)
{
    if (value && !value->empty())
        object[key] = *value;
}

// JSON has no form for infinity or NaN, so such a number is left out like an absent one.
void setNumberIfPresent(nlohmann::json &object, const char *key, const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        object[key] = *value;
}

// Only the key is certain to be there; other fields are left out when they have nothing to say, so
// a reader must take a missing name as unknown.
nlohmann::json playerObject(const Player &player)
{
    nlohmann::json object = nlohmann::json::object();
    object["key"] = player.key;
    setTextIfPresent(object, "bundle", player.bundle);
    setTextIfPresent(object, "parent", player.parent);
    setTextIfPresent(object, "app", player.app);
    setTextIfPresent(object, "title", player.title);
    setTextIfPresent(object, "artist", player.artist);
    setTextIfPresent(object, "album", player.album);
    setNumberIfPresent(object, "duration", player.duration);
    setNumberIfPresent(object, "elapsed", player.elapsed);
    setNumberIfPresent(object, "rate", player.rate);
    setNumberIfPresent(object, "stamp", player.stamp);
    setTextIfPresent(object, "artworkKey", player.artworkKey);
    setIfPresent(object, "playing", player.playing);
    setIfPresent(object, "commands", player.commands);
    setNumberIfPresent(object, "skip", player.skip);
    return object;
}

// Compact; text that is not UTF-8 is repaired rather than refused, so a line is always made.
std::string compact(const nlohmann::json &object)
{
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

// With neither part known the key is "?:0".
std::string playerKey(const std::optional<std::string> &bundleIdentifier,
                      std::optional<int> processIdentifier)
{
    const std::string bundle = bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : "?";
    return bundle + ":" + std::to_string(processIdentifier.value_or(0));
}

std::string artworkKey(const std::string &playerKey, const std::optional<std::string> &title,
                       const std::optional<std::string> &identity,
                       const std::optional<std::string> &album)
{
    // The album stands in only when there is no identity at all; an empty identity is still used.
    const auto &last = identity ? identity : album;
    return playerKey + "|" + title.value_or(absentPart) + "|" + last.value_or(absentPart);
}

std::string playersLine(std::vector<Player> players, const std::optional<std::string> &current)
{
    // Players without a title are not listed, yet `current` is written as given, even if it names
    // one of them.
    std::erase_if(players, [](const Player &player) { return !player.title || player.title->empty(); });
    // Sorting makes the text independent of the order players arrive in; otherwise PlayersLineGate
    // would see a mere reordering as a change.
    std::ranges::sort(players, {}, &Player::key);
    nlohmann::json list = nlohmann::json::array();
    for (const auto &player : players)
        list.push_back(playerObject(player));
    nlohmann::json line = { { "players", std::move(list) } };
    if (current)
        line["current"] = *current;
    return compact(line);
}

std::string artworkLine(const std::string &artworkKey, const std::string &base64)
{
    return compact({ { "artworkKey", artworkKey }, { "artwork", base64 } });
}

// Reads the leading number and ignores what follows it, so "12.7" gives 12. The sign is taken off
// first because from_chars does not accept a plus.
std::optional<int> readInteger(std::string_view text)
{
    text = withoutLeadingWhiteSpace(text);
    const bool negative = takeSign(text);
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // A negative magnitude means the text had a second minus, as in "--5".
    if (error != std::errc() || end == text.data() || magnitude < 0)
        return std::nullopt;
    // Worked out in long long, so that "-2147483648" still fits although its magnitude is beyond
    // int.
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> readDecimal(std::string_view text)
{
    text = withoutLeadingWhiteSpace(text);
    const bool negative = takeSign(text);
    // A second sign is not a number, though the parser below would take one.
    if (startsWithSign(text))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finite test turns away.
    if (error != std::errc() || end == text.data() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<CommandLine> parseCommandLine(std::string_view piece)
{
    if (!isValidUTF8(piece))
        return std::nullopt;
    // Trimming also removes the newline that CommandPieces leaves on a piece. "seek a:1 12.5" then
    // gives the three words needed; "seek  12.5" gives an empty middle word and is refused.
    const auto words = splitAtBlanks(trimmed(piece));
    if (words.size() != 3 || words[1].empty())
        return std::nullopt;
    CommandLine line;
    line.key = std::string(words[1]);
    if (words[0] == "cmd") {
        const auto number = readInteger(words[2]);
        if (!number)
            return std::nullopt;
        line.verb = CommandLine::Verb::cmd;
        line.number = *number;
        return line;
    }
    if (words[0] == "seek") {
        const auto seconds = readDecimal(words[2]);
        if (!seconds)
            return std::nullopt;
        line.verb = CommandLine::Verb::seek;
        line.seconds = *seconds;
        return line;
    }
    return std::nullopt;
}

// Pieces may span calls: "cmd a 1\ncm" returns one piece, newline included, and keeps "cm" for the
// next call. A line that reaches the limit is cut there and its remainder starts a new piece,
// which bounds the memory held.
std::vector<std::string> CommandPieces::append(std::string_view bytes)
{
    std::vector<std::string> pieces;
    for (const char byte : bytes) {
        m_pending.push_back(byte);
        if (byte == '\n' || m_pending.size() == commandPieceLimit)
            pieces.push_back(std::exchange(m_pending, {}));
    }
    return pieces;
}

// For the end of the input: hands over a last line that had no newline and leaves nothing pending.
std::optional<std::string> CommandPieces::finish()
{
    if (m_pending.empty())
        return std::nullopt;
    return std::exchange(m_pending, {});
}

// Admits a line when forced, when it differs from the last admitted one, or when more than the
// restatement interval has passed. The first line always passes because no time is stored yet.
// `now` must come from the same clock on each call.
bool PlayersLineGate::admit(const std::string &line, bool forced, double now)
{
    const bool overdue = !m_lastTime || now - *m_lastTime > restatementInterval;
    if (!forced && !overdue && line == m_lastLine)
        return false;
    // Stored only for admitted lines, so repeats that are held back do not postpone the next
    // restatement.
    m_lastLine = line;
    m_lastTime = now;
    return true;
}

double pollInterval(const std::vector<Player> &players)
{
    // An absent playing state counts as not playing, and so does an empty list.
    const bool anyPlaying = std::ranges::any_of(players, [](const Player &p) { return p.playing == true; });
    return anyPlaying ? playingPollInterval : idlePollInterval;
}

} // namespace tarnwick::BridgeProtocol
