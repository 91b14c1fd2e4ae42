/*
 * Turns typed text into one normalised http or https URL or a reason to refuse it, decides where
 * plain http may go, and stores lists of URLs as JSON text. Parsing trims the text, adds a scheme
 * if there is none, splits it, refuses credentials, secrets and disallowed http, and only then
 * normalises and rejoins the parts. The policy, the display text and the list reader use the same
 * splitter, so they agree on which part is the host. The helpers keep no state between calls.
 */
#include <TarnwickKit/Developer/EndpointURL.h>

#include <TarnwickKit/Foundation/PercentEncoding.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace tarnwick {

namespace {

// Compared with the whole name, since as fragments they would hit harmless parameters: "key" is in
// "keyboard" and "code" is in "postcode".
constexpr std::array exactSecretNames { "key", "sig", "auth", "jwt", "code" };
// Matched anywhere in the name, so "access_token" and "sessionid" both count. Entries must be
// lower case, because names are lowercased before the comparison.
constexpr std::array secretNameParts { "token", "secret", "password", "passwd", "apikey",
                                       "api_key", "api-key", "signature", "credential", "session" };
// The leading dot makes the match start at a label: "nas.lan" is local, "shop.mylan" is not.
constexpr std::array localHostSuffixes { ".localhost", ".local", ".internal", ".lan", ".home.arpa", ".test" };

std::string lowercased(std::string_view text)
{
    std::string result(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// What may stand in a URL as typed: the unreserved and reserved characters and "%".
bool isURLCharacter(char c)
{
    // A space or a quote is not in the set, so splitURL refuses text that holds one. A "%" passes
    // without a look at the two digits after it.
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
}

// An absolute hierarchical URL split into its parts, each in its percent-encoded form.
struct URLParts
{
    std::string scheme;
    std::optional<std::string> userInfo;
    std::string host; // brackets kept around an IPv6 literal
    // Digits without the colon; left unset when nothing follows the colon.
    std::optional<std::string> port;
    // Either empty or starting with "/".
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Reverses splitURL, except that a colon with no port after it is lost.
    std::string text() const
    {
        std::string result = scheme + "://";
        if (userInfo)
            result += *userInfo + "@";
        result += host;
        if (port)
            result += ":" + *port;
        result += path;
        if (query)
            result += "?" + *query;
        if (fragment)
            result += "#" + *fragment;
        return result;
    }
};

bool isSchemeText(std::string_view scheme)
{
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

bool isPortText(std::string_view port)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return port.empty() || (error == std::errc() && end == port.data() + port.size() && value <= 65535);
}

// User info goes first, because its colon would otherwise be taken for the one before the port:
// "user:pw@host:8080" gives "user:pw", "host" and "8080".
bool splitAuthority(std::string_view authority, URLParts &parts)
{
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userInfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view rest;
    // An IPv6 literal has colons of its own, so the closing bracket ends the host: "[::1]:8080"
    // leaves ":8080" as the rest.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        parts.host = std::string(authority.substr(0, close + 1));
        rest = authority.substr(close + 1);
    } else {
        // Without brackets the first colon ends the host. A bare "::1" therefore gives an empty
        // host and the port text ":1", which is refused below.
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (parts.host.find_first_of("[]") != std::string::npos)
            return false;
    }
    if (rest.empty())
        return true;
    // Only a port may follow the host, so "[::1]x" fails here.
    if (!rest.starts_with(':') || !isPortText(rest.substr(1)))
        return false;
    if (rest.size() > 1)
        parts.port = std::string(rest.substr(1));
    return true;
}

std::optional<URLParts> splitURL(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), isURLCharacter))
        return std::nullopt;
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || !isSchemeText(text.substr(0, separator)))
        return std::nullopt;
    URLParts parts;
    parts.scheme = std::string(text.substr(0, separator));
    text.remove_prefix(separator + 3);
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    const auto slash = text.find('/');
    parts.path = slash == std::string_view::npos ? std::string() : std::string(text.substr(slash));
    if (!splitAuthority(text.substr(0, slash), parts))
        return std::nullopt;
    return parts;
}

// Expects a name that is already decoded and lowercased.
bool isSecretName(const std::string &name)
{
    const auto equalsName = [&](const char *secret) { return name == secret; };
    const auto containsPart = [&](const char *part) { return name.find(part) != std::string::npos; };
    return std::any_of(exactSecretNames.begin(), exactSecretNames.end(), equalsName)
        || std::any_of(secretNameParts.begin(), secretNameParts.end(), containsPart);
}

// Walks the items between "&" signs and looks at names only, never at values. An item without "="
// is all name, so a bare "?token" counts.
bool hasSecretQuery(const std::optional<std::string> &query)
{
    if (!query)
        return false;
    std::string_view rest = *query;
    while (true) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        const auto name = item.substr(0, item.find('='));
        // Decoding comes before the comparison, so "api%5Fkey" is recognised as "api_key".
        if (!item.empty() && isSecretName(lowercased(PercentEncoding::decoded(name))))
            return true;
        if (amp == std::string_view::npos)
            return false;
        rest.remove_prefix(amp + 1);
    }
}

void normalise(URLParts &parts)
{
    parts.scheme = lowercased(parts.scheme);
    parts.host = lowercased(parts.host);
    // Relies on the scheme being lowercased above.
    if ((parts.scheme == "https" && parts.port == "443") || (parts.scheme == "http" && parts.port == "80"))
        parts.port.reset();
    parts.fragment.reset();
    if (parts.path.empty())
        parts.path = "/";
}

// The whole text must be a number from 0 to 255: "256" and "1a" fail, and so does a lone "+",
// which leaves no digits to read.
bool isByteNumber(std::string_view text)
{
    if (text.starts_with('+')) // the integer reader takes a sign either way; "-0" is 0
        text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 255;
}

bool isDottedQuad(std::string_view host)
{
    int parts = 0;
    while (true) {
        const auto dot = host.find('.');
        const auto part = host.substr(0, dot);
        if (part.empty() || !isByteNumber(part))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            return parts == 4;
        host.remove_prefix(dot + 1);
    }
}

// The address comes back in network byte order, so callers convert it before looking at single
// bytes.
std::optional<in_addr> ipv4Literal(const std::string &host)
{
    in_addr address {};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

// Takes the literal without brackets; allowsPlainHTTP strips them first.
std::optional<in6_addr> ipv6Literal(const std::string &host)
{
    in6_addr address {};
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

// The pointer refers into the object passed in, so it must not outlive it.
const nlohmann::json *member(const nlohmann::json &object, const char *name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Only a JSON true counts; the string "true" or the number 1 reads as false.
bool flag(const nlohmann::json &object, const char *name)
{
    const auto *value = member(object, name);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

// Settings that are not an object, or lack these keys, leave the default policy, which allows
// nothing extra.
EndpointTransportPolicy EndpointTransportPolicy::fromSettings(const nlohmann::json &settings)
{
    EndpointTransportPolicy policy;
    policy.allowsLocal = flag(settings, "NSAllowsLocalNetworking");
    // Any of the narrower keys, whatever its value, switches the broad one off.
    policy.allowsAny = flag(settings, "NSAllowsArbitraryLoads") && !member(settings, "NSAllowsLocalNetworking")
        && !member(settings, "NSAllowsArbitraryLoadsInWebContent") && !member(settings, "NSAllowsArbitraryLoadsForMedia");
    const auto *domains = member(settings, "NSExceptionDomains");
    if (!domains || !domains->is_object())
        return policy;
    for (const auto &[domain, domainSettings] : domains->items()) {
        // Domains without this flag are not stored at all, so the map's value speaks only about
        // subdomains. Keys are lowercased to match the lowercased host in allowsPlainHTTP.
        if (flag(domainSettings, "NSExceptionAllowsInsecureHTTPLoads"))
            policy.exceptions[lowercased(domain)] = flag(domainSettings, "NSIncludesSubdomains");
    }
    return policy;
}

const EndpointTransportPolicy &EndpointTransportPolicy::current()
{
    // The application declares no transport-security settings, so it gets the strictest policy.
    static const EndpointTransportPolicy policy = fromSettings(nlohmann::json::object());
    return policy;
}

// Loopback hosts pass under every policy; after them come the broad switch, the listed domains and
// finally the local-network rule.
bool EndpointTransportPolicy::allowsPlainHTTP(std::string_view hostText) const
{
    while (!hostText.empty() && hostText.front() == '[')
        hostText.remove_prefix(1);
    while (!hostText.empty() && hostText.back() == ']')
        hostText.remove_suffix(1);
    const std::string host = lowercased(hostText);
    const auto ipv4 = ipv4Literal(host);
    const auto ipv6 = ipv6Literal(host);
    if (host == "localhost" || (ipv4 && (ntohl(ipv4->s_addr) >> 24) == 127) || (ipv6 && IN6_IS_ADDR_LOOPBACK(&*ipv6)))
        return true;
    if (allowsAny)
        return true;
    for (const auto &[domain, includesSubdomains] : exceptions) {
        // The added dot keeps an entry for "example.com" from matching "badexample.com".
        if (host == domain || (includesSubdomains && host.ends_with("." + domain)))
            return true;
    }
    if (!allowsLocal)
        return false;
    // Local networking covers names without a dot, ".local" names and any address literal,
    // whatever its range.
    return host.find('.') == std::string::npos || host.ends_with(".local") || ipv4 || ipv6;
}

// Text that cannot be split is refused. Only http is held to the policy here; limiting the scheme
// is the job of isCheckable.
bool EndpointTransportPolicy::allowsLoad(std::string_view url) const
{
    const auto parts = splitURL(url);
    if (!parts)
        return false;
    return lowercased(parts->scheme) != "http" || allowsPlainHTTP(parts->host);
}

std::string EndpointURL::message(Problem problem)
{
    switch (problem) {
    case Problem::notAddress:
        return "Type a web address, like status.example.com/health";
    case Problem::scheme:
        return "Only http and https addresses can be checked";
    case Problem::plainHTTP:
        return "Use https: plain http works only for localhost";
    case Problem::credentials:
        return "Leave out the user name and password";
    case Problem::secret:
        return "Leave out keys and tokens: the address is saved as it is";
    case Problem::duplicate:
        return "That address is on the list already";
    case Problem::full:
        return "That\u2019s as many as one widget checks";
    }
    return {};
}

// The order of the checks decides which problem is reported when several apply.
EndpointURL::ParseResult EndpointURL::parse(std::string_view typed, const EndpointTransportPolicy &policy)
{
    std::string text(trimmed(typed));
    if (const auto separator = text.find("://"); separator != std::string::npos) {
        const auto scheme = lowercased(std::string_view(text).substr(0, separator));
        if (scheme != "http" && scheme != "https")
            return Problem::scheme;
    } else {
        text.insert(0, looksLocal(text) ? "http://" : "https://");
    }
    auto parts = splitURL(text);
    if (!parts || parts->host.empty())
        return Problem::notAddress;
    if (parts->userInfo)
        return Problem::credentials;
    if (hasSecretQuery(parts->query))
        return Problem::secret;
    // Applies to an added scheme too: "nas.lan" got http above and is refused here unless the
    // policy lets that host through.
    if (lowercased(parts->scheme) == "http" && !policy.allowsPlainHTTP(parts->host))
        return Problem::plainHTTP;
    normalise(*parts);
    auto url = parts->text();
    // decodeList applies the same test, so an address accepted here is not dropped when the list
    // is read back.
    if (!isCheckable(url))
        return Problem::notAddress;
    return url;
}

bool EndpointURL::looksLocal(std::string_view text)
{
    auto authority = text.substr(0, text.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracket means an IPv6 literal, and each of those counts as local.
    if (authority.starts_with('['))
        return true;
    auto hostPart = authority;
    while (hostPart.starts_with(':')) // empty pieces before the first ":" are dropped
        hostPart.remove_prefix(1);
    const std::string host = lowercased(hostPart.substr(0, hostPart.find(':')));
    // A bare machine name such as "nas" has no dot and counts as local.
    if (host == "localhost" || host.find('.') == std::string::npos)
        return true;
    if (std::any_of(localHostSuffixes.begin(), localHostSuffixes.end(),
                    [&](const char *suffix) { return host.ends_with(suffix); }))
        return true;
    return isDottedQuad(host);
}

// Tests only the form; credentials, secrets and the transport policy are not looked at.
bool EndpointURL::isCheckable(std::string_view url)
{
    const auto parts = splitURL(url);
    if (!parts)
        return false;
    const auto scheme = lowercased(parts->scheme);
    return (scheme == "http" || scheme == "https") && !parts->host.empty();
}

std::string EndpointURL::displayText(std::string_view url)
{
    const auto parts = splitURL(url);
    if (!parts)
        return std::string(url);
    std::string text = PercentEncoding::decoded(parts->host);
    if (parts->port)
        text += ":" + *parts->port;
    const auto path = PercentEncoding::decoded(parts->path);
    const bool hasQuery = parts->query && !parts->query->empty();
    if (path == "/" && !hasQuery)
        return text;
    text += path;
    if (hasQuery)
        text += "?" + *parts->query;
    return text;
}

std::vector<std::string> EndpointURL::decodeList(const std::optional<std::string> &text)
{
    if (!text)
        return {};
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // ends in the empty list below.
    const auto list = nlohmann::json::parse(*text, nullptr, false);
    // One item that is not a string rejects the whole list, while a string that is not a checkable
    // URL is only left out.
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const auto &item) { return item.is_string(); }))
        return {};
    std::vector<std::string> urls;
    for (const auto &item : list) {
        auto url = item.template get<std::string>();
        if (isCheckable(url))
            urls.push_back(std::move(url));
    }
    return urls;
}

// An empty list is stored as no value, which decodeList reads back as an empty list.
std::optional<std::string> EndpointURL::encodeList(const std::vector<std::string> &urls)
{
    if (urls.empty())
        return std::nullopt;
    try {
        return nlohmann::json(urls).dump(); // slashes stay unescaped
    } catch (const nlohmann::json::exception &) { // text that is not UTF-8
        return std::nullopt;
    }
}

} // namespace tarnwick
