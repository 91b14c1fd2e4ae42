#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QImage>
#include <QRectF>
#include <QRegion>

#include <optional>

class QPainter;

namespace tarnwick {

// The frosted, lightly tinted surface of every standard panel, with hairline edges, a highlight
// along its top and a soft shadow that falls only outside it. It takes no clicks: the panel
// paints `paintBehind` before its content and `paintOver` after it. Main thread only.
class BarPanelGlass
{
public:
    // Its colours; each also has its own values under increased contrast where it needs them.
    static const BarColor &glassFill();
    static const BarColor &glassHighlight();
    static const BarColor &glassEdge();
    static const BarColor &glassOutline();
    static const BarColor &shadowFar();
    static const BarColor &shadowNear();

    static constexpr double farShadowBlur = 35;
    static constexpr double farShadowDrop = 28;
    static constexpr double nearShadowBlur = 8;
    static constexpr double nearShadowDrop = 6;
    static constexpr double hairlineWidth = 0.5;
    // How far the shadow's picture reaches beyond the panel on every side.
    static constexpr double shadowReach = 80;
    // How many shadow pictures this process has blurred: one per size and appearance, kept for
    // the repaints.
    static int shadowsMade();

    // Where the top highlight has faded out, as a share of the height.
    static double highlightFadeStop(double cornerRadius);

    explicit BarPanelGlass(double cornerRadius) : m_cornerRadius(cornerRadius) { }

    // The shadow, then the frost, then the tint.
    void paintBehind(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;
    // The frost, then the tint: for a panel whose window has no room around it for the shadow.
    void paintFrost(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;
    // The frost's border, the top highlight, the inner and outer hairlines, the contrast edge.
    void paintOver(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;

    // Whether any of `exposed` lies where the shadow around a panel at `bounds` can fall: a
    // repaint wholly inside the panel's rounded shape has none of it to draw.
    bool shadowMeets(const QRegion &exposed, const QRectF &bounds) const;
    // Made once for each size, radius, appearance and pixel ratio, and kept.
    void paintOuterShadow(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;
    void paintTopEdge(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;

private:
    double m_cornerRadius;
};

// One layer of the glass, painted once into a picture for its size, appearance and pixel ratio and
// drawn from it after: a blinking text cursor repaints a few pixels of the panel, and the glass's
// paths, strokes and gradients cost the same however few pixels they reach. The picture lives as
// long as the layer, so a closed panel gives it back. Main thread only.
class BarPanelGlassLayer
{
public:
    using Paint = void (BarPanelGlass::*)(QPainter &, const QRectF &, const BarAppearanceState &) const;

    BarPanelGlassLayer(double cornerRadius, Paint paint) : m_glass(cornerRadius), m_paint(paint) { }

    // Draws the layer for a panel filling `size` from the painter's origin; the painter's clip,
    // the repaint's region, limits what is copied. Nothing is drawn for an `exposed` region
    // where the layer is wholly clear, as it is around a key typed in the panel's middle; without
    // one the whole layer is drawn.
    void paint(QPainter &painter, const QSize &size, const BarAppearanceState &appearance,
        const QRegion &exposed = {});

    // How many pictures layers in this process have painted.
    static int picturesMade();

private:
    struct Key
    {
        QSize size;
        double pixelRatio = 1;
        BarAppearanceState appearance;

        friend bool operator==(const Key &, const Key &) = default;
    };

    BarPanelGlass m_glass;
    Paint m_paint;
    std::optional<Key> m_key;
    QImage m_picture;
    // The largest rectangle, inset alike from every side, where the picture is wholly clear.
    std::optional<QRect> m_clearMiddle;
};

} // namespace tarnwick
