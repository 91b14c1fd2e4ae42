#pragma once

#include <TarnwickKit/Foundation/UUID.h>

#include <string_view>

namespace tarnwick::ContentUUID {

// The identifier that follows from content: the first 16 bytes of the SHA-256 digest of the
// bytes, with the version nibble set to 5 and the RFC 4122 variant bits, without a namespace.
// Equal content always gives the same identifier, in every app of the family.
UUID of(std::string_view content);

} // namespace tarnwick::ContentUUID
