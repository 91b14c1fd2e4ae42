#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickPlatform/Desktop/DesktopOpener.h>

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

bool gitHubWebIsSchemeCharacter(char c, bool first)
{
    // The <cctype> functions accept only unsigned char values and EOF, while a plain char may be
    // negative.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte))
        return true;
    return !first && (std::isdigit(byte) || c == '+' || c == '-' || c == '.');
}

// Characters that never stand unescaped in an address.
bool gitHubWebIsForbidden(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F)
        return true;
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

} // namespace

std::optional<GitHubWebAddress> GitHubWebAddress::parse(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t index = 0; index < colon; ++index) {
        if (!gitHubWebIsSchemeCharacter(text[index], index == 0))
            return std::nullopt;
    }
    for (const char c : text) {
        if (gitHubWebIsForbidden(c))
            return std::nullopt;
    }
    GitHubWebAddress address { std::string(text), std::string(text.substr(0, colon)), {}, {} };
    std::string_view rest = text.substr(colon + 1);
    // Query and fragment go first, so that a "/" or "@" inside them is not taken for part of the
    // path or authority. Without either mark, `npos` keeps the whole rest.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        // A bracketed IPv6 host holds colons itself, so it ends at its bracket, which is kept.
        // With no closing bracket `npos + 1` wraps to 0 and the host is empty.
        if (authority.starts_with('[')) {
            authority = authority.substr(0, authority.find(']') + 1);
        } else if (const std::size_t port = authority.find(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        address.host = std::string(authority);
    }
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        if (end > start)
            address.pathComponents.emplace_back(rest.substr(start, end - start));
        // At the last piece `end` is the size, so `start` passes it and the loop ends.
        start = end + 1;
    }
    return address;
}

namespace GitHubWeb {

std::optional<Date> parseDate(std::string_view text)
{
    return SharedJSON::internetDate(text);
}

std::string lastNamePiece(std::string_view fullName)
{
    std::string_view last = fullName;
    // Empty pieces never replace `last`, so "a/b/" gives "b".
    for (std::size_t start = 0; start <= fullName.size();) {
        const std::size_t end = std::min(fullName.find('/', start), fullName.size());
        if (end > start)
            last = fullName.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last);
}

void openInBrowser(const std::string &address)
{
    const auto parsed = GitHubWebAddress::parse(address);
    if (!parsed || !parsed->isHTTPS())
        return;
    DesktopOpener::shared().openAddress(address);
}

} // namespace GitHubWeb

} // namespace tarnwick
