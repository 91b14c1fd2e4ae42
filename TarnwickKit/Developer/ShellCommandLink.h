#pragma once

#include <TarnwickKit/Developer/ShellCommand.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of links that ask an app to run or stop one of its saved commands, and the key
// that such a link must carry for the app to act on it.
namespace tarnwick::ShellCommandLink {

inline constexpr std::string_view runAction = "run";
inline constexpr std::string_view stopAction = "stop";
inline constexpr std::string_view idParameter = "id";
inline constexpr std::string_view keyParameter = "key";
inline constexpr std::size_t keyLength = 43;

using Parameters = std::map<std::string, std::string>;

// 32 random bytes in URL-safe Base64 without padding; none when the system's secure random
// source fails.
std::optional<std::string> makeKey();
// At least 43 characters, each an ASCII letter or digit, "_" or "-".
bool isValidKey(std::string_view key);
// Byte-wise equality in time that does not depend on where the texts differ.
bool keysMatch(std::string_view first, std::string_view second);
Parameters parameters(const UUID &id, std::string_view key);
// The command the link names, only when the app's key is valid and the link carries it.
std::optional<ShellCommand> command(const Parameters &parameters, std::string_view appKey,
                                    const std::vector<ShellCommand> &commands);

} // namespace tarnwick::ShellCommandLink
