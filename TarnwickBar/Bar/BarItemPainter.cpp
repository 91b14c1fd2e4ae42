/*
 * Turns an item's content, a row of pieces, into a picture: a vector drawing, or a bitmap at a
 * given scale. `PieceMeasurer` gives each piece its width and `drawPieces` hands `PieceDrawer` a
 * rectangle of that width, so a change of size in one visitor must be matched in the other.
 * `BarItemPainter::update` sits on top: it draws nothing when the new content would look the same,
 * then tries its kept pictures, and reports only what changed. Font measures, laid-out texts and
 * symbols are cached along the way.
 */
#include <TarnwickBar/Bar/BarItemPainter.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarSymbols.h>

#include <QHash>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStaticText>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <type_traits>

namespace tarnwick {

namespace {

using Content = BarItemContent;

constexpr double graphWidth = 26;
constexpr double graphHeight = 14;
constexpr int graphSlots = 30;
constexpr double graphLineWidth = 1.25;
constexpr double mirroredHeight = 16;
// 16 / 2 - 0.5 gives each half 7.5 points, which leaves 1 point between the two baselines.
constexpr double mirroredHalf = mirroredHeight / 2 - 0.5;
constexpr double barWidth = 4.5;
constexpr double barGap = 2.5;
constexpr double barMinimum = 1.5;
constexpr double barCorner = 1.25;
constexpr double ringWidth = 14;
// Half the line width, so the stroke's outer edge just meets the ring's box: 11.75 + 2.25 = 14.
constexpr double ringInset = 1.125;
constexpr double ringDiameter = 11.75;
constexpr double ringLineWidth = 2.25;
constexpr double ringMinimumSweep = 4;
constexpr double symbolFallbackWidth = 16;
constexpr double labelLineStep = 6.7;
constexpr double labelPoints = 7.5;
// How many times larger the label's letters are drawn, on a painter scaled down as much: enough
// to make the label's size a whole number of points.
constexpr double labelFontMagnification = 2;
constexpr double swatchWidth = 15;
constexpr double swatchSide = 14;
constexpr double swatchCorner = 3.5;
// The unfilled part of a level symbol shows faintly, as the platform's variable symbols do.
constexpr double levelUnfilledAlpha = 0.3;
// Fonts are sized in points; a device of 72 dots per inch measures them in points.
constexpr int pointsPerInch = 72;
constexpr double inchesPerMetre = 39.3700787;

QColor black(double alpha)
{
    QColor colour(Qt::black);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// Half away from zero, as the drawing rules round.
double rounded(double value) { return std::round(value); }

double snapped(double value, std::optional<double> scale)
{
    // Without a scale the value passes unchanged. At scale 2, 3.3 points are 6.6 pixels, rounded
    // to 7, which gives 3.5 points.
    if (!scale || *scale <= 0)
        return value;
    return std::round(value * *scale) / *scale;
}

// Font metrics take their resolution from a device. This one-pixel image fixes it, so widths do
// not depend on the screen; 72 dots per inch come to 2835 per metre.
const QPaintDevice &measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMetre = static_cast<int>(std::lround(pointsPerInch * inchesPerMetre));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

QFontMetricsF metrics(const QFont &font)
{
    return QFontMetricsF(font, &measuringDevice());
}

// Measured at 72 dots per inch, a small font is rounded to whole pixels and its glyphs' boxes
// are hinted outward: 7.5 points measure as a cap 7 high where 5.5 are drawn. Heights that
// place glyphs are read at this many times the resolution instead.
constexpr int preciseFactor = 16;

// Measures read on this device are 16 times too large, and whoever uses them must divide by
// `preciseFactor`.
const QPaintDevice &preciseMeasuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMetre = static_cast<int>(std::lround(pointsPerInch * preciseFactor * inchesPerMetre));
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

// What is measured of one font: its heights, and the widths of its texts.
struct FontMeasures
{
    QFont font;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    QHash<QString, double> widths;
    // Texts laid out once: drawing a laid-out text skips the shaping, and gives the same pixels.
    QHash<QString, QStaticText> laidOut;
};

// The items draw in a handful of fonts, found by the font itself (the same font shares its
// data, so finding it is a pointer comparison), per thread as Qt's fonts are.
FontMeasures &measuresOf(const QFont &font)
{
    constexpr std::size_t mostFonts = 16;
    // Held by pointer, so a reference given out survives the vector's growth. It does not survive
    // the clearing below, so it must not be kept across a call that may bring in a new font.
    thread_local std::vector<std::unique_ptr<FontMeasures>> kept;
    for (const auto &measures : kept) {
        if (measures->font == font)
            return *measures;
    }
    if (kept.size() >= mostFonts)
        kept.clear();
    const QFontMetricsF measured = metrics(font);
    kept.push_back(std::make_unique<FontMeasures>(
        FontMeasures { font, measured.ascent(), measured.descent(), measured.leading(), {}, {} }));
    return *kept.back();
}

// The reference points into the hash and lasts only until another text is laid out in this font.
// At 512 texts the whole cache is dropped, which bounds it without tracking use; texts still
// needed are laid out again.
const QStaticText &laidOut(const QFont &font, const QString &text)
{
    constexpr qsizetype mostKept = 512;
    auto &texts = measuresOf(font).laidOut;
    if (const auto found = texts.constFind(text); found != texts.cend())
        return *found;
    if (texts.size() >= mostKept)
        texts.clear();
    QStaticText made(text);
    // Left to guess, `QStaticText` could read a value holding tags as rich text.
    made.setTextFormat(Qt::PlainText);
    return *texts.insert(text, made);
}

// Shaping a text is the dearest part of an item's picture, and a figure's texts repeat: the
// widths measured are kept (a few hundred a font at most).
double textWidth(const QFont &font, const QString &text)
{
    constexpr qsizetype mostKept = 512;
    auto &widths = measuresOf(font).widths;
    if (const auto found = widths.constFind(text); found != widths.cend())
        return *found;
    const double width = metrics(font).horizontalAdvance(text);
    if (widths.size() >= mostKept)
        widths.clear();
    widths.insert(text, width);
    return width;
}

QFont font(const char *family, double points, QFont::Weight weight)
{
    QFont made { QString::fromLatin1(family) };
    made.setPointSizeF(points);
    made.setWeight(weight);
    // Keeps Qt from borrowing missing glyphs from other fonts, whose measures would differ.
    made.setStyleStrategy(QFont::NoFontMerging);
    return made;
}

// Hinting would round the label's small letters to whole pixels on a screen of scale 1, making
// each a row taller than its step leaves room for; unhinted, the letters keep their size.
QFont unhinted(QFont font)
{
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The label font at its drawn size, labelFontMagnification times its own.
const QFont &magnifiedLabelFont()
{
    static const QFont made
        = unhinted(font(BarItemPicture::textFamily, labelPoints * labelFontMagnification, QFont::Bold));
    return made;
}

// The font as the painter's device must be given it to draw at the same size in points. The
// fonts made are kept (a handful: a few fonts at a device's resolution), so each keeps the font
// engine it found.
QFont fontOn(const QPainter &painter, const QFont &font)
{
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : pointsPerInch;
    if (dpi == pointsPerInch)
        return font;
    constexpr qsizetype mostKept = 32;
    thread_local QHash<QString, QFont> kept;
    // The null character between the font's key and the resolution keeps the two from running
    // together.
    QString key = font.key();
    key.append(QChar(0)).append(QString::number(dpi));
    if (const auto found = kept.constFind(key); found != kept.cend())
        return *found;
    QFont onDevice = font;
    // A 12-point font on a device of 96 dots per inch is given as 12 * 72 / 96 = 9 points, which
    // draws 12 pixels high there, the same as 12 points at 72.
    onDevice.setPointSizeF(font.pointSizeF() * pointsPerInch / dpi);
    if (kept.size() >= mostKept)
        kept.clear();
    kept.insert(key, onDevice);
    return onDevice;
}

// The drawing rules count y upward from the bottom of the piece's rectangle; the
// painter counts downward. This is the one place the two meet.
struct UpwardFrame
{
    QRectF rectangle;

    double minX() const { return rectangle.left(); }
    double maxX() const { return rectangle.right(); }
    // The lowest height has the same number as Qt's top edge, because `down` mirrors within the
    // rectangle: `down(top)` is the bottom.
    double minY() const { return rectangle.top(); }
    double midY() const { return rectangle.center().y(); }
    double width() const { return rectangle.width(); }
    double height() const { return rectangle.height(); }
    // In a rectangle from 0 to 22, a height of 5 lies at y 17. `box` takes a lower left corner
    // while Qt wants the upper left, hence its `up + height`.
    double down(double up) const { return rectangle.top() + rectangle.bottom() - up; }
    QPointF point(double x, double up) const { return { x, down(up) }; }
    QRectF box(double x, double up, double width, double height) const
    {
        return { x, down(up + height), width, height };
    }
};

// Splits by grapheme, so a letter with combining marks or an emoji of several code points stays
// one character and is not torn apart in a label.
std::vector<QString> characters(const std::string &text)
{
    std::vector<QString> result;
    const QString all = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            result.push_back(all.mid(start, next - start));
        start = next;
    }
    return result;
}

std::optional<QColor> colourOfHex(const std::string &text)
{
    std::string_view hex = text;
    if (hex.starts_with('#'))
        hex.remove_prefix(1);
    unsigned long value = 0;
    const auto [stop, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    // Six digits must be there and all of them read: "#12AB3" fails on its length, and "12AB3G"
    // because parsing stops at the G.
    if (hex.size() != 6 || error != std::errc() || stop != hex.data() + hex.size())
        return std::nullopt;
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// `maximum` must be above zero, or the division gives infinity or no number; the graph code checks
// this before it gets here.
double fraction(double value, double maximum)
{
    return std::clamp(value / maximum, 0.0, 1.0);
}

// How high a sample rises in a graph of `height`, snapped to `scale`; none for a gap (a value
// that is not a number is drawn as a gap, like a missing one).
std::optional<double> riseOf(const std::optional<double> &sample, double maximum, double height,
    std::optional<double> scale)
{
    if (!sample || !std::isfinite(*sample))
        return std::nullopt;
    // With a maximum of 100, a sample of 33 rises 4.62 in a height of 14, and at scale 2 snaps to
    // 4.5. Samples above the maximum stop at the full height.
    return snapped(fraction(*sample, maximum) * height, scale);
}

// Runs of present samples; a missing sample ends a run.
std::vector<std::vector<QPointF>> graphRuns(const std::vector<std::optional<double>> &samples,
    double maximum, double left, double baseline, double height, double direction,
    std::optional<double> scale, const UpwardFrame &frame)
{
    const double spacing = graphWidth / (graphSlots - 1);
    const int count = static_cast<int>(samples.size());
    std::vector<std::vector<QPointF>> runs(1);
    for (int index = 0; index < count; ++index) {
        const auto rise = riseOf(samples[static_cast<std::size_t>(index)], maximum, height, scale);
        if (!rise) {
            runs.emplace_back();
            continue;
        }
        // Samples are set against the right edge: of ten, the first takes slot 20 and the last
        // slot 29, so a short history leaves the left side blank.
        const int slot = index + graphSlots - count;
        // With `direction` 1 the graph rises from its baseline, with -1 it hangs down from it.
        runs.back().push_back(frame.point(left + spacing * slot, baseline + direction * *rise));
    }
    // Gaps side by side, or at either end, leave empty runs. They must go, as `drawRuns` reads the
    // first and last point of each.
    std::erase_if(runs, [](const auto &run) { return run.empty(); });
    return runs;
}

// The rises a graph of `height` draws at `scale`; nothing for a graph that draws no line. Two
// graphs with the same rises draw the same pixels.
std::vector<std::optional<double>> drawnRises(const std::vector<std::optional<double>> &samples,
    double maximum, double height, double scale)
{
    std::vector<std::optional<double>> rises;
    // Written as a negation so that a maximum that is not a number is caught too. Two graphs
    // without a line compare equal, as both show only their track.
    if (!(maximum > 0))
        return rises;
    rises.reserve(samples.size());
    for (const auto &sample : samples)
        rises.push_back(riseOf(sample, maximum, height, scale));
    return rises;
}

// Graphs are compared by their snapped rises, other pieces by plain equality. With a maximum of
// 100 at scale 1, samples of 50 and 51 rise 7 and 7.14, both drawn at 7, so the graphs count as
// alike.
bool pieceDrawnAlike(const Content::Piece &a, const Content::Piece &b, double scale)
{
    const auto *graphA = std::get_if<Content::Graph>(&a);
    const auto *graphB = std::get_if<Content::Graph>(&b);
    if (graphA && graphB)
        return drawnRises(graphA->samples, graphA->maximum, graphHeight, scale)
            == drawnRises(graphB->samples, graphB->maximum, graphHeight, scale);
    const auto *mirroredA = std::get_if<Content::Mirrored>(&a);
    const auto *mirroredB = std::get_if<Content::Mirrored>(&b);
    if (mirroredA && mirroredB)
        return drawnRises(mirroredA->top, mirroredA->maximum, mirroredHalf, scale)
            == drawnRises(mirroredB->top, mirroredB->maximum, mirroredHalf, scale)
            && drawnRises(mirroredA->bottom, mirroredA->maximum, mirroredHalf, scale)
            == drawnRises(mirroredB->bottom, mirroredB->maximum, mirroredHalf, scale);
    return a == b;
}

void drawRuns(QPainter &painter, const std::vector<std::vector<QPointF>> &runs, double baseDown,
    const QColor &area, const QColor &line)
{
    QPen pen(line, graphLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const auto &run : runs) {
        // The filled path drops to the baseline at both ends to close the area. The line gets a
        // path of its own, or the sides and the base would be stroked as well.
        QPainterPath path(QPointF(run.front().x(), baseDown));
        for (const QPointF &point : run)
            path.lineTo(point);
        path.lineTo(run.back().x(), baseDown);
        path.closeSubpath();
        painter.fillPath(path, area);
        // A lone sample encloses no area and has no line, so it leaves no mark.
        if (run.size() < 2)
            continue;
        QPainterPath stroke(run.front());
        for (std::size_t index = 1; index < run.size(); ++index)
            stroke.lineTo(run[index]);
        painter.strokePath(stroke, pen);
    }
}

void drawSymbol(QPainter &painter, const BarSymbolImage &image, const UpwardFrame &frame)
{
    const double x = rounded(frame.minX() + (frame.width() - image.size.width()) / 2);
    const double y = rounded(frame.midY() - image.size.height() / 2);
    const QRectF box = frame.box(x, y, image.size.width(), image.size.height());
    painter.save();
    painter.setFont(fontOn(painter, BarItemPicture::symbolFont()));
    if (!image.level) {
        BarSymbols::drawGlyph(painter, box, image.glyph, image.outlined, Qt::black, image.badge);
        painter.restore();
        return;
    }
    painter.setPen(black(levelUnfilledAlpha));
    painter.drawText(box, Qt::AlignCenter, image.glyph);
    // The glyph is drawn twice: faint and whole, then opaque through a clip that leaves its lowest
    // part. A level of 0.25 in a box 16 high shows the bottom 4 points in full.
    const double filled = box.height() * *image.level;
    painter.setClipRect(QRectF(box.left(), box.bottom() - filled, box.width(), filled));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, image.glyph);
    painter.restore();
}

void drawRightAligned(QPainter &painter, const QFont &font, const QString &text, double right,
    double originUp, const UpwardFrame &frame)
{
    const FontMeasures &measures = measuresOf(font);
    // `originUp` is the bottom of the text's line: the baseline lies a descent above it and the
    // drawing point an ascent higher still. Aligned to the right, a figure keeps its right edge
    // while its width changes.
    const double baseline = frame.down(originUp) - measures.descent;
    PaintedTexts::draw(
        painter, QPointF(right - textWidth(font, text), baseline - measures.ascent), laidOut(font, text));
}

// Each overload draws one kind of piece into `frame`. `scale` is set for a bitmap, where graph and
// bar heights are snapped to its pixels, and empty for a vector drawing, whose final size is not
// known yet.
struct PieceDrawer
{
    QPainter &painter;
    UpwardFrame frame;
    const BarItemColours &colours;
    std::optional<double> scale;

    void operator()(const Content::Symbol &symbol) const
    {
        if (const auto image = BarItemPicture::symbolImage(symbol.name))
            drawSymbol(painter, *image, frame);
    }

    void operator()(const Content::Level &level) const
    {
        if (const auto image = BarItemPicture::levelImage(level.name, level.fraction))
            drawSymbol(painter, *image, frame);
    }

    void operator()(const Content::Text &text) const
    {
        const QFont &font = BarItemPicture::textFont();
        const FontMeasures &measured = measuresOf(font);
        // The line's height is rounded up, then half the spare room is rounded to whole points: in
        // a frame 22 high, a line of 17 leaves 5, and 2.5 rounds to 3 points from the bottom.
        const double lineHeight = std::ceil(measured.ascent + measured.descent + measured.leading);
        painter.setFont(fontOn(painter, font));
        painter.setPen(Qt::black);
        drawRightAligned(painter, font, QString::fromStdString(text.value), frame.maxX(),
            frame.minY() + rounded((frame.height() - lineHeight) / 2), frame);
    }

    void operator()(const Content::Stacked &stacked) const
    {
        const QFont &font = BarItemPicture::stackedFont();
        const FontMeasures &measured = measuresOf(font);
        const double lineHeight = std::ceil(measured.ascent + measured.descent);
        painter.setFont(fontOn(painter, font));
        painter.setPen(Qt::black);
        drawRightAligned(painter, font, QString::fromStdString(stacked.top), frame.maxX(),
            frame.midY() + 0.5, frame);
        // The upper line starts 0.5 above the middle, while the lower line reaches up to 1.5 above
        // it. The two overlap by 1 point, which draws the pair closer together.
        drawRightAligned(painter, font, QString::fromStdString(stacked.bottom), frame.maxX(),
            frame.midY() - lineHeight + 1.5, frame);
    }

    void operator()(const Content::Graph &graph) const
    {
        const double bottom = frame.midY() - graphHeight / 2;
        // The track comes before the check for samples, so an empty graph still shows its base
        // line.
        painter.fillRect(frame.box(frame.minX(), bottom, graphWidth, 1), colours.track);
        if (graph.samples.empty() || !(graph.maximum > 0))
            return;
        drawRuns(painter,
            graphRuns(graph.samples, graph.maximum, frame.minX(), bottom, graphHeight, 1, scale,
                frame),
            frame.down(bottom), colours.fill, Qt::black);
    }

    void operator()(const Content::Mirrored &mirrored) const
    {
        const double upper = frame.midY() + 0.5;
        // Works out at 0.5 below the middle, as `upper` is 0.5 above it. The halves grow away from
        // each other and share one maximum, so their heights can be compared.
        const double lowerTop = frame.midY() - mirroredHeight / 2 + mirroredHalf;
        painter.fillRect(frame.box(frame.minX(), upper, graphWidth, 1), colours.track);
        if (!mirrored.top.empty() && mirrored.maximum > 0)
            drawRuns(painter,
                graphRuns(mirrored.top, mirrored.maximum, frame.minX(), upper, mirroredHalf, 1,
                    scale, frame),
                frame.down(upper), colours.fill, Qt::black);
        painter.fillRect(frame.box(frame.minX(), lowerTop - 1, graphWidth, 1), colours.track);
        if (!mirrored.bottom.empty() && mirrored.maximum > 0)
            drawRuns(painter,
                graphRuns(mirrored.bottom, mirrored.maximum, frame.minX(), lowerTop,
                    mirroredHalf, -1, scale, frame),
                frame.down(lowerTop), colours.lowerFill, colours.lowerLine);
    }

    void operator()(const Content::Bars &bars) const
    {
        double x = frame.minX();
        const double bottom = frame.midY() - BarItemPicture::barHeightMaximum / 2;
        painter.setPen(Qt::NoPen);
        for (const double value : bars.fractions) {
            painter.setBrush(colours.track);
            painter.drawRoundedRect(frame.box(x, bottom, barWidth, BarItemPicture::barHeightMaximum),
                barCorner, barCorner);
            // The minimum is applied before the snap: a tiny fraction gets 1.5 points, which
            // become 2 at scale 1 and stay 1.5 at scale 2. A fraction of zero leaves only the
            // track.
            const double height = snapped(BarItemPicture::barHeight(value), scale);
            if (height > 0) {
                painter.setBrush(Qt::black);
                painter.drawRoundedRect(frame.box(x, bottom, barWidth, height), barCorner, barCorner);
            }
            x += barWidth + barGap;
        }
    }

    void operator()(const Content::Ring &ring) const
    {
        const QRectF circle = frame.box(frame.minX() + ringInset,
            rounded(frame.midY() - 7) + ringInset, ringDiameter, ringDiameter);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colours.track, ringLineWidth));
        painter.drawEllipse(circle);
        // The negated comparison also turns away a fraction that is not a number; the track alone
        // is then shown.
        if (!ring.fraction || !(*ring.fraction > 0))
            return;
        const double value = *ring.fraction;
        // Whole degrees, and at least 4 so that a small share can be seen: 0.25 sweeps 90, while
        // 0.005 comes to 1.8, rounds to 2 and is raised to 4.
        const double sweep = std::max(rounded(std::min(value, 1.0) * 360), ringMinimumSweep);
        // Round caps reach past the arc's ends. At a full circle the ends meet, so flat caps do
        // there.
        painter.setPen(QPen(Qt::black, ringLineWidth, Qt::SolidLine,
            value < 1 ? Qt::RoundCap : Qt::FlatCap));
        QPainterPath arc;
        // Qt counts angles anticlockwise from three o'clock: 90 is the top, and the negative sweep
        // below runs clockwise.
        arc.arcMoveTo(circle, 90);
        arc.arcTo(circle, 90, -sweep);
        painter.drawPath(arc);
    }

    void operator()(const Content::Label &label) const
    {
        // Asked for before the painter is scaled, since the letters are fitted to device pixels
        // through the transform as it stands now.
        const auto letters = BarItemPicture::labelLetters(label.text, frame.rectangle, painter.deviceTransform());
        // A font's size in points is rounded to whole pixels at its resolution, so 7.5 points
        // would draw as 8: the letters are drawn at twice the size on a painter of half the scale.
        painter.save();
        painter.scale(1 / labelFontMagnification, 1 / labelFontMagnification);
        painter.setFont(fontOn(painter, magnifiedLabelFont()));
        painter.setPen(colours.labelText);
        // The origins are in unscaled points, so they are doubled to cancel the painter's half
        // scale.
        for (const auto &letter : letters)
            PaintedTexts::draw(painter, letter.origin * labelFontMagnification, letter.text);
        painter.restore();
    }

    void operator()(const Content::Swatch &swatch) const
    {
        // The half points put the middle of the 1-point outline on pixel centres at scale 1, so it
        // fills one row instead of blurring over two. Outline included, the square takes 14 + 1 =
        // 15 points, the swatch's width.
        const QRectF square = frame.box(frame.minX() + 0.5,
            rounded(frame.midY() - swatchSide / 2 - 0.5) + 0.5, swatchSide, swatchSide);
        QPainterPath path;
        path.addRoundedRect(square, swatchCorner, swatchCorner);
        // A colour that cannot be read leaves the outline alone.
        if (const auto colour = colourOfHex(swatch.colour))
            painter.fillPath(path, *colour);
        QColor outline = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f);
        painter.strokePath(path, QPen(outline, 1));
    }
};

struct PieceMeasurer
{
    double operator()(const Content::Symbol &symbol) const
    {
        const auto image = BarItemPicture::symbolImage(symbol.name);
        // A name without a glyph still takes 16 points, which the drawer leaves blank.
        return image ? std::ceil(image->size.width()) : symbolFallbackWidth;
    }
    double operator()(const Content::Level &level) const
    {
        const auto image = BarItemPicture::levelImage(level.name, level.fraction);
        return image ? std::ceil(image->size.width()) : symbolFallbackWidth;
    }
    double operator()(const Content::Text &text) const
    {
        // Measured by `widest` and not by the value shown, so the item keeps its width while its
        // figure changes.
        return std::ceil(textWidth(BarItemPicture::textFont(), QString::fromStdString(text.widest)));
    }
    double operator()(const Content::Stacked &stacked) const
    {
        const QFont &font = BarItemPicture::stackedFont();
        // The texts shown count as well as `widest`, so a line longer than expected widens the
        // piece instead of running out of it on the left.
        return std::ceil(std::max({ textWidth(font, QString::fromStdString(stacked.top)),
            textWidth(font, QString::fromStdString(stacked.bottom)),
            textWidth(font, QString::fromStdString(stacked.widest)) }));
    }
    double operator()(const Content::Graph &) const { return graphWidth; }
    double operator()(const Content::Mirrored &) const { return graphWidth; }
    double operator()(const Content::Bars &bars) const
    {
        const double count = static_cast<double>(bars.fractions.size());
        // Three bars take 3 * 4.5 + 2 * 2.5 = 18.5 points. Without bars the piece keeps the width
        // of one, and the inner `max` keeps the number of gaps from falling below zero.
        return std::max(count * barWidth + std::max(count - 1, 0.0) * barGap, barWidth);
    }
    double operator()(const Content::Ring &) const { return ringWidth; }
    double operator()(const Content::Label &label) const
    {
        return BarItemPicture::labelWidth(label.text);
    }
    double operator()(const Content::Swatch &) const { return swatchWidth; }
};

// Lays the pieces out left to right, each as wide as it measures, 4 points apart.
void drawPieces(QPainter &painter, const std::vector<Content::Piece> &pieces,
    const std::vector<double> &widths, double height, const BarItemColours &colours,
    std::optional<double> scale)
{
    double x = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // The pieces change the pen, brush, font and render hints; saving around each keeps its
        // settings out of the next.
        painter.save();
        BarItemPicture::drawPiece(painter, pieces[index], QRectF(x, 0, widths[index], height),
            colours, scale);
        painter.restore();
        x += widths[index] + BarItemPicture::pieceGap;
    }
}

std::vector<double> widthsOf(const std::vector<Content::Piece> &pieces)
{
    std::vector<double> widths;
    for (const auto &piece : pieces)
        widths.push_back(BarItemPicture::pieceWidth(piece).width());
    return widths;
}

double totalWidth(const std::vector<double> &widths)
{
    // Returning early matters: `widths.size() - 1` below is unsigned and would wrap around for an
    // empty list.
    if (widths.empty())
        return 0;
    double sum = 0;
    for (const double width : widths)
        sum += width;
    // Gaps lie only between pieces: widths of 16 and 30 give 16 + 30 + 4 = 50.
    return std::ceil(sum + BarItemPicture::pieceGap * static_cast<double>(widths.size() - 1));
}

// One map serves plain symbols, under their name, and level symbols, under the name with a
// percentage from `levelKey`.
std::map<std::string, BarSymbolImage> &symbolCache()
{
    static std::map<std::string, BarSymbolImage> cache;
    return cache;
}

std::optional<BarSymbolImage> makeSymbol(const std::string &name, std::optional<double> level)
{
    const auto glyph = BarSymbols::glyph(name);
    if (!glyph)
        return std::nullopt;
    const char32_t codepoint = *glyph;
    // Every symbol gets a square box as wide as the font's size in points, whatever the shape of
    // its glyph, so symbols take equal room.
    const double side = BarItemPicture::symbolFont().pointSizeF();
    return BarSymbolImage { QString::fromUcs4(&codepoint, 1), QSizeF(side, side), level,
        BarSymbols::isOutlined(name), BarSymbols::badge(name) };
}

} // namespace

double BarItemPicture::barHeight(double fraction)
{
    // Zero, negative values and values that are not numbers give no bar, and values above 1 a full
    // one. In between the bar is at least 1.5 points high, so a small share does not vanish.
    if (!(fraction > 0))
        return 0;
    if (fraction > 1)
        return barHeightMaximum;
    return std::max(barHeightMaximum * fraction, barMinimum);
}

double BarItemPicture::menuBarFontSize()
{
    return menuBarFontPoints;
}

const QFont &BarItemPicture::textFont()
{
    static const QFont made = font(textFamily, menuBarFontSize(), QFont::Normal);
    return made;
}

const QFont &BarItemPicture::stackedFont()
{
    static const QFont made = font(textFamily, 9, QFont::DemiBold);
    return made;
}

const QFont &BarItemPicture::labelFont()
{
    static const QFont made = unhinted(font(textFamily, labelPoints, QFont::Bold));
    return made;
}

const QFont &BarItemPicture::symbolFont()
{
    // The font has to be loaded before its family is asked for; the static's initialiser does
    // both, in that order and once.
    static const QFont made = [] {
        BarSymbols::loadFont();
        return font(BarSymbols::fontFamily.data(), symbolPoints, QFont::Normal);
    }();
    return made;
}

BarItemColours BarItemPicture::colours(bool increaseContrast)
{
    // The colours are black throughout and differ in alpha, since a template picture serves only
    // as a mask that is tinted later. Increased contrast raises each alpha, the first from 0.28 to
    // 0.55.
    if (increaseContrast)
        return { black(0.55), black(0.65), black(0.5), black(0.85), black(1.0) };
    return { black(0.28), black(0.45), black(0.3), black(0.6), black(0.72) };
}

QSizeF BarItemPicture::pieceWidth(const BarItemContent::Piece &piece)
{
    return { std::visit(PieceMeasurer {}, piece), height };
}

double BarItemPicture::labelWidth(const std::string &text)
{
    double widest = 0;
    // A label's letters stand one above the other, so the widest letter sets the width, not their
    // sum.
    for (const QString &letter : characters(text))
        widest = std::max(widest, textWidth(labelFont(), letter));
    return std::ceil(widest);
}

namespace {

// A y (down) of the painter moved to the nearest line of a grid `gridPixels` device pixels apart;
// unmoved through a transform that turns or shears.
double ontoDeviceGrid(double y, const QTransform &toDevice, double gridPixels)
{
    // Types up to `TxScale` only move and scale. Past them a y alone does not fix a device row,
    // and a zero `m22` would divide by zero below.
    if (toDevice.type() > QTransform::TxScale || toDevice.m22() == 0 || gridPixels <= 0)
        return y;
    // To device pixels, rounded, and back: with a scale of 2, an offset of 1 and a grid of 1, y
    // 3.3 is 7.6 on the device, goes to 8 and comes back as 3.5.
    const double device = toDevice.m22() * y + toDevice.dy();
    return (std::round(device / gridPixels) * gridPixels - toDevice.dy()) / toDevice.m22();
}

} // namespace

std::vector<BarItemPicture::LabelLetter> BarItemPicture::labelLetters(
    const std::string &text, const QRectF &rectangle, const QTransform &toDevice)
{
    const QFontMetricsF precise(labelFont(), &preciseMeasuringDevice());
    const auto letters = characters(text);
    const double cap = precise.capHeight() / preciseFactor;
    // At 6.7 points a letter's cap leaves little more than a point: a baseline off the pixel grid
    // blurs that gap shut, and the letters read as one glyph.
    const double pixelsPerPoint = std::abs(toDevice.m22());
    // One device pixel in points, 0.5 at scale 2. A transform without vertical scale gets 1, which
    // only keeps the divisions below valid.
    const double grid = pixelsPerPoint > 0 ? 1 / pixelsPerPoint : 1.0;
    // Snapped, the baselines stand a whole number of grid steps apart, some less than 6.7 points;
    // where the shorter leaves no whole pixel between a baseline and the next letter's cap (at
    // scale 1), every step is rounded up instead.
    const double shorterStep = std::floor(labelLineStep / grid + 1e-9) * grid;
    // With a cap of 5.5 at scale 1, the shorter step is 6 and leaves half a pixel, so the step
    // becomes 7. At scale 2 it is 6.5 and leaves 2 pixels, so 6.7 stays.
    const double step = pixelsPerPoint <= 0 || (shorterStep - cap) * pixelsPerPoint >= 1
        ? labelLineStep
        : std::ceil(labelLineStep / grid - 1e-9) * grid;
    const UpwardFrame frame { rectangle };
    const double count = static_cast<double>(letters.size());
    // The column is centred by its capitals, from the top of the first to the last baseline: three
    // letters with a cap of 5.5 and a step of 7 stand 19.5 high, so the top is 9.75 above the
    // middle.
    const double top = frame.midY() + (cap + step * std::max(count - 1, 0.0)) / 2;
    std::vector<LabelLetter> laidOut;
    for (std::size_t index = 0; index < letters.size(); ++index) {
        // The grid passed comes to 1 device pixel, or to 0 where there is no vertical scale, which
        // leaves the baseline unmoved.
        const double baseline = ontoDeviceGrid(
            frame.down(top - cap - step * static_cast<double>(index)), toDevice, grid * pixelsPerPoint);
        const double x = frame.minX() + (frame.width() - precise.horizontalAdvance(letters[index]) / preciseFactor) / 2;
        const QPointF origin(x, baseline);
        const QRectF ink = precise.tightBoundingRect(letters[index]);
        // The ink box is measured from the letter's own origin at 16 times the size, so it is
        // scaled down first and then moved into place.
        laidOut.push_back({ letters[index], origin,
            QRectF(ink.topLeft() / preciseFactor, ink.size() / preciseFactor).translated(origin) });
    }
    return laidOut;
}

std::optional<BarSymbolImage> BarItemPicture::symbolImage(const std::string &name)
{
    auto &cache = symbolCache();
    if (const auto found = cache.find(name); found != cache.end())
        return found->second;
    auto made = makeSymbol(name, std::nullopt);
    // Only symbols that exist are kept; an unknown name is looked up again at each call.
    if (made)
        cache.emplace(name, *made);
    return made;
}

std::string BarItemPicture::levelKey(const std::string &name, double value)
{
    // Keyed by whole percent, a symbol has at most 101 level entries, however finely its value
    // moves: 0.496 and 0.504 both end in "@50".
    const double clamped = std::clamp(value, 0.0, 1.0);
    return name + "@" + std::to_string(static_cast<long>(std::lround(clamped * 100)));
}

std::optional<BarSymbolImage> BarItemPicture::levelImage(const std::string &name, double value)
{
    auto &cache = symbolCache();
    const std::string key = levelKey(name, value);
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    // The first value to reach a key sets the level for that whole percent; later ones are at most
    // about a percent away from it.
    auto made = makeSymbol(name, std::clamp(value, 0.0, 1.0));
    if (made)
        cache.emplace(key, *made);
    return made;
}

std::size_t BarItemPicture::symbolCacheSize()
{
    return symbolCache().size();
}

void BarItemPicture::drawPiece(QPainter &painter, const BarItemContent::Piece &piece,
    const QRectF &rectangle, const BarItemColours &colours, std::optional<double> scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    std::visit(PieceDrawer { painter, UpwardFrame { rectangle }, colours, scale }, piece);
}

double BarItemPicture::contentWidth(const BarItemContent &content)
{
    return totalWidth(widthsOf(content.pieces));
}

BarItemImage BarItemPicture::vectorImage(const BarItemContent &content, bool increaseContrast)
{
    const std::vector<double> widths = widthsOf(content.pieces);
    const BarItemColours drawing = colours(increaseContrast);
    BarItemImage image;
    image.size = QSizeF(totalWidth(widths), height);
    image.isTemplate = !content.hasSwatch();
    image.accessibilityDescription = QString::fromStdString(content.accessibilityLabel);
    // Pieces, widths and colours are captured by value, so the image can be drawn after the
    // content is gone. No scale is passed, as the size on screen is decided by whoever draws it.
    image.draw = [pieces = content.pieces, widths, drawing, stale = content.stale](QPainter &painter,
                     const QRectF &box) {
        painter.save();
        painter.translate(box.topLeft());
        // Multiplied into the painter's opacity, not put in its place, so fading set by the caller
        // still counts.
        if (stale)
            painter.setOpacity(painter.opacity() * staleOpacity);
        drawPieces(painter, pieces, widths, box.height(), drawing, std::nullopt);
        painter.restore();
    };
    return image;
}

BarItemPicture BarItemPicture::render(const BarItemContent &content, bool increaseContrast,
    double scale)
{
    QImage canvas;
    return render(content, increaseContrast, scale, canvas);
}

BarItemPicture BarItemPicture::render(
    const BarItemContent &content, bool increaseContrast, double scale, QImage &canvas)
{
    const std::vector<double> widths = widthsOf(content.pieces);
    const double width = totalWidth(widths);
    // Rounded up so that a fractional scale cuts nothing off: 51 points at scale 1.25 are 63.75,
    // so 64 pixels.
    const QSize pixelSize(static_cast<int>(std::ceil(scale * width)),
        static_cast<int>(std::ceil(scale * height)));
    // The caller's canvas is used again while the size stays the same, which saves an allocation
    // at each render; the fill below then has to wipe the last picture.
    if (canvas.size() != pixelSize)
        canvas = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A width of zero or a failed allocation leaves a null image. The result then carries the
    // vector drawing and no pixels, and `operator==` does not treat it as equal to another.
    if (canvas.isNull())
        return { vectorImage(content, increaseContrast), {}, scale };
    canvas.fill(Qt::transparent);
    canvas.setDevicePixelRatio(scale);
    // At 72 dots per inch, `fontOn` hands fonts back unchanged and the drawn text matches the
    // widths measured.
    const int dotsPerMetre = static_cast<int>(std::lround(pointsPerInch * inchesPerMetre));
    canvas.setDotsPerMeterX(dotsPerMetre);
    canvas.setDotsPerMeterY(dotsPerMetre);
    {
        // The scope ends the painter before the canvas is copied, as an image should not be read
        // while it is being painted on.
        QPainter painter(&canvas);
        if (!painter.isActive())
            return { vectorImage(content, increaseContrast), {}, scale };
        if (content.stale)
            painter.setOpacity(staleOpacity);
        drawPieces(painter, content.pieces, widths, height, colours(increaseContrast), scale);
    }
    // A deep copy, so the canvas shares its pixels with no picture; were they shared, the next
    // fill would have to allocate new ones.
    QImage bitmap = canvas.copy();
    BarItemPicture picture;
    picture.image.size = QSizeF(width, height);
    picture.image.isTemplate = !content.hasSwatch();
    picture.image.accessibilityDescription = QString::fromStdString(content.accessibilityLabel);
    picture.pixels = QByteArray(reinterpret_cast<const char *>(bitmap.constBits()),
        static_cast<qsizetype>(bitmap.sizeInBytes()));
    picture.image.bitmap = std::move(bitmap);
    picture.scale = scale;
    return picture;
}

double BarItemPicture::screenScale(const std::vector<double> &screenScales)
{
    // The floor is also the answer when there are no screens. The largest scale is taken, so one
    // bitmap has enough pixels for each screen.
    double largest = minimumScale;
    for (const double scale : screenScales)
        largest = std::max(largest, scale);
    return largest;
}

double BarItemPicture::screenScale()
{
    std::vector<double> scales;
    for (const QScreen *screen : QGuiApplication::screens())
        scales.push_back(screen->devicePixelRatio());
    return screenScale(scales);
}

bool BarItemPicture::drawnAlike(const std::vector<BarItemContent::Piece> &a,
    const std::vector<BarItemContent::Piece> &b, double scale)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (!pieceDrawnAlike(a[index], b[index], scale))
            return false;
    }
    return true;
}

bool BarItemPicture::pixelsEqual(const BarItemPicture &a, const BarItemPicture &b)
{
    return a.pixels == b.pixels;
}

bool operator==(const BarItemPicture &a, const BarItemPicture &b)
{
    // Pictures without pixels are unequal, even to themselves, so `update` gives such an image out
    // again whenever it renders.
    return a.scale == b.scale && a.image.size == b.image.size && !a.pixels.isEmpty()
        && BarItemPicture::pixelsEqual(a, b);
}

BarItemPainter::Update BarItemPainter::update(const BarItemContent &newContent, bool force,
    bool increaseContrast, double scale)
{
    // The content is replaced even when nothing is drawn. Small moves still cannot add up unseen:
    // alike means equal snapped rises, so if each step is alike, the first and last are too.
    std::optional<BarItemContent> previous = std::exchange(content, newContent);
    Update result;
    // Figures that moved less than a pixel of the graph draw the picture already shown.
    const bool shouldRender = force || !previous || !picture || picture->scale != scale
        || !BarItemPicture::drawnAlike(previous->pieces, newContent.pieces, scale);
    // A forced render is asked for because the kept pictures may be out of date.
    if (force)
        keptPictures.clear();
    if (shouldRender) {
        BarItemPicture rendered = keptOrRendered(newContent, increaseContrast, scale);
        // Different content can still come out as the same pixels. The picture shown then stays,
        // `result.image` stays unset and `imagesGiven` does not count up.
        if (!picture || !(rendered == *picture)) {
            result.image = rendered.image;
            picture = std::move(rendered);
            imagesGiven += 1;
        }
    }
    // Checked apart from the picture, since the label can change while the pixels do not; the
    // first update reports it in any case.
    if (!previous || !sameText(previous->accessibilityLabel, newContent.accessibilityLabel))
        result.accessibilityLabel = newContent.accessibilityLabel;
    return result;
}

BarItemPicture BarItemPainter::keptOrRendered(
    const BarItemContent &newContent, bool increaseContrast, double scale)
{
    // A kept picture is used only when contrast, scale and the whole content match. The list runs
    // from the least to the most recently used.
    const auto kept = std::find_if(keptPictures.begin(), keptPictures.end(), [&](const KeptPicture &one) {
        return one.increaseContrast == increaseContrast && one.picture.scale == scale
            && one.content == newContent;
    });
    if (kept != keptPictures.end()) {
        // Moves the match to the back and keeps the order of the rest: a hit on the first of A, B,
        // C gives B, C, A.
        std::rotate(kept, std::next(kept), keptPictures.end());
        return keptPictures.back().picture;
    }
    BarItemPicture rendered = BarItemPicture::render(newContent, increaseContrast, scale, canvas);
    // The front is the entry unused for longest, thanks to the rotation above, so it is the one to
    // make room.
    if (keptPictures.size() >= mostKeptPictures)
        keptPictures.erase(keptPictures.begin());
    keptPictures.push_back({ newContent, increaseContrast, rendered });
    return rendered;
}

} // namespace tarnwick
