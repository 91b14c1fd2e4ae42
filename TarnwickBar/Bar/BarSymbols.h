#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;

namespace tarnwick::BarSymbols {

inline constexpr std::string_view fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
inline constexpr std::string_view fontFamily = "Material Icons";

// The symbol font's glyph standing for a symbol name; none for a name the table lacks.
std::optional<char32_t> glyph(std::string_view name);
// The font has no outlined style, so a name whose ".fill" twin has the same glyph is drawn as the
// glyph's outline: a state told by the fill ("filled while a VPN is connected") shows.
bool isOutlined(std::string_view name);
// The glyph a name adds as a small badge over its symbol ("cup.and.saucer.fill.badge.
// exclamationmark": the filled cup with a warning sign); empty for a plain symbol.
QString badge(std::string_view name);
// Draws the symbol centred in `box` in the painter's font: filled, or as its outline, with its
// badge over the trailing bottom corner.
void draw(QPainter &painter, const QRectF &box, std::string_view name, const QColor &color);
// The same for a glyph and badge already looked up.
void drawGlyph(QPainter &painter, const QRectF &box, const QString &glyph, bool outlined,
    const QColor &color, const QString &badge);
// Loads the symbol font from its file once; false when it cannot be loaded.
bool loadFont();

} // namespace tarnwick::BarSymbols
