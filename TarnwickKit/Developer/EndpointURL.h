#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarnwick {

// Where plain http may go, mirroring the application's transport-security settings.
struct EndpointTransportPolicy
{
    bool allowsLocal = false;
    bool allowsAny = false;
    std::map<std::string, bool> exceptions {}; // lower-cased domain → subdomains included

    friend bool operator==(const EndpointTransportPolicy &, const EndpointTransportPolicy &) = default;

    // From a transport-security dictionary; a value of the wrong type counts as absent.
    static EndpointTransportPolicy fromSettings(const nlohmann::json &settings);
    // The application's own policy, read once.
    static const EndpointTransportPolicy &current();

    bool allowsPlainHTTP(std::string_view host) const;
    // Whether a request to this absolute URL may go out: https always, http by its host.
    bool allowsLoad(std::string_view url) const;
};

// The rules for a web address a user wants watched, and the stored form of a list of them.
// An endpoint URL is its absolute text.
namespace EndpointURL {

enum class Problem { notAddress, scheme, plainHTTP, credentials, secret, duplicate, full };

std::string message(Problem problem);

using ParseResult = std::variant<std::string, Problem>;

// The typed text as one normalised absolute URL, or why it cannot be kept (never `duplicate`
// or `full`: those are for the list's owner to raise).
ParseResult parse(std::string_view text, const EndpointTransportPolicy &policy = EndpointTransportPolicy::current());

// Whether a text without a scheme names a local host, which gets http rather than https.
bool looksLocal(std::string_view text);

bool isCheckable(std::string_view url);

// The host, a port and whatever path and query say more than "/"; never the scheme.
std::string displayText(std::string_view url);

std::vector<std::string> decodeList(const std::optional<std::string> &text);
std::optional<std::string> encodeList(const std::vector<std::string> &urls);

} // namespace EndpointURL

} // namespace tarnwick
