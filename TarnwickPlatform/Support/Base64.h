#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::Base64 {

std::string encode(std::string_view bytes);
// Standard alphabet with padding; nothing for text that is not valid base64.
std::optional<std::string> decode(std::string_view text);

} // namespace tarnwick::Base64
