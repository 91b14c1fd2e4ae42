/*
 * Shows content in a scroll area that fades and blurs at its top and bottom edges, with a bar laid
 * over the top. Geometry flows from layOut, which measures the bar and derives the content
 * margins, the opacity mask, the blur strips and the indicator's track from it; it runs at
 * construction and again on resizes and layout requests. Each blur strip renders the scroll area
 * behind it into an image, blurs that and fades it with a ramp. The area's own scroll bar and the
 * separate indicator are linked both ways and hold the same position.
 */
#include <TarnwickKit/Interface/EdgeScroll.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick {

namespace EdgeScrollFade {

// Builds the alpha ramp for the viewport: it rises from the edge opacity to full over the bar's
// height, stays full, then falls again over the bottom fade. With a height of 500 and a bar of 50,
// full opacity starts at stop 0.1. Without a bar, the first two stops meet at 0 and both are full,
// so the top does not fade.
QLinearGradient mask(double height, double barHeight)
{
    QLinearGradient gradient(0, 0, 0, std::max(height, 1.0));
    if (height <= 0)
        return gradient;
    const auto at = [height](double y) { return std::clamp(y / height, 0.0, 1.0); };
    const QColor edge = QColor::fromRgbF(0, 0, 0, EdgeScrollMetrics::edgeOpacity);
    const QColor full = Qt::black;
    const double fullFrom = at(barHeight);
    // In a view too short for both ramps, the bottom one would begin above the end of the top one;
    // the maximum keeps the stops in order.
    const double fullTo = std::max(fullFrom, at(height - EdgeScrollMetrics::bottomFade));
    gradient.setColorAt(0, barHeight > 0 ? edge : full);
    gradient.setColorAt(fullFrom, full);
    gradient.setColorAt(fullTo, full);
    gradient.setColorAt(1, edge);
    return gradient;
}

// Gives the fade as a number for one height. The bar's ramp is tested first, so it wins where the
// two ramps overlap in a short view.
double opacityAt(double y, double height, double barHeight)
{
    const double low = EdgeScrollMetrics::edgeOpacity;
    if (barHeight > 0 && y < barHeight)
        return low + (1 - low) * std::clamp(y / barHeight, 0.0, 1.0);
    const double fadeStart = height - EdgeScrollMetrics::bottomFade;
    if (y > fadeStart)
        return 1 - (1 - low) * std::clamp((y - fadeStart) / EdgeScrollMetrics::bottomFade, 0.0, 1.0);
    return 1;
}

} // namespace EdgeScrollFade

namespace {

// Repeated box averages come close to a Gaussian blur, while the cost of each pass does not grow
// with the radius.
constexpr int blurPasses = 3;

// One pass of a running average along rows (or columns), over premultiplied pixels.
void boxPass(QImage &image, int radius, bool horizontal)
{
    const int length = horizontal ? image.width() : image.height();
    const int lines = horizontal ? image.height() : image.width();
    // The line is copied first because the window still has to subtract original values of pixels
    // that were already overwritten.
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int lineIndex = 0; lineIndex < lines; ++lineIndex) {
        const auto pixel = [&](int i) -> QRgb & {
            const int x = horizontal ? i : lineIndex;
            const int y = horizontal ? lineIndex : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = pixel(i);
        long sums[4] = { 0, 0, 0, 0 };
        int count = 0;
        const auto add = [&](int i, int sign) {
            const QRgb value = line[static_cast<size_t>(i)];
            sums[0] += sign * qAlpha(value);
            sums[1] += sign * qRed(value);
            sums[2] += sign * qGreen(value);
            sums[3] += sign * qBlue(value);
            count += sign;
        };
        // Primes the window with the pixels before `radius`; the main loop adds the one at i +
        // radius before it divides. With radius 2 and length 10, pixel 0 averages pixels 0 to 2
        // and pixel 5 averages 3 to 7. Dividing by the actual count keeps the ends from darkening,
        // and the window always holds pixel i, so the count is never zero.
        for (int i = 0; i < std::min(radius, length); ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            if (i + radius < length)
                add(i + radius, 1);
            if (i - radius - 1 >= 0)
                add(i - radius - 1, -1);
            pixel(i) = qRgba(int(sums[1] / count), int(sums[2] / count), int(sums[3] / count), int(sums[0] / count));
        }
    }
}

} // namespace

SoftEdgeBlurView::SoftEdgeBlurView(QWidget *parent)
    : QWidget(parent)
{
    // The strips lie above the scroll view and would otherwise take the clicks and wheel turns
    // meant for it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SoftEdgeBlurView::apply(VerticalEdge edge, double radius)
{
    // The test of m_filter lets the first call through even when its arguments equal the members'
    // initial values.
    if (edge == m_edge && radius == m_radius && m_filter)
        return;
    m_edge = edge;
    m_radius = radius;
    configure();
}

void SoftEdgeBlurView::configure()
{
    m_filter = SoftEdgeFilter { m_radius, maskImage(m_edge), true };
    ++m_filterGeneration;
    update();
}

void SoftEdgeBlurView::setBackdropSource(QWidget *source)
{
    m_backdropSource = source;
    update();
}

// A window has no native handle until it is created; until then a fixed scale stands in for the
// screen's ratio.
double SoftEdgeBlurView::backdropScale() const
{
    const QWidget *top = window();
    return top && top->windowHandle() ? devicePixelRatioF() : EdgeScrollMetrics::detachedScale;
}

QImage SoftEdgeBlurView::maskImage(VerticalEdge edge)
{
    const int steps = EdgeScrollMetrics::maskSteps;
    QImage mask(1, steps, QImage::Format_Alpha8);
    for (int row = 0; row < steps; ++row) {
        // Each pixel takes the ramp's value at its centre; row 0 is the top.
        const double fromTop = (row + 0.5) / steps;
        // The blur is strongest at the outer edge. With 4 steps, the top mask would hold 223, 159,
        // 96 and 32, and the bottom one the same in reverse.
        const double strength = edge == VerticalEdge::top ? 1 - fromTop : fromTop;
        mask.scanLine(row)[0] = static_cast<uchar>(std::lround(strength * 255));
    }
    return mask;
}

QImage SoftEdgeBlurView::blurred(const QImage &image, int radiusInPixels)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A radius of 12 pixels gives boxes of radius 6, which over three passes reach 18 pixels each
    // way. The minimum of 1 keeps tiny radii from leaving the image unblurred.
    const int boxRadius = std::max(1, radiusInPixels / 2);
    for (int pass = 0; pass < blurPasses; ++pass) {
        boxPass(result, boxRadius, true);
        boxPass(result, boxRadius, false);
    }
    return result;
}

void SoftEdgeBlurView::paintEvent(QPaintEvent *)
{
    if (!m_filter || !m_backdropSource || m_filter->radius <= 0 || width() <= 0 || height() <= 0)
        return;
    const double scale = backdropScale();
    QImage backdrop(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                    QImage::Format_ARGB32_Premultiplied);
    backdrop.setDevicePixelRatio(scale);
    backdrop.fill(Qt::transparent);
    // Goes through global coordinates because the source need not be an ancestor of this view. It
    // must not be one: rendering it would paint this view again from within its own painting.
    const QPoint origin = m_backdropSource->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    // Only children are drawn, without the window background, so empty places stay transparent.
    m_backdropSource->render(&backdrop, QPoint(), QRegion(QRect(origin, size())), QWidget::DrawChildren);

    QImage blur = blurred(backdrop, int(std::lround(m_filter->radius * scale)));
    blur.setDevicePixelRatio(scale);
    {
        QPainter masking(&blur);
        // Multiplies the blurred pixels by the mask's alpha, the one-pixel column being stretched
        // over the strip. The inner scope ends this painter before the image is drawn.
        masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        masking.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), m_filter->mask);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), blur);
}

EdgeScroll::EdgeScroll(ScrollIndicators indicators, QWidget *content, QWidget *bar, QWidget *parent)
    : QWidget(parent)
    , m_indicators(indicators)
    , m_content(content)
    , m_bar(bar)
    , m_scroll(new QScrollArea(this))
    , m_indicator(new QScrollBar(Qt::Vertical, this))
    , m_topBlur(new SoftEdgeBlurView(this))
    , m_bottomBlur(new SoftEdgeBlurView(this))
{
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    KitAccessibility::keepFocusInView(m_scroll);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The indicator is a scroll bar of our own, so that its track can start below the bar.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, int(EdgeScrollMetrics::bottomFade));
    m_contentLayout->addWidget(content);
    // Takes up the spare height when the content is shorter than the view, so that the content
    // stays at the top.
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(holder);
    // The scroll area fills what it holds with the window colour; the page shows what lies behind.
    holder->setAutoFillBackground(false);
    // Like any scroll view, it takes all the room it is offered.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *fade = new QGraphicsOpacityEffect(m_scroll->viewport());
    // The effect's default opacity is below 1 and would dim the whole page; at 1 only the mask
    // fades it.
    fade->setOpacity(1);
    m_scroll->viewport()->setGraphicsEffect(fade);

    QScrollBar *own = m_scroll->verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, [this](int minimum, int maximum) {
        m_indicator->setRange(minimum, maximum);
        updateIndicator();
    });
    connect(own, &QScrollBar::valueChanged, m_indicator, &QScrollBar::setValue);
    // The two-way link does not loop, since setValue emits valueChanged only when the value
    // changes.
    connect(m_indicator, &QScrollBar::valueChanged, own, &QScrollBar::setValue);

    m_topBlur->apply(VerticalEdge::top, EdgeScrollMetrics::topBlurRadius);
    m_bottomBlur->apply(VerticalEdge::bottom, EdgeScrollMetrics::bottomBlurRadius);
    m_topBlur->setBackdropSource(m_scroll);
    m_bottomBlur->setBackdropSource(m_scroll);

    // Back to front: the masked scroll view, the two blurs, the bar above the top blur.
    bar->setParent(this);
    m_topBlur->raise();
    m_bottomBlur->raise();
    bar->raise();
    m_indicator->raise();
    layOut();
}

QMargins EdgeScroll::contentMargins() const { return m_contentLayout->contentsMargins(); }

bool EdgeScroll::scrolls() const { return m_scroll->verticalScrollBar()->maximum() > 0; }

void EdgeScroll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

bool EdgeScroll::event(QEvent *event)
{
    // This widget has no layout of its own, so a bar whose size hint changes is measured again
    // only through this request.
    if (event->type() == QEvent::LayoutRequest)
        layOut();
    return QWidget::event(event);
}

double EdgeScroll::measuredBarHeight() const
{
    // Asks isHidden, not isVisible: before the window is shown nothing is visible yet, and the bar
    // would measure 0 in the constructor's call to layOut.
    if (m_bar->isHidden())
        return 0;
    const int height = m_bar->hasHeightForWidth() ? m_bar->heightForWidth(width()) : m_bar->sizeHint().height();
    // A widget without a size hint reports -1, which must not become a negative margin.
    return std::max(0, height);
}

void EdgeScroll::layOut()
{
    m_barHeight = measuredBarHeight();
    const int bar = int(std::lround(m_barHeight));
    const int bottomFade = int(EdgeScrollMetrics::bottomFade);
    m_scroll->setGeometry(rect());
    // The content starts below the bar and slides under it when scrolled, and the bottom margin
    // lets its last line rise clear of the fade. With a bar of 48 in a height of 600, the content
    // begins at 48 and the indicator's track is 552 long.
    m_contentLayout->setContentsMargins(0, bar, 0, bottomFade);
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_scroll->viewport()->graphicsEffect()))
        fade->setOpacityMask(EdgeScrollFade::mask(height(), m_barHeight));
    m_topBlur->setGeometry(0, 0, width(), bar);
    m_bottomBlur->setGeometry(0, height() - bottomFade, width(), bottomFade);
    m_bar->setGeometry(0, 0, width(), bar);
    const int indicatorWidth = m_indicator->sizeHint().width();
    m_indicator->setGeometry(width() - indicatorWidth, bar, indicatorWidth, std::max(0, height() - bar));
    updateIndicator();
}

// Only the automatic case depends on the scroll range, which is why range changes call this too.
// Hiding the indicator does not stop scrolling.
void EdgeScroll::updateIndicator()
{
    switch (m_indicators) {
    case ScrollIndicators::automatic:
        m_indicator->setVisible(scrolls());
        return;
    case ScrollIndicators::visible:
        m_indicator->setVisible(true);
        return;
    case ScrollIndicators::hidden:
    case ScrollIndicators::never:
        m_indicator->setVisible(false);
        return;
    }
}

} // namespace tarnwick
