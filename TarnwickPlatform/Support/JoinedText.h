#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick {

// The pieces one after another in one text, appended in turn into room reserved once.
//
// GCC 12 at -O2 cannot bound the length in `"literal" + std::string`, which inserts the literal at
// the front of the string, and warns of a copy of 2^63 bytes or more (-Wstringop-overflow) that
// cannot happen. A text that starts with a literal is joined here instead.
inline std::string joinedText(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

// The text with every `from` (not empty) replaced by `to`, joined piece by piece: replacing in
// place meets the same misjudged length.
inline std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return result.append(text.substr(start));
}

} // namespace tarnwick
