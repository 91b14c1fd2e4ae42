/*
 * Turns random bytes into a key that fits in a link, and a link's parameters back into a saved
 * command. parameters() stores the id and key under the same names that command() later looks up.
 * command() tests the app's own key, then the link's key, then the id, and searches the saved
 * commands last, so a wrong key gives the same empty answer whether or not the id exists.
 */
#include <TarnwickKit/Developer/ShellCommandLink.h>

#include <TarnwickPlatform/Support/Base64.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <sys/random.h>

namespace tarnwick::ShellCommandLink {

namespace {

constexpr std::size_t keyBytes = 32;

bool fillRandom(std::array<char, keyBytes> &bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked, so each pass requests only the rest. A
        // signal before any byte arrived means trying again; a count of 0 is treated as failure,
        // or the loop could spin forever.
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        filled += static_cast<std::size_t>(count);
    }
    return true;
}

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

} // namespace

std::optional<std::string> makeKey()
{
    std::array<char, keyBytes> bytes {};
    if (!fillRandom(bytes))
        return std::nullopt;
    std::string key = Base64::encode({ bytes.data(), bytes.size() });
    std::ranges::replace(key, '+', '-');
    std::ranges::replace(key, '/', '_');
    // 32 bytes are ten groups of three plus two bytes: 40 characters, then three more and one "=".
    // Dropping the "=" leaves 43, which is keyLength.
    std::erase(key, '=');
    return key;
}

bool isValidKey(std::string_view key)
{
    return key.size() >= keyLength && std::ranges::all_of(key, isKeyCharacter);
}

bool keysMatch(std::string_view first, std::string_view second)
{
    const std::size_t length = std::max(first.size(), second.size());
    // Without this, "ab" and "ab" followed by a zero byte would match, because the shorter text is
    // padded with zeros below.
    unsigned difference = first.size() != second.size() ? 1 : 0;
    for (std::size_t index = 0; index < length; ++index) {
        const auto a = index < first.size() ? static_cast<unsigned char>(first[index]) : 0U;
        const auto b = index < second.size() ? static_cast<unsigned char>(second[index]) : 0U;
        difference |= a ^ b;
    }
    return difference == 0;
}

Parameters parameters(const UUID &id, std::string_view key)
{
    return { { std::string(idParameter), id.uuidString() }, { std::string(keyParameter), std::string(key) } };
}

std::optional<ShellCommand> command(const Parameters &parameters, std::string_view appKey,
                                    const std::vector<ShellCommand> &commands)
{
    // Comes before the comparison because an empty app key would otherwise match a link whose key
    // is empty.
    if (!isValidKey(appKey))
        return std::nullopt;
    const auto key = parameters.find(std::string(keyParameter));
    if (key == parameters.end() || !keysMatch(key->second, appKey))
        return std::nullopt;
    const auto idText = parameters.find(std::string(idParameter));
    const auto id = idText == parameters.end() ? std::nullopt : UUID::fromString(idText->second);
    if (!id)
        return std::nullopt;
    const auto found = std::ranges::find(commands, *id, &ShellCommand::id);
    if (found == commands.end())
        return std::nullopt;
    return *found;
}

} // namespace tarnwick::ShellCommandLink
