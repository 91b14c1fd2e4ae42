/*
 * Paints a picture of the menu bar: a rounded strip of wallpaper with the bar's fill, the module
 * items, an optional clock and a text for an empty row. Frames are laid out from the right edge by
 * `layout`, and the painting, the size hint and the fit test all start from it. `setItems` either
 * repaints changed items in place or starts a transition from the old frames; `transitionStepped`
 * advances `m_progress`, and `paintEvent` blends by it. The backdrop is painted into a kept image,
 * so a step of the row redraws just the items and texts over it.
 */
#include <TarnwickBar/Bar/BarMenuBarStrip.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr QRgb lightInk = 0x1D1D1F;
constexpr QRgb darkBar = 0x18181E;
constexpr double darkBarOpacity = 0.5;
constexpr double lightBarOpacity = 0.52;
constexpr double hairlineOpacity = 0.06;
constexpr double darkOutlineOpacity = 0.08;
constexpr double lightOutlineOpacity = 0.06;

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

BarAppearanceState sceneAppearance(bool dark)
{
    return dark ? BarAppearanceState::dark() : BarAppearanceState::light();
}

QFont clockFont()
{
    return BarPainting::systemFont(BarMenuBarStrip::clockPoints, QFont::Medium);
}

QFont emptyTextFont()
{
    return BarPainting::systemFont(BarMenuBarStrip::emptyTextPoints, QFont::Medium);
}

QRectF lerp(const QRectF &from, const QRectF &to, double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return { mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
        mix(from.height(), to.height()) };
}

QRectF scaledAboutCentre(const QRectF &frame, double scale)
{
    const QSizeF size = frame.size() * scale;
    return { frame.center() - QPointF(size.width() / 2, size.height() / 2), size };
}

// The pixels a frame's drawing may touch, its antialiased edges included.
QRect touched(const QRectF &frame, double margin = 1)
{
    return frame.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

bool anyFaded(const std::vector<BarMenuBarStrip::Item> &items)
{
    return std::any_of(items.begin(), items.end(), [](const auto &item) { return item.faded; });
}

} // namespace

void BarStripWallpaper::paint(QPainter &painter, const QRectF &rect, bool dark)
{
    const BarAppearanceState scene = sceneAppearance(dark);
    const auto &wash = BarPalette::wallpaperWash();
    QLinearGradient base(rect.topLeft(), rect.topRight());
    base.setColorAt(0, wash[0].color(scene));
    base.setColorAt(1, wash[1].color(scene));
    painter.fillRect(rect, base);
    // A glow's centre is a fraction of the rectangle, but its radius is a plain length, so the
    // spot moves with the width and keeps its size. The last stop has zero alpha, which leaves
    // everything beyond the radius as it was.
    const auto glow = [&](const Glow &where, const BarColor &color) {
        const QPointF centre(rect.left() + where.unitCentre.x() * rect.width(),
            rect.top() + where.unitCentre.y() * rect.height());
        QRadialGradient gradient(centre, where.radius);
        const QColor solid = color.color(scene);
        gradient.setColorAt(0, solid);
        gradient.setColorAt(1, withOpacity(solid, 0));
        painter.fillRect(rect, gradient);
    };
    glow(warmGlow, BarPalette::wallpaperWarm());
    glow(coolGlow, BarPalette::wallpaperCool());
}

// `m_widths` is measured from `m_fields`, since the parameter has been moved from, so `m_fields`
// has to be declared ahead of it. The transition starts at 1, which means at rest, and all the
// first items count as kept, so none of them fades in.
BarMenuBarStrip::BarMenuBarStrip(Fields fields, QWidget *parent)
    : QWidget(parent), m_fields(std::move(fields)), m_widths(itemWidths(m_fields.items)),
      m_transition(1, [this] { transitionStepped(); })
{
    m_keptCount = m_fields.items.size();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Arrival drops the items that were fading out and counts the whole row as kept, so `appearance`
// answers 1 for each item until `setItems` next moves the row.
void BarMenuBarStrip::transitionStepped()
{
    m_progress = m_transition.value();
    if (m_progress >= 1) {
        m_leaving.clear();
        m_keptCount = m_fields.items.size();
    }
    update();
}

QString BarMenuBarStrip::clockText(Date date, const IcuCalendar &calendar, std::string_view locale)
{
    return QString::fromStdString(
        calendar.format(date, "EEE", locale) + " " + calendar.formatShortTime(date, locale));
}

std::vector<BarMenuBarStrip::Item> BarMenuBarStrip::items(
    const std::vector<BarModuleConfig> &configs, const BarItemComposer::Context &context)
{
    std::vector<Item> made;
    made.reserve(configs.size());
    for (const auto &config : configs)
        made.push_back({ BarItemComposer::compose(config, context), false });
    return made;
}

QColor BarMenuBarStrip::ink(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(lightInk);
}

QColor BarMenuBarStrip::barFill(bool dark)
{
    return dark ? withOpacity(QColor(darkBar), darkBarOpacity) : withOpacity(Qt::white, lightBarOpacity);
}

QColor BarMenuBarStrip::edgeColor(bool dark)
{
    return dark ? withOpacity(Qt::white, darkOutlineOpacity) : withOpacity(Qt::black, lightOutlineOpacity);
}

bool BarMenuBarStrip::isDark() const
{
    return m_fields.dark.value_or(BarPainting::appearance().isDark);
}

// Works from the right edge leftwards and needs one width per item. Nothing is cut here: with too
// little room the frames run to negative x, and the callers deal with that. Taking made-up sizes,
// width 200, trailing padding 10, spacing 2 and item padding 4, and items 20 and 30 wide without a
// clock: the last takes 38 and is drawn from 156 to 186, and the first then starts at 126.
BarMenuBarStrip::Layout BarMenuBarStrip::layout(const std::vector<Item> &items,
    const std::vector<double> &itemWidths, std::optional<double> clockWidth,
    std::optional<double> emptyTextWidth, double width, double barHeight)
{
    Layout laid;
    double x = width - rowTrailingPadding;
    bool first = true;
    // Each element takes its padded width, with the row's spacing before the one to its right.
    const auto take = [&](double paddedWidth) {
        if (!first)
            x -= rowSpacing;
        first = false;
        x -= paddedWidth;
        return x;
    };
    if (clockWidth) {
        const double left = take(*clockWidth + 2 * clockPadding);
        laid.clock = QRectF(left + clockPadding, 0, *clockWidth, barHeight);
    }
    laid.items.resize(items.size());
    for (std::size_t index = items.size(); index-- > 0;) {
        const double left = take(itemWidths[index] + 2 * itemPadding);
        laid.items[index]
            = QRectF(left + itemPadding, (barHeight - itemHeight) / 2, itemWidths[index], itemHeight);
    }
    if (items.empty() && emptyTextWidth) {
        const double left = take(*emptyTextWidth + emptyTextPadding);
        laid.emptyText = QRectF(left, 0, *emptyTextWidth, barHeight);
    }
    laid.clockOpacity = anyFaded(items) ? fadedOpacity : 1;
    return laid;
}

double BarMenuBarStrip::itemWidth(const Item &item)
{
    return BarItemPicture::contentWidth(item.content);
}

std::vector<double> BarMenuBarStrip::itemWidths(const std::vector<Item> &items)
{
    std::vector<double> widths;
    widths.reserve(items.size());
    for (const auto &item : items)
        widths.push_back(itemWidth(item));
    return widths;
}

std::optional<double> BarMenuBarStrip::clockWidth() const
{
    if (!m_fields.clock)
        return std::nullopt;
    return QFontMetricsF(clockFont()).horizontalAdvance(*m_fields.clock);
}

std::optional<double> BarMenuBarStrip::emptyTextWidth() const
{
    if (!m_fields.emptyText)
        return std::nullopt;
    return QFontMetricsF(emptyTextFont()).horizontalAdvance(*m_fields.emptyText);
}

BarMenuBarStrip::Layout BarMenuBarStrip::currentLayout() const
{
    Layout laid = layout(m_fields.items, m_widths, clockWidth(), emptyTextWidth(), width(),
        m_fields.barHeight);
    // What has no room is left out whole, with everything before it, as the real bar leaves out
    // the items it has no room for: a picture never shows an item cut at its edge.
    bool full = false;
    // Stays full once one item fails, so a narrow item further left cannot slip in past a wide one
    // that was left out. An empty frame marks such an item and keeps the indexes in step with
    // `m_fields.items`.
    for (std::size_t index = laid.items.size(); index-- > 0;) {
        full = full || laid.items[index].left() - itemPadding < 0;
        if (full)
            laid.items[index] = QRectF();
    }
    return laid;
}

// Tests the items and clock it is given, at the widget's present width, without setting them. It
// uses the raw `layout`, because `currentLayout` would blank the very frames that show the lack of
// room. With no items the answer is true.
bool BarMenuBarStrip::fitsWhole(const std::vector<Item> &items, const std::optional<QString> &clock) const
{
    const auto clockRoom
        = clock ? std::optional(QFontMetricsF(clockFont()).horizontalAdvance(*clock)) : std::optional<double>();
    const Layout laid
        = layout(items, itemWidths(items), clockRoom, std::nullopt, width(), m_fields.barHeight);
    return std::all_of(laid.items.begin(), laid.items.end(),
        [](const QRectF &frame) { return frame.left() - itemPadding >= 0; });
}

double BarMenuBarStrip::appearance(std::size_t index) const
{
    return index < m_keptCount ? 1 : m_progress;
}

// Measured from the right edge, x is negative: 156 in a strip 200 wide becomes -44. If the strip
// is resized to 300 during a transition, that frame is drawn from 256, and the row stays tied to
// the right.
QRectF BarMenuBarStrip::fromTrailing(const QRectF &frame) const
{
    return frame.translated(-width(), 0);
}

// Must run before `m_fields.items` is replaced, as it compares the two rows. Equal widths also
// mean equal counts, which makes the shared index valid. It refuses while the row is moving,
// because frames are then not where the layout puts them, and when fading starts or ends, because
// that changes the clock's opacity too.
bool BarMenuBarStrip::repaintInPlace(const std::vector<Item> &items, const std::vector<double> &widths)
{
    if (widths != m_widths || m_transition.isRunning() || anyFaded(items) != anyFaded(m_fields.items))
        return false;
    const Layout laid = currentLayout();
    QRegion changed;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index] != m_fields.items[index] && !laid.items[index].isEmpty())
            changed += touched(laid.items[index]);
    }
    update(changed);
    return true;
}

// A figure that changes in place is only drawn again; the row moves, with the spring, only when
// items come, go or change their width.
void BarMenuBarStrip::setItems(std::vector<Item> items)
{
    if (items == m_fields.items)
        return;
    auto widths = itemWidths(items);
    if (repaintInPlace(items, widths)) {
        m_fields.items = std::move(items);
        return;
    }
    const Layout before = currentLayout();
    m_startFrames.clear();
    for (const auto &frame : before.items)
        m_startFrames.push_back(fromTrailing(frame));
    m_leaving.clear();
    // Items are matched by position, not by module. Going from 5 to 3 keeps the first 3 and lets
    // indexes 3 and 4 fade out; going from 3 to 5 keeps 3 and fades the new two in. This has to be
    // done while `m_fields.items` still holds the old row.
    for (std::size_t index = items.size(); index < m_fields.items.size(); ++index)
        m_leaving.push_back({ m_fields.items[index], m_startFrames[index] });
    m_keptCount = std::min(items.size(), m_fields.items.size());
    m_fields.items = std::move(items);
    m_widths = std::move(widths);
    m_progress = 0;
    m_transition.setImmediately(0);
    m_transition.animateTo(1, BarPanelCurve::spring(animation));
    update();
}

void BarMenuBarStrip::setClock(std::optional<QString> clock)
{
    if (clock == m_fields.clock)
        return;
    const Layout before = currentLayout();
    m_fields.clock = std::move(clock);
    const Layout after = currentLayout();
    // A clock of the same width leaves the row where it is: only the clock is drawn again.
    if (before.clock && after.clock && before.clock->width() == after.clock->width())
        update(touched(*after.clock, clockPadding));
    else
        update();
}

QSize BarMenuBarStrip::sizeHint() const
{
    // Laid out at width 0, the row runs into negative x, and the distance to its leftmost edge is
    // the room it needs. With the made-up sizes used at `layout`, the items reach -48 and -78, so
    // the hint is 78 wide.
    const Layout laid = layout(m_fields.items, m_widths, clockWidth(), emptyTextWidth(), 0,
        m_fields.barHeight);
    double leftmost = -rowTrailingPadding;
    for (const auto &frame : laid.items)
        leftmost = std::min(leftmost, frame.left() - itemPadding);
    if (laid.emptyText)
        leftmost = std::min(leftmost, laid.emptyText->left());
    if (laid.clock)
        leftmost = std::min(leftmost, laid.clock->left() - clockPadding);
    return { static_cast<int>(std::ceil(-leftmost)), static_cast<int>(std::ceil(m_fields.height)) };
}

void BarMenuBarStrip::paintItem(
    QPainter &painter, const Item &item, const QRectF &frame, double appear) const
{
    const BarItemImage picture
        = BarItemPicture::vectorImage(item.content, BarPainting::appearance().increasedContrast);
    const std::optional<QColor> tint
        = item.content.hasSwatch() ? std::nullopt : std::optional<QColor>(ink(isDark()));
    painter.save();
    painter.setOpacity((item.faded ? fadedOpacity : 1) * appear);
    // The picture grows about its centre from `transitionScale` to full size: if that were 0.8,
    // half-way in it would be drawn at 0.9.
    BarItemImageView::draw(painter,
        picture, scaledAboutCentre(frame, transitionScale + (1 - transitionScale) * appear), tint);
    painter.restore();
}

void BarMenuBarStrip::paintBar(QPainter &painter, const QRectF &bar, const QRegion &dirty) const
{
    const bool dark = isDark();
    painter.save();
    // Intersecting keeps the rounded clip that `paintEvent` may have set; replacing it would let a
    // moving row paint over the corners.
    painter.setClipRect(bar, Qt::IntersectClip);
    const Layout laid = currentLayout();
    for (std::size_t index = 0; index < laid.items.size(); ++index) {
        QRectF frame = laid.items[index];
        if (frame.isEmpty())
            continue;
        // Until the row first moves, `m_startFrames` is empty although `m_keptCount` covers the
        // whole row, hence both checks.
        if (index < m_keptCount && index < m_startFrames.size() && m_progress < 1)
            frame = lerp(m_startFrames[index].translated(width(), 0), frame, m_progress);
        // An item's picture is drawn apart before it is laid on: one outside the repaint is skipped.
        if (dirty.intersects(touched(frame)))
            paintItem(painter, m_fields.items[index], frame, appearance(index));
    }
    for (const auto &leaving : m_leaving)
        paintItem(painter, leaving.item, leaving.fromTrailing.translated(width(), 0), 1 - m_progress);
    if (laid.emptyText) {
        painter.setFont(emptyTextFont());
        painter.setPen(withOpacity(ink(dark), emptyTextOpacity));
        PaintedTexts::draw(painter, *laid.emptyText, Qt::AlignLeft | Qt::AlignVCenter, *m_fields.emptyText);
    }
    if (laid.clock) {
        painter.setFont(clockFont());
        painter.setPen(withOpacity(ink(dark), laid.clockOpacity));
        PaintedTexts::draw(painter, *laid.clock, Qt::AlignLeft | Qt::AlignVCenter, *m_fields.clock);
    }
    painter.restore();
}

void BarMenuBarStrip::paintBackdrop(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, width(), m_fields.height);
    const QRectF bar(0, 0, width(), m_fields.barHeight);
    const bool dark = isDark();
    painter.save();
    painter.setClipPath(BarPainting::roundedRect(whole, cornerRadius));
    BarStripWallpaper::paint(painter, whole, dark);
    painter.fillRect(bar, barFill(dark));
    const QColor hairline = dark ? withOpacity(Qt::white, hairlineOpacity) : withOpacity(Qt::black, hairlineOpacity);
    painter.fillRect(QRectF(bar.left(), bar.bottom() - hairlineHeight, bar.width(), hairlineHeight), hairline);
    painter.restore();
    BarPainting::strokeInside(painter, whole, cornerRadius, edgeColor(dark), outlineWidth);
}

const QImage &BarMenuBarStrip::backdrop()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(width(), m_fields.height) * ratio).toSize();
    // The image is kept while its pixel size, ratio and darkness hold. Anything else that
    // `paintBackdrop` comes to depend on has to join this test, or an old picture stays on show. A
    // strip 300 by 40 at ratio 2 needs 600 by 80 pixels.
    const bool kept = m_backdrop.size() == pixels && m_backdrop.devicePixelRatio() == ratio
        && m_backdropDark == isDark();
    if (!kept && !pixels.isEmpty()) {
        m_backdropDark = isDark();
        m_backdrop = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is made, so that `paintBackdrop` can draw in widget coordinates.
        // The fill is needed because a new `QImage` holds undefined pixels and the corners outside
        // the outline stay unpainted.
        m_backdrop.setDevicePixelRatio(ratio);
        m_backdrop.fill(Qt::transparent);
        QPainter painter(&m_backdrop);
        paintBackdrop(painter);
    }
    return m_backdrop;
}

// Items and the clock lie wholly inside the rounded outline at rest, so only a moving row is
// clipped to it.
void BarMenuBarStrip::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), backdrop());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_progress < 1)
        painter.setClipPath(BarPainting::roundedRect(QRectF(0, 0, width(), m_fields.height), cornerRadius));
    // When `repaintInPlace` asked for the repaint, the region covers the changed items, so those
    // clear of it need not render their pictures again.
    paintBar(painter, QRectF(0, 0, width(), m_fields.barHeight), event->region());
}

} // namespace tarnwick
