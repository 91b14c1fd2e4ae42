#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace tarnwick::BarSymbols {

inline constexpr std::string_view fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
inline constexpr std::string_view fontFamily = "Material Icons";

// The symbol font's glyph standing for a symbol name; none for a name the table lacks.
std::optional<char32_t> glyph(std::string_view name);
// Loads the symbol font from its file once; false when it cannot be loaded.
bool loadFont();

} // namespace tarnwick::BarSymbols
