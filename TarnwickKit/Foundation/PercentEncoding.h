#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Percent-encoding for addresses and paths: ASCII letters and digits stay, as do the characters a
// caller names as safe; every other byte becomes "%" and two upper-case hexadecimal digits.
namespace PercentEncoding {

// The unreserved marks of an address.
inline constexpr std::string_view unreservedMarks = "-._~";
// The unreserved marks and the path separator, for file addresses.
inline constexpr std::string_view pathMarks = "-._~/";

std::string encoded(std::string_view text, std::string_view safeMarks);

// Every "%" and two hexadecimal digits turned back into its byte; anything else kept as it stands.
std::string decoded(std::string_view text);

} // namespace PercentEncoding

} // namespace tarnwick
