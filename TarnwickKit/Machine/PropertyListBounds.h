#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick {

// What may be handed to the property-list library, judged before it parses. The library
// recurses once per level when it parses and frees, copies an object once per reference to it
// (so a few hundred bytes of binary list that refer to one array twice per level expand to
// millions of nodes), and asserts on a NUL inside a key. Lists here are a few levels deep and a
// few thousand nodes at most.
namespace PropertyListBounds {

inline constexpr std::size_t largestInput = 4 << 20;
// Levels of values: a list of one text is 1 deep, an array holding it 2.
inline constexpr std::size_t deepestNesting = 64;
// Values after binary references are expanded, dictionary keys included: 65,536 of them cost 11 s
// under the fuzzing build's sanitizers.
inline constexpr std::uint64_t mostNodes = 20'000;
// Text and data bytes after binary references are expanded.
inline constexpr std::uint64_t mostExpandedBytes = 16 << 20;

// The binary form ("bplist00", then objects, the offset table and a 32-byte trailer): the object
// table is walked from the root, each object once, with what it expands to remembered. Refused
// when malformed, cyclic, beyond a bound above, or when a key is not text or holds a NUL.
bool admitsBinary(std::string_view bytes);
// Any other bytes go to the XML parser: refused when they hold a NUL byte (never valid XML) or
// their elements nest or number beyond the bounds above.
bool admitsXML(std::string_view bytes);
// Either, by the form the library would take the bytes for; never above largestInput.
bool admits(std::string_view bytes);

} // namespace PropertyListBounds

} // namespace tarnwick
