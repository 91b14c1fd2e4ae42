#pragma once

#include <TarnwickBar/Controls/BarPalette.h>

#include <QRectF>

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
    // The frost's border, the top highlight, the inner and outer hairlines, the contrast edge.
    void paintOver(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;

    // Made once for each size, radius, appearance and pixel ratio, and kept.
    void paintOuterShadow(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;
    void paintTopEdge(QPainter &painter, const QRectF &bounds,
        const BarAppearanceState &appearance) const;

private:
    double m_cornerRadius;
};

} // namespace tarnwick
