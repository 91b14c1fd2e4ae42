#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <string>
#include <string_view>

class QPainter;

namespace tarnwick {

// The panel kit's own colours beside the palette's, and the width of the time column of event
// rows. Colours resolve by the desktop's appearance each time they are drawn.
class BarPanelStyle
{
public:
    static const BarColor &hairline();
    static const BarColor &fill();
    static const BarColor &fillStrong();
    static const BarColor &accentFill();
    static const BarColor &artworkWell();

    // Decided once per process from the current locale.
    static double timeColumnWidth();
    // 60 where the locale's preferred hour format carries a day period (12-hour clocks), else
    // 46; also 46 when no format can be made for the locale.
    static double timeColumnWidth(const std::string &localeID);

    // The appearance every piece draws for now.
    static BarAppearanceState appearance();
    // The kit's text: the palette's font at a size in points (fractional sizes kept).
    static QFont font(double points, QFont::Weight weight = QFont::Normal);
    // Between two colours, for a hover eased from 0 to 1.
    static QColor blend(const QColor &from, const QColor &to, double amount);
};

// The kit's measures, in points.
namespace BarPanelMetrics {

inline constexpr double width = 320;
inline constexpr double sideInset = 10;
inline constexpr double topInset = 2;
inline constexpr double bottomInset = 10;
inline constexpr double cornerRadius = 26;
inline constexpr double titleHeight = 38;
inline constexpr double titleSpacing = 8;
inline constexpr double sectionGap = 6;
inline constexpr double footHeight = 38;
inline constexpr double footGap = 4;
inline constexpr double footSpacing = 10;
// The footer's separator sits this far below the footer's top edge.
inline constexpr double footHairlineDrop = 2;
// The footer reaches this far into the panel's bottom inset.
inline constexpr double footOverhang = 8;
// Section and footer separators reach this far beyond their own frame, to the panel's edges.
inline constexpr double hairlineOverreach = 10;
inline constexpr double pressedOpacity = 0.72;

// Whole pixels enough to hold a length in points.
inline int ceiling(double points)
{
    return static_cast<int>(std::ceil(points));
}

} // namespace BarPanelMetrics

// The kit's symbols, drawn from the symbol font in one colour.
namespace BarPanelSymbols {

QFont font(double points);
// The symbol's size at `points`; empty for a name the symbol table lacks.
QSizeF size(std::string_view name, double points);
// Draws the symbol centred in `box`; nothing for a name the symbol table lacks.
void draw(QPainter &painter, std::string_view name, double points, const QColor &color,
    const QRectF &box);

} // namespace BarPanelSymbols

// A separator line: as thick as one device pixel, never below half a point.
namespace BarPanelHairline {

inline constexpr double minimumThickness = 0.5;

double thickness(double pixel);
// The line of a section or footer whose frame is `frame`, in its panel's coordinates.
QRectF line(const QRectF &frame, double drop, double pixel);
void paint(QPainter &painter, const QRectF &line);

} // namespace BarPanelHairline

// The thin ink edge along a rounded outline that only increased contrast shows.
namespace BarContrastEdge {

inline constexpr double lineWidth = 1;
inline constexpr double inkOpacity = 0.5;

bool isDrawn(const BarAppearanceState &appearance);
// Ink at half opacity for the appearance.
QColor color(const BarAppearanceState &appearance);
// Stroked inside `bounds`; draws nothing with standard contrast.
void paint(QPainter &painter, const QRectF &bounds, double radius,
    const BarAppearanceState &appearance);

} // namespace BarContrastEdge

} // namespace tarnwick
