/*
 * Supplies what the panel pieces draw with: colours, fonts, symbols, separator lines and the
 * contrast edge. The colours are shared BarColor objects that are resolved to a QColor for an
 * appearance at drawing time, so callers can keep a reference and still follow the desktop.
 * Symbols go through one scale, used for both their font and their reported size, so that layout
 * and painting agree. The time column's width comes from the hour pattern ICU makes for a locale.
 */
#include <TarnwickBar/Panels/BarPanelStyle.h>

#include <TarnwickBar/Bar/BarSymbols.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

QColor panelStyleBlack(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

QColor panelStyleWhite(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

QColor panelStyleWithOpacity(QColor color, double opacity)
{
    // Multiplies the alpha the colour already has instead of replacing it: 0.8 at an opacity of
    // 0.5 becomes 0.4.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The symbol font's glyphs fill about five sixths of their square: this scale makes a symbol as
// tall as the system's symbol at the same point size.
constexpr double symbolFontScale = 16.0 / 13.0;
constexpr double twelveHourColumn = 60;
constexpr double twentyFourHourColumn = 46;

// Whether an ICU pattern holds the day-period field outside its quoted literals.
bool hasDayPeriod(const icu::UnicodeString &pattern)
{
    // Each apostrophe flips the state, so a doubled one inside a literal flips it twice and
    // changes nothing. In "h 'o''clock' a" the last letter is therefore read as a field, while the
    // one in "HH 'ha'" is skipped.
    bool quoted = false;
    for (int32_t index = 0; index < pattern.length(); ++index) {
        const char16_t unit = pattern.charAt(index);
        if (unit == u'\'')
            quoted = !quoted;
        else if (!quoted && unit == u'a')
            return true;
    }
    return false;
}

} // namespace

// MARK: - Style

const BarColor &BarPanelStyle::hairline()
{
    // Made on the first call and kept until the process ends, as for the colours below. Callers
    // may hold its address, which BarPanelText does with the colours it is given.
    static const BarColor made { panelStyleBlack(0.08), panelStyleWhite(0.09), panelStyleBlack(0.30), panelStyleWhite(0.34) };
    return made;
}

const BarColor &BarPanelStyle::fill()
{
    static const BarColor made { panelStyleBlack(0.055), panelStyleWhite(0.09), panelStyleBlack(0.14), panelStyleWhite(0.22) };
    return made;
}

const BarColor &BarPanelStyle::fillStrong()
{
    static const BarColor made { panelStyleBlack(0.09), panelStyleWhite(0.14), std::nullopt, std::nullopt };
    return made;
}

const BarColor &BarPanelStyle::accentFill()
{
    static const BarColor made = BarPalette::dynamicColor(0x0A6CF0, 0x0A62D8, 0x0050C0, 0x3D9BFF);
    return made;
}

const BarColor &BarPanelStyle::artworkWell()
{
    static const BarColor made { panelStyleWhite(0.66), panelStyleWhite(0.06), panelStyleWhite(0.90), panelStyleWhite(0.14) };
    return made;
}

double BarPanelStyle::timeColumnWidth()
{
    static const double width = timeColumnWidth(Locales::current());
    return width;
}

double BarPanelStyle::timeColumnWidth(const std::string &localeID)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeID.c_str()), status));
    if (U_FAILURE(status) || !generator)
        return twentyFourHourColumn;
    // The skeleton "j" asks ICU for the hour in the locale's preferred cycle. American English
    // gives a pattern with "a" and so 60; German gives "HH 'Uhr'", which has no day period, and so
    // 46.
    const icu::UnicodeString pattern = generator->getBestPattern(u"j", status);
    if (U_FAILURE(status) || pattern.isEmpty())
        return twentyFourHourColumn;
    return hasDayPeriod(pattern) ? twelveHourColumn : twentyFourHourColumn;
}

BarAppearanceState BarPanelStyle::appearance()
{
    return DesktopAppearance::shared().state();
}

QFont BarPanelStyle::font(double points, QFont::Weight weight)
{
    return BarFont { points, weight }.font();
}

QColor BarPanelStyle::blend(const QColor &from, const QColor &to, double amount)
{
    // Amounts outside 0 to 1 stop at the nearer end, so the mix stays between the two colours.
    // Alpha is mixed too: from 0.2 to 0.6, an amount of 0.25 gives 0.3.
    const double t = std::clamp(amount, 0.0, 1.0);
    const auto mix = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// MARK: - Symbols

QFont BarPanelSymbols::font(double points)
{
    // The static runs the load once, before the first font is asked for by its family name.
    [[maybe_unused]] static const bool loaded = BarSymbols::loadFont();
    QFont made { QString::fromUtf8(BarSymbols::fontFamily.data(),
        static_cast<qsizetype>(BarSymbols::fontFamily.size())) };
    // The scaled size passes through the text font, so symbols and text get the same conversion
    // from points. A symbol at 13 asks for 16.
    made.setPointSizeF(BarPanelStyle::font(points * symbolFontScale).pointSizeF());
    // Without merging, Qt does not fetch a glyph this font lacks from another font.
    made.setStyleStrategy(QFont::NoFontMerging);
    return made;
}

QSizeF BarPanelSymbols::size(std::string_view name, double points)
{
    if (!BarSymbols::glyph(name))
        return {};
    const double side = points * symbolFontScale;
    return { side, side };
}

void BarPanelSymbols::draw(QPainter &painter, std::string_view name, double points,
    const QColor &color, const QRectF &box)
{
    if (!BarSymbols::glyph(name))
        return;
    // The caller's painter gets its own font back afterwards.
    painter.save();
    painter.setFont(font(points));
    BarSymbols::draw(painter, box, name, color);
    painter.restore();
}

// MARK: - Hairline and contrast edge

double BarPanelHairline::thickness(double pixel)
{
    // A pixel of 1 gives 1 and a pixel of 0.5 gives 0.5; a pixel of a third is raised to 0.5.
    return std::max(minimumThickness, pixel);
}

QRectF BarPanelHairline::line(const QRectF &frame, double drop, double pixel)
{
    // Widened by 10 on both sides: a frame from 10 to 310 gives a line from 0 to 320, the panel's
    // full width.
    return { frame.left() - BarPanelMetrics::hairlineOverreach, frame.top() + drop,
        frame.width() + 2 * BarPanelMetrics::hairlineOverreach, thickness(pixel) };
}

void BarPanelHairline::paint(QPainter &painter, const QRectF &line)
{
    painter.fillRect(line, BarPanelStyle::hairline().current());
}

bool BarContrastEdge::isDrawn(const BarAppearanceState &appearance)
{
    return appearance.increasedContrast;
}

QColor BarContrastEdge::color(const BarAppearanceState &appearance)
{
    return panelStyleWithOpacity(BarPalette::ink().color(appearance), inkOpacity);
}

void BarContrastEdge::paint(QPainter &painter, const QRectF &bounds, double radius,
    const BarAppearanceState &appearance)
{
    if (!isDrawn(appearance))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(appearance), lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width keeps the whole stroke inside
    // the bounds. The radius shrinks by the same half: 26 becomes 25.5 for the path, and the
    // stroke's outer edge keeps 26.
    const double half = lineWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

} // namespace tarnwick
