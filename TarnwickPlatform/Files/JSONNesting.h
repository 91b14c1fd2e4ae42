#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::JSONNesting {

// Deeper text is refused before it is parsed: the library's tree costs tens of bytes per level
// and copying, comparing or writing it recurses once per level, so "[[[[..." would exhaust memory
// or the stack. Documents nest a few levels at most.
inline constexpr std::size_t deepest = 512;

// Whether the text opens more than `limit` arrays and objects inside one another, counting only
// brackets outside strings. One pass, no allocation; text that is not JSON may pass, and is then
// the parser's to refuse.
bool deeperThan(std::string_view text, std::size_t limit = deepest);

} // namespace tarnwick::JSONNesting
