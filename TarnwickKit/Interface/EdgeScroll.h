#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace tarnwick {

enum class ScrollIndicators {
    automatic,
    visible,
    hidden,
    never,
};

enum class VerticalEdge {
    top,
    bottom,
};

namespace EdgeScrollMetrics {

inline constexpr double bottomFade = 16;
inline constexpr double edgeOpacity = 0.3;
inline constexpr double topBlurRadius = 10;
inline constexpr double bottomBlurRadius = 6;
inline constexpr int maskSteps = 64;
// Where a view is in no window, its backdrop is drawn at this scale.
inline constexpr double detachedScale = 2;

} // namespace EdgeScrollMetrics

// The fade of an edge scroll's content: 30 % at the very top rising to full at the bar's lower
// edge, full down to the last 16 points, then falling to 30 % at the bottom.
namespace EdgeScrollFade {

QLinearGradient mask(double height, double barHeight);
double opacityAt(double y, double height, double barHeight);

} // namespace EdgeScrollFade

// What the soft edge blur applies: a blur of `radius` points whose strength follows `mask`, a
// one-pixel-wide ramp of 64 alpha steps, full at the strong edge.
struct SoftEdgeFilter
{
    double radius = 0;
    QImage mask;
    bool normalizesEdges = true;
};

// Blurs what lies behind it (the backdrop source's drawing), strongest at one vertical edge and
// fading to none at the other. Without a backdrop source it is simply transparent.
class SoftEdgeBlurView : public QWidget
{
    Q_OBJECT

public:
    explicit SoftEdgeBlurView(QWidget *parent = nullptr);

    // Rebuilds the filter only when the edge or radius changed or none is installed yet.
    void apply(VerticalEdge edge, double radius);
    void setBackdropSource(QWidget *source);

    VerticalEdge edge() const { return m_edge; }
    double radius() const { return m_radius; }
    const std::optional<SoftEdgeFilter> &filter() const { return m_filter; }
    // Counts the filters built, so a caller can tell a rebuild from a kept filter.
    int filterGeneration() const { return m_filterGeneration; }
    // The window's device pixel ratio, or `detachedScale` outside any window.
    double backdropScale() const;

    static QImage maskImage(VerticalEdge edge);
    // A box blur close to a Gaussian; edge pixels average only what exists, so no dark fringe.
    static QImage blurred(const QImage &image, int radiusInPixels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void configure();

    VerticalEdge m_edge = VerticalEdge::top;
    double m_radius = 0;
    std::optional<SoftEdgeFilter> m_filter;
    int m_filterGeneration = 0;
    QPointer<QWidget> m_backdropSource;
};

// A vertical scroll surface with a bar laid over its top edge: the content starts below the bar,
// scrolls under it, and fades and blurs under the bar and at the bottom edge. Takes ownership
// of the content and the bar.
class EdgeScroll : public QWidget
{
    Q_OBJECT

public:
    EdgeScroll(ScrollIndicators indicators, QWidget *content, QWidget *bar, QWidget *parent = nullptr);

    ScrollIndicators indicators() const { return m_indicators; }
    double barHeight() const { return m_barHeight; }
    QWidget *content() const { return m_content; }
    QWidget *bar() const { return m_bar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QScrollBar *indicator() const { return m_indicator; }
    SoftEdgeBlurView *topBlur() const { return m_topBlur; }
    SoftEdgeBlurView *bottomBlur() const { return m_bottomBlur; }
    QMargins contentMargins() const;
    bool scrolls() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // A child whose size hint changes (the bar) asks its parent to lay out again.
    bool event(QEvent *event) override;

private:
    void layOut();
    void updateIndicator();
    double measuredBarHeight() const;

    ScrollIndicators m_indicators;
    QWidget *m_content;
    QWidget *m_bar;
    QScrollArea *m_scroll;
    QVBoxLayout *m_contentLayout;
    QScrollBar *m_indicator;
    SoftEdgeBlurView *m_topBlur;
    SoftEdgeBlurView *m_bottomBlur;
    double m_barHeight = 0;
};

} // namespace tarnwick
