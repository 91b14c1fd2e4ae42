/*
 * Paints rounded glass and keeps each window's blur request in step with the glass shown in it.
 * SystemGlass chooses the kind of view by whether blur is offered at that moment. An adaptive view
 * registers with its window's WindowBlur when shown, which watches the view's events, turns the
 * visible surfaces into rectangles and passes them to the service when they differ from the last
 * request. A window keeps the service pointer it got on first use, so the service has to be
 * installed before that and outlive the windows using it.
 */
#include <TarnwickKit/Interface/SystemGlass.h>

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Returns a reference to the pointer so that install() can assign through it. It starts null, and
// the service isn't owned here.
WindowBlurService *&installedBlurService()
{
    static WindowBlurService *service = nullptr;
    return service;
}

// The heads-up display's material: a dark, translucent grey whatever the appearance.
QColor headsUpMaterial()
{
    QColor colour(28, 28, 32);
    colour.setAlphaF(0.78);
    return colour;
}

// The shape less its four corner squares: two overlapping rectangles, which blur nothing outside
// the rounded shape.
std::vector<QRect> roundedRectangles(const QRect &bounds, double cornerRadius)
{
    // Rounded up so that the cut-out corners are no smaller than the radius, and capped at half of
    // each side so that the insets can't cross. For 100 by 40 with radius 12 the parts are 76 by
    // 40 and 100 by 16.
    const int corner = std::min({ int(std::ceil(cornerRadius)), bounds.width() / 2, bounds.height() / 2 });
    if (bounds.isEmpty())
        return {};
    if (corner <= 0)
        return { bounds };
    return { bounds.adjusted(corner, 0, -corner, 0), bounds.adjusted(0, corner, 0, -corner) };
}

} // namespace

WindowBlurService *WindowBlurService::installed()
{
    return installedBlurService();
}

void WindowBlurService::install(WindowBlurService *service)
{
    installedBlurService() = service;
}

WindowBlur &WindowBlur::of(QWidget &window, WindowBlurService *service)
{
    // The constructor makes the window the parent, so an earlier instance is found among its
    // children. The service argument therefore counts only on the first call for a window. The
    // class declares no Q_OBJECT, which qobject_cast would need, hence dynamic_cast.
    for (QObject *child : window.children()) {
        if (auto *existing = dynamic_cast<WindowBlur *>(child))
            return *existing;
    }
    // Not lost: the window, as parent, deletes it.
    return *new WindowBlur(window, service);
}

WindowBlur::WindowBlur(QWidget &window, WindowBlurService *service)
    : QObject(&window)
    , m_window(window)
    , m_service(service)
{
    if (m_service)
        m_changes = m_service->subscribeToChanges([this] {
            // decide() comes first because request() works from the m_blurred it sets.
            decide();
            request();
        });
    decide();
}

void WindowBlur::decide()
{
    m_blurred = m_service && m_service->isOffered();
    // Blurred or not, the glass paints itself anew: denser without what the blur would add.
    for (const Surface &surface : m_surfaces) {
        // The QPointer turns null when a surface is destroyed, while its entry stays in the list.
        if (surface.widget)
            surface.widget->update();
    }
}

void WindowBlur::addSurface(QWidget &surface, double cornerRadius)
{
    const auto known = std::find_if(m_surfaces.begin(), m_surfaces.end(),
        [&surface](const Surface &entry) { return entry.widget == &surface; });
    if (known != m_surfaces.end()) {
        // A widget added again only has its radius replaced; a second entry would put its
        // rectangles in the region twice.
        known->cornerRadius = cornerRadius;
    } else {
        m_surfaces.push_back({ &surface, cornerRadius });
        surface.installEventFilter(this);
    }
    request();
}

std::vector<QRect> WindowBlur::region() const
{
    std::vector<QRect> rectangles;
    for (const Surface &surface : m_surfaces) {
        if (!surface.widget || !surface.widget->isVisible())
            continue;
        const QRect bounds(surface.widget->mapTo(&m_window, QPoint(0, 0)), surface.widget->size());
        for (const QRect &part : roundedRectangles(bounds, surface.cornerRadius))
            rectangles.push_back(part);
    }
    return rectangles;
}

void WindowBlur::request()
{
    if (!m_service)
        return;
    // Without blur the wanted list is empty, so a request made earlier is withdrawn once the offer
    // ends.
    std::vector<QRect> wanted = m_blurred ? region() : std::vector<QRect> {};
    // Events that leave the rectangles as they were send nothing. The last request starts out
    // empty, so a window with nothing to blur doesn't call the service at all.
    if (wanted == m_requested)
        return;
    m_requested = std::move(wanted);
    m_service->setBlurBehind(m_window, m_requested);
}

bool WindowBlur::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // These events can change which rectangles the surface covers, or whether it counts.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        request();
        break;
    default:
        break;
    }
    // The base class returns false, so the surface still receives the event itself.
    return QObject::eventFilter(watched, event);
}

AdaptiveGlassView::AdaptiveGlassView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void AdaptiveGlassView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    // A hidden view needs no registration yet: showEvent() passes on whatever radius is set by
    // then.
    if (isVisible())
        WindowBlur::of(*window()).addSurface(*this, m_cornerRadius);
    update();
}

void AdaptiveGlassView::setStyle(GlassClarity style)
{
    m_style = style;
    update();
}

void AdaptiveGlassView::applyDimming()
{
    const bool dark = KitAppearance::of(this).isDark();
    // Recorded even when the tint stays the same; otherwise paintEvent() would call this again on
    // each paint. It starts empty, which differs from either value, so a tint is chosen by the
    // first paint at the latest.
    m_appliedForDark = dark;
    std::optional<QColor> wanted;
    if (m_dimsInDarkMode && dark) {
        QColor grey = QColor::fromRgbF(dimWhite, dimWhite, dimWhite);
        grey.setAlphaF(dimAlpha);
        wanted = grey;
    }
    if (wanted == m_tint)
        return;
    m_tint = wanted;
    ++m_tintChanges;
    update();
}

void AdaptiveGlassView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Registration waits until the view is shown, when window() is the window it appears in.
    WindowBlur::of(*window()).addSurface(*this, m_cornerRadius);
}

void AdaptiveGlassView::paintEvent(QPaintEvent *)
{
    // The effective appearance changed since the tint was chosen: choose again.
    if (m_appliedForDark != KitAppearance::of(this).isDark())
        applyDimming();
    const KitAppearance appearance = KitAppearance::of(this);
    QPainter painter(this);
    const QRectF bounds(rect());
    // On a blurred window a material of alpha 0.5 is painted at 0.5 * 0.6 = 0.3.
    QColor material = GlassSurface::material(m_style, appearance);
    // Over the compositor's blur the material is thinner; alone it is today's translucent fill.
    if (WindowBlur::of(*window()).isBlurred())
        material.setAlphaF(material.alphaF() * 0.6);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassSurface::shape(bounds, m_cornerRadius), material);
    if (m_tint)
        painter.fillPath(GlassSurface::shape(bounds, m_cornerRadius), *m_tint);
}

GlassEffectView::GlassEffectView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassEffectView::setRoundedMask(double cornerRadius)
{
    m_cornerRadius = cornerRadius;
    m_masksToBounds = true;
    ++m_maskChanges;
    setMask(QRegion(GlassSurface::shape(QRectF(rect()), cornerRadius).toFillPolygon().toPolygon()));
}

void GlassEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassSurface::shape(QRectF(rect()), m_cornerRadius), headsUpMaterial());
}

void GlassEffectView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A mask is a fixed region that doesn't grow with the widget, so it is rebuilt for the new
    // size once one has been asked for. The radius is unchanged, and m_maskChanges isn't raised.
    if (m_masksToBounds)
        setMask(QRegion(GlassSurface::shape(QRectF(rect()), m_cornerRadius).toFillPolygon().toPolygon()));
}

bool SystemGlass::systemGlassIsAvailable()
{
    const WindowBlurService *service = WindowBlurService::installed();
    return service && service->isOffered();
}

QWidget *SystemGlass::make(QWidget *parent) const
{
    if (systemGlassIsAvailable())
        return new AdaptiveGlassView(parent);
    // Where the window manager blurs nothing behind windows the glass is the translucent fill.
    return new GlassEffectView(parent);
}

void SystemGlass::update(QWidget &view) const
{
    // Each property is compared before it is set, so an update that changes nothing causes no
    // repaint and no new blur request.
    if (auto *glass = dynamic_cast<AdaptiveGlassView *>(&view); glass && systemGlassIsAvailable()) {
        if (glass->cornerRadius() != cornerRadius)
            glass->setCornerRadius(cornerRadius);
        if (glass->style() != clarity)
            glass->setStyle(clarity);
        const bool dims = clarity == GlassClarity::clear;
        if (glass->dimsInDarkMode() != dims) {
            // The setter only stores the wish; applyDimming() turns it into a tint.
            glass->setDimsInDarkMode(dims);
            glass->applyDimming();
        }
        return;
    }
    // An adaptive view comes here once blur is no longer offered. It isn't a GlassEffectView, so
    // it is left as it stands.
    auto *effect = dynamic_cast<GlassEffectView *>(&view);
    if (!effect)
        return;
    // The mask flag is tested too because a new view already has radius 0: a wanted radius of 0
    // would match and the mask would not be set.
    if (effect->cornerRadius() == cornerRadius && effect->masksToBounds())
        return;
    effect->setRoundedMask(cornerRadius);
}

} // namespace tarnwick
