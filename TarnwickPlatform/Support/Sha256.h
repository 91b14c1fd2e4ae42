/*
 * Hashes a range of bytes with SHA-256 in one call, as raw bytes or text.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::Sha256 {

using Digest = std::array<std::uint8_t, 32>;

Digest of(std::string_view bytes);
// Lower-case hexadecimal, 64 characters.
std::string hexOf(std::string_view bytes);

} // namespace tarnwick::Sha256
