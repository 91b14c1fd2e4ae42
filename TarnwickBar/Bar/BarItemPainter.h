#pragma once

#include <TarnwickBarCore/Items/BarItemContent.h>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace tarnwick {

// The five faint drawing colours: black at alphas that depend on increased contrast.
struct BarItemColours
{
    QColor track;
    QColor fill;
    QColor lowerFill;
    QColor lowerLine;
    QColor labelText;
};

// An image for a status item, 22 points high. A bitmap image holds pixels at its scale; a
// vector image draws itself on demand. A template image is only an alpha mask: the bar tints it
// with its text colour.
struct BarItemImage
{
    QSizeF size; // points
    bool isTemplate = true;
    QImage bitmap; // null for a vector image; its device pixel ratio is the scale
    std::function<void(QPainter &, const QRectF &)> draw; // set for a vector image
    QString accessibilityDescription;

    bool isVector() const { return bitmap.isNull(); }
};

// One symbol drawn from the symbol font: its glyph and its size in points.
struct BarSymbolImage
{
    QString glyph;
    QSizeF size;
    // The fill level of a level symbol; none for a plain symbol.
    std::optional<double> level;
    // Drawn as the glyph's outline, where only the fill tells its name's state.
    bool outlined = false;
    // A small glyph over the trailing bottom corner; empty for none.
    QString badge;
};

// A rendered item image with the bytes it is compared by.
struct BarItemPicture
{
    static constexpr double height = 22;
    static constexpr double pieceGap = 4;
    // A stale item is drawn faded, so a figure held from a stuck read is not taken as current.
    static constexpr double staleOpacity = 0.45;
    static constexpr double minimumScale = 2;
    static constexpr double barHeightMaximum = 15;
    // Texts are drawn in one family at fixed sizes so images do not depend on the desktop.
    static constexpr const char *textFamily = "DejaVu Sans";
    static constexpr double menuBarFontPoints = 13;
    // The symbol font's glyphs fill about five sixths of their square; this size makes them
    // as tall as the menu bar's own symbols.
    static constexpr double symbolPoints = 16;

    BarItemImage image;
    QByteArray pixels; // empty when the image is a vector image
    double scale = 2;

    static BarItemPicture render(const BarItemContent &content, bool increaseContrast, double scale);
    // The same picture drawn on `canvas`, which keeps its paint engine from one picture to the
    // next: an item redrawn every second need not build one each time.
    static BarItemPicture render(
        const BarItemContent &content, bool increaseContrast, double scale, QImage &canvas);
    static BarItemImage vectorImage(const BarItemContent &content, bool increaseContrast);
    // The largest scale of all screens, never below 2.
    static double screenScale();
    static double screenScale(const std::vector<double> &screenScales);

    static double contentWidth(const BarItemContent &content);
    static QSizeF pieceWidth(const BarItemContent::Piece &piece);
    static double labelWidth(const std::string &text);
    // One letter of a label as drawn: its text, the origin on its baseline and the box its ink
    // fills, in the painter's points (y down).
    struct LabelLetter
    {
        QString text;
        QPointF origin;
        QRectF ink;
    };
    // Where a label's letters stand in `rectangle` on a device reached through `toDevice`: the
    // column of letters centred on the middle, baselines 6.7 points apart and each on a whole
    // device pixel; where pixels are as large as points, 7 apart, so that a whole pixel of air
    // stays between the letters.
    static std::vector<LabelLetter> labelLetters(const std::string &text, const QRectF &rectangle,
        const QTransform &toDevice);
    static BarItemColours colours(bool increaseContrast);
    // Draws into a painter whose y grows downward; `scale` snaps lengths to device pixels.
    static void drawPiece(QPainter &painter, const BarItemContent::Piece &piece,
        const QRectF &rectangle, const BarItemColours &colours, std::optional<double> scale);

    // A bar's height in points for a fraction: at least 1.5 when above 0, at most 15.
    static double barHeight(double fraction);

    static std::optional<BarSymbolImage> symbolImage(const std::string &name);
    static std::optional<BarSymbolImage> levelImage(const std::string &name, double value);
    // "wifi@42": the cache key of a level symbol's image.
    static std::string levelKey(const std::string &name, double value);
    static std::size_t symbolCacheSize();

    static double menuBarFontSize();
    static const QFont &textFont();
    static const QFont &stackedFont();
    static const QFont &labelFont();
    static const QFont &symbolFont();

    // Whether two piece lists draw the same pixels at `scale`: equal pieces, or graphs whose
    // samples rise to the same device pixels.
    static bool drawnAlike(const std::vector<BarItemContent::Piece> &a,
        const std::vector<BarItemContent::Piece> &b, double scale);
    static bool pixelsEqual(const BarItemPicture &a, const BarItemPicture &b);
    friend bool operator==(const BarItemPicture &a, const BarItemPicture &b);
};

// A status item's painting memory: renders only when the pieces would draw other pixels, the
// scale changes or `force` asks for it, and hands out an image only when its pixels differ from
// the one shown. A content that comes back (a figure flickering between two values) takes its
// kept picture, unrendered.
struct BarItemPainter
{
    static constexpr std::size_t mostKeptPictures = 3;

    struct Update
    {
        std::optional<BarItemImage> image;
        std::optional<std::string> accessibilityLabel;
    };

    struct KeptPicture
    {
        BarItemContent content;
        bool increaseContrast = false;
        BarItemPicture picture;
    };

    std::optional<BarItemContent> content;
    std::optional<BarItemPicture> picture;
    std::int64_t imagesGiven = 0;
    QImage canvas;
    // The latest last.
    std::vector<KeptPicture> keptPictures;

    Update update(const BarItemContent &newContent, bool force, bool increaseContrast, double scale);

private:
    BarItemPicture keptOrRendered(const BarItemContent &newContent, bool increaseContrast, double scale);
};

} // namespace tarnwick
