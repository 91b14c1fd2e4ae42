#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A web address as the GitHub readers look at it: the text kept whole, with its scheme, host
// and path pieces taken apart.
struct GitHubWebAddress
{
    std::string text;
    std::string scheme; // as written, letter case kept
    std::string host;   // as written; empty when the address has no authority
    std::vector<std::string> pathComponents; // the path's non-empty pieces between "/"

    // Nothing for text that is no absolute address: empty, without a scheme, or holding spaces,
    // control characters or characters that an address never holds.
    static std::optional<GitHubWebAddress> parse(std::string_view text);

    bool isHTTPS() const { return scheme == "https"; }
};

namespace GitHubWeb {

inline constexpr std::string_view host = "github.com";
inline constexpr std::string_view address = "https://github.com";
// Where a run or pull request without a readable time sorts: year 1 of the common era.
inline constexpr Date distantPast { -62'135'596'800.0 };

// The last non-empty piece of "owner/name" split at "/"; the whole text when there is none.
std::string lastNamePiece(std::string_view fullName);

// An internet date-time as GitHub writes it ("2024-05-01T12:34:56Z" or with an offset, no
// fractional seconds); nothing for any other text.
std::optional<Date> parseDate(std::string_view text);

// Hands an https address to the desktop's opener; any other address is not opened. The answer
// is not looked at.
void openInBrowser(const std::string &address);

} // namespace GitHubWeb

} // namespace tarnwick
