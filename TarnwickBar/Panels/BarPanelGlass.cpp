#include <TarnwickBar/Panels/BarPanelGlass.h>

#include <TarnwickBar/Panels/BarPanelStyle.h>
#include <TarnwickKit/Interface/GlassSurface.h>

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace tarnwick {

namespace {

QColor rgba(int red, int green, int blue, double opacity)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(opacity);
    return colour;
}

QColor white(double opacity)
{
    return rgba(255, 255, 255, opacity);
}

QColor black(double opacity)
{
    return rgba(0, 0, 0, opacity);
}

KitAppearance kitAppearance(const BarAppearanceState &appearance)
{
    return { appearance.isDark ? KitColourScheme::dark : KitColourScheme::light,
        appearance.increasedContrast };
}

// A soft blur: down to a fraction of the size and smoothly back up.
QImage blurred(const QImage &picture, double radius)
{
    const double factor = std::max(1.0, radius / 3);
    const QSize small(std::max(1, int(picture.width() / factor)),
        std::max(1, int(picture.height() / factor)));
    return picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage shadowLayer(const QSize &pixels, double scale, double radius, const QRectF &shape,
    const QColor &colour, double blur)
{
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.fillPath(GlassSurface::shape(shape, radius), colour);
    painter.end();
    return blurred(layer, blur * scale);
}

// What the shadow's picture depends on. Its colours stand for the appearance.
struct ShadowKey
{
    QSizeF size;
    double cornerRadius = 0;
    double pixelRatio = 1;
    QRgb far = 0;
    QRgb near = 0;

    friend bool operator==(const ShadowKey &, const ShadowKey &) = default;
};

// The blurred shadow around a panel of the key's size, reaching `shadowReach` beyond it, with
// the panel's own shape cut out.
QImage makeShadow(const ShadowKey &key)
{
    const double reach = BarPanelGlass::shadowReach;
    const QSizeF size = key.size + 2 * QSizeF(reach, reach);
    const QSize pixels = (size * key.pixelRatio).toSize();
    const auto layer = [&](double drop, QRgb colour, double blur) {
        return shadowLayer(pixels, key.pixelRatio, key.cornerRadius,
            QRectF(QPointF(reach, reach + drop), key.size), QColor::fromRgba(colour), blur);
    };
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter layers(&shadow);
    layers.drawImage(0, 0, layer(BarPanelGlass::farShadowDrop, key.far, BarPanelGlass::farShadowBlur));
    layers.drawImage(0, 0, layer(BarPanelGlass::nearShadowDrop, key.near, BarPanelGlass::nearShadowBlur));
    // Only what falls outside the panel (and half a point beyond its edge) remains.
    layers.setRenderHint(QPainter::Antialiasing);
    layers.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    layers.scale(key.pixelRatio, key.pixelRatio);
    layers.fillPath(GlassSurface::shape(QRectF(QPointF(reach, reach), key.size).adjusted(-0.5, -0.5, 0.5, 0.5),
                        key.cornerRadius + 0.5),
        Qt::black);
    layers.end();
    shadow.setDevicePixelRatio(key.pixelRatio);
    return shadow;
}

// The ratio of the pixels painted: a widget rendered into a picture paints through its own
// painter, but onto the picture's pixels.
double pixelRatio(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device() ? painter.device()->devicePixelRatioF() : 1;
}

int shadowCount = 0;
int layerPictureCount = 0;

// The shadows last made: blurring one costs milliseconds, and a panel is painted again for every
// blink of a text cursor in it. Two, for the panel and a panel being replaced.
const QImage &keptShadow(const ShadowKey &key)
{
    static std::deque<std::pair<ShadowKey, QImage>> kept;
    constexpr std::size_t keptCount = 2;
    const auto found = std::ranges::find(kept, key, &std::pair<ShadowKey, QImage>::first);
    if (found != kept.end())
        return found->second;
    if (kept.size() == keptCount)
        kept.pop_back();
    kept.emplace_front(key, makeShadow(key));
    ++shadowCount;
    return kept.front().second;
}

} // namespace

const BarColor &BarPanelGlass::glassFill()
{
    static const BarColor colour { rgba(246, 247, 251, 0.62), rgba(36, 37, 44, 0.58),
        rgba(246, 247, 251, 0.96), rgba(36, 37, 44, 0.96) };
    return colour;
}

const BarColor &BarPanelGlass::glassHighlight()
{
    static const BarColor colour { white(0.8), white(0.14), std::nullopt, std::nullopt };
    return colour;
}

const BarColor &BarPanelGlass::glassEdge()
{
    static const BarColor colour { white(0.5), white(0.12), std::nullopt, std::nullopt };
    return colour;
}

const BarColor &BarPanelGlass::glassOutline()
{
    static const BarColor colour { black(0.07), black(0.5), black(0.4), white(0.4) };
    return colour;
}

const BarColor &BarPanelGlass::shadowFar()
{
    static const BarColor colour { rgba(30, 30, 70, 0.2), black(0.45), std::nullopt, std::nullopt };
    return colour;
}

const BarColor &BarPanelGlass::shadowNear()
{
    static const BarColor colour { rgba(30, 30, 70, 0.08), black(0.25), std::nullopt, std::nullopt };
    return colour;
}

int BarPanelGlass::shadowsMade()
{
    return shadowCount;
}

double BarPanelGlass::highlightFadeStop(double cornerRadius)
{
    return std::min(2 * cornerRadius / 120, 0.5);
}

void BarPanelGlass::paintBehind(QPainter &painter, const QRectF &bounds,
    const BarAppearanceState &appearance) const
{
    paintOuterShadow(painter, bounds, appearance);
    paintFrost(painter, bounds, appearance);
}

void BarPanelGlass::paintFrost(QPainter &painter, const QRectF &bounds,
    const BarAppearanceState &appearance) const
{
    GlassSurface::paintBackground(painter, bounds, m_cornerRadius, GlassClarity::regular,
        kitAppearance(appearance));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassSurface::shape(bounds, m_cornerRadius), glassFill().color(appearance));
    painter.restore();
}

void BarPanelGlass::paintOver(QPainter &painter, const QRectF &bounds,
    const BarAppearanceState &appearance) const
{
    GlassSurface::paintBorder(painter, bounds, m_cornerRadius);
    paintTopEdge(painter, bounds, appearance);
    strokeInside(painter, bounds, m_cornerRadius, glassEdge().color(appearance), hairlineWidth);
    // The outer hairline is centred 0.5 pt outside the edge: between 0.25 and 0.75 pt out.
    strokeInside(painter, bounds.adjusted(-0.75, -0.75, 0.75, 0.75), m_cornerRadius + 0.75,
        glassOutline().color(appearance), hairlineWidth);
    BarContrastEdge::paint(painter, bounds, m_cornerRadius, appearance);
}

void BarPanelGlass::paintTopEdge(QPainter &painter, const QRectF &bounds,
    const BarAppearanceState &appearance) const
{
    const QColor highlight = glassHighlight().color(appearance);
    QColor faded = highlight;
    faded.setAlphaF(0);
    QLinearGradient gradient(bounds.center().x(), bounds.top(), bounds.center().x(),
        bounds.top() + bounds.height() * highlightFadeStop(m_cornerRadius));
    gradient.setColorAt(0, highlight);
    gradient.setColorAt(1, faded);
    QPen pen(QBrush(gradient), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(GlassSurface::shape(bounds.adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius));
    painter.restore();
}

bool BarPanelGlass::shadowMeets(const QRegion &exposed, const QRectF &bounds) const
{
    // The shape holds the whole width between its corners' arcs and the whole height between
    // them; whole pixels inside either band are the panel's own.
    const auto inside = [](const QRectF &band) {
        const QPoint topLeft(int(std::ceil(band.left())), int(std::ceil(band.top())));
        const QPoint bottomRight(
            int(std::floor(band.right())) - 1, int(std::floor(band.bottom())) - 1);
        return QRegion(QRect(topLeft, bottomRight));
    };
    const QRegion shape = inside(bounds.adjusted(0, m_cornerRadius, 0, -m_cornerRadius))
        + inside(bounds.adjusted(m_cornerRadius, 0, -m_cornerRadius, 0));
    return !exposed.subtracted(shape).isEmpty();
}

void BarPanelGlass::paintOuterShadow(QPainter &painter, const QRectF &bounds,
    const BarAppearanceState &appearance) const
{
    const ShadowKey key { bounds.size(), m_cornerRadius, pixelRatio(painter),
        shadowFar().color(appearance).rgba(), shadowNear().color(appearance).rgba() };
    painter.drawImage(bounds.topLeft() - QPointF(shadowReach, shadowReach), keptShadow(key));
}

namespace {

// In the picture's logical pixels; empty where its ink reaches the middle. The picture is the one
// drawn, eight bits a channel: a coat too faint for eight bits adds nothing where it is drawn.
QRect clearMiddle(const QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const int half = (std::min(width, height) + 1) / 2;
    int inset = 0;
    for (int y = 0; y < height && inset < half; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) != 0)
                inset = std::max(inset, std::min({ x, y, width - 1 - x, height - 1 - y }) + 1);
        }
    }
    if (inset >= half)
        return {};
    const double ratio = picture.devicePixelRatio();
    const QPoint topLeft(int(std::ceil(inset / ratio)), int(std::ceil(inset / ratio)));
    const QPoint end(int(std::floor((width - inset) / ratio)), int(std::floor((height - inset) / ratio)));
    return QRect(topLeft, end - QPoint(1, 1));
}

} // namespace

void BarPanelGlassLayer::paint(QPainter &painter, const QSize &size, const BarAppearanceState &appearance,
    const QRegion &exposed)
{
    const Key key { size, pixelRatio(painter), appearance };
    if (key != m_key) {
        // Sixteen bits a channel: the layer's fills and strokes meet one another before they meet
        // what lies under the panel, and in eight bits that order rounds a step away from
        // painting them straight onto it.
        m_picture = QImage((QSizeF(size) * key.pixelRatio).toSize(), QImage::Format_RGBA64_Premultiplied);
        m_picture.setDevicePixelRatio(key.pixelRatio);
        m_picture.fill(Qt::transparent);
        QPainter layer(&m_picture);
        (m_glass.*m_paint)(layer, QRectF(QPointF(), QSizeF(size)), appearance);
        layer.end();
        m_picture.convertTo(QImage::Format_ARGB32_Premultiplied);
        m_clearMiddle.reset();
        m_key = key;
        ++layerPictureCount;
    }
    if (!exposed.isEmpty()) {
        // Measured once a repaint asks: a layer always drawn whole never pays for it.
        if (!m_clearMiddle)
            m_clearMiddle = clearMiddle(m_picture);
        if (exposed.subtracted(*m_clearMiddle).isEmpty())
            return;
    }
    painter.drawImage(QPointF(), m_picture);
}

int BarPanelGlassLayer::picturesMade()
{
    return layerPictureCount;
}

} // namespace tarnwick
