/*
 * Paints a preview of a menu bar: a picture, a blurred and tinted band across its top, menu
 * titles, a clock and one child view per configured module. setFields() swaps the data and
 * rebuilds the views, and layoutItems() places them, also while the entry animation runs. Geometry
 * comes from stripLayout(), a calculation on measured widths that is repeated for each paint and
 * each layout instead of being stored. Painted text and child views therefore line up as long as
 * both go through currentLayout().
 */
#include <TarnwickBar/BarWelcomeMenuBar.h>

#include <TarnwickBar/BarItemImage.h>
#include <TarnwickBar/BarWelcomeClock.h>
#include <TarnwickBarCore/BarItemComposer.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace tarnwick {

namespace {

// Variants run from widest to narrowest and share their index with menuCounts and
// StripContent::menuWidths. The null entries pad the shorter rows and are skipped. The bold title
// in front of them is drawn for every variant and not listed here.
constexpr std::array<std::array<const char *, 4>, 3> menuTitles { {
    { "File", "Edit", "View", "Go" },
    { "File", "Edit", nullptr, nullptr },
    { nullptr, nullptr, nullptr, nullptr },
} };
// The counts have to differ from each other, because paintStrip() finds the variant again by
// searching for its count.
constexpr std::array<int, 3> menuCounts { 4, 2, 0 };

QFont appFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::menuPoints, QFont::Bold);
}

QFont menuFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::menuPoints);
}

QFont clockFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::clockPoints, QFont::Medium);
}

QFont emptyFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::emptyTextPoints, QFont::Medium);
}

// The two numbers are opacities: the first applies to black in light mode, the second to white in
// dark mode. With 0.07 and 0.08, dark mode gives white at 8 percent.
QColor blackOrWhite(bool dark, double black, double white)
{
    return dark ? QColor::fromRgbF(1, 1, 1, static_cast<float>(white))
                : QColor::fromRgbF(0, 0, 0, static_cast<float>(black));
}

// Adds up the same padding, spacing and fonts that paintStrip() steps through. A change in one has
// to be made in the other, or the chosen variant will not match the room it takes.
double menusWidth(std::size_t variant)
{
    double width = BarWelcomeModulesBar::menuLeadingPadding
        + QFontMetricsF(appFont()).horizontalAdvance(QStringLiteral("Finder"));
    for (const char *title : menuTitles[variant])
        if (title)
            width += BarWelcomeModulesBar::menuSpacing + QFontMetricsF(menuFont()).horizontalAdvance(title);
    return width;
}

// The time comes from the context, not the system clock, so the text changes only when setFields()
// brings a new context. Measuring and painting both call this, which keeps the reserved width
// right for the text.
QString clockText(const BarItemComposer::Context &context)
{
    return fromUTF8(welcomeClockText(context.now, IcuCalendar(), context.locale));
}

// The row the items sit in: clips them at its bounds and draws the lit item's mark behind it.
class ItemsRow : public QWidget
{
public:
    ItemsRow(std::function<std::optional<QRectF>()> mark, QWidget *parent)
        : QWidget(parent), m_mark(std::move(mark))
    {
        // Covers the item views inside as well, so mouse events over the row reach the bar below
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked afresh at every paint, so the mark follows the current layout. Child widgets paint
        // after their parent, which puts the mark behind the items.
        const auto mark = m_mark();
        if (!mark)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(BarPainting::roundedRect(*mark, BarWelcomeModulesBar::markRadius),
            BarPalette::litWash().color(BarPainting::appearance()));
    }

private:
    std::function<std::optional<QRectF>()> m_mark;
};

} // namespace

// Scales the picture to cover the offered area, centred across and aligned to the top, so extra
// height is cut at the bottom. A 1600 by 200 picture offered 480 by 120 fits at only 60 high, so
// it is drawn 960 by 120 starting at x -240. The lower bounds of 1 avoid dividing by zero for an
// empty picture.
QRectF BarWelcomeBackdrop::drawnFrame(const QSizeF &offered, const QSize &pictureSize)
{
    const double w = pictureSize.width();
    const double h = pictureSize.height();
    const double fittedHeight = offered.width() * h / std::max(w, 1.0);
    const double drawnHeight = std::max(fittedHeight, offered.height());
    const double drawnWidth = std::max(offered.width(), drawnHeight * w / std::max(h, 1.0));
    return { (offered.width() - drawnWidth) / 2, 0, drawnWidth, drawnHeight };
}

// The picture can reach beyond the space, as drawnFrame() covers rather than fits; the caller has
// to set a clip.
void BarWelcomeBackdrop::paint(QPainter &painter, const QRectF &space, const QImage &picture)
{
    if (picture.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawnFrame(space.size(), picture.size()).translated(space.topLeft()), picture);
    painter.restore();
}

BarWelcomeModulesBar::BarWelcomeModulesBar(Fields fields, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
    , m_itemsClip(new ItemsRow([this]() -> std::optional<QRectF> {
        const auto index = markedIndex();
        if (!index)
            return std::nullopt;
        const auto layout = currentLayout();
        // Layout rectangles are in the bar's coordinates, the row paints in its own. The index is
        // valid because rebuildItems() makes exactly one view, and so one layout item, per config.
        return layout.items[*index].translated(-layout.itemsClip.topLeft());
    }, this))
    , m_entry(1, [this] { layoutItems(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Nothing animates at first: every config counts as new here, but the entry value goes
    // straight to 1.
    rebuildItems({}, false);
}

BarWelcomeModulesBar::~BarWelcomeModulesBar() = default;

QString BarWelcomeModulesBar::accessibilityLabel(const std::vector<BarModuleConfig> &configs)
{
    if (configs.empty())
        return QStringLiteral("The menu bar, with nothing of Tarnwick Pennant's in it yet");
    QStringList titles;
    for (const auto &config : configs)
        titles.append(fromUTF8(info(config.id).title));
    return QStringLiteral("The menu bar with ") + titles.join(QStringLiteral(", "));
}

// Room is given out from the right: the clock first, then the items, and the menus get what is
// left. If the right edge were 470, the clock 60 wide and its padding 10, the items would end at
// 400.
BarWelcomeModulesBar::StripLayout BarWelcomeModulesBar::stripLayout(const StripContent &content, double width)
{
    StripLayout layout;
    const double left = stripPadding;
    const double right = std::max(left, width - stripPadding);
    const double middle = (bandHeight - itemHeight) / 2;

    const double clockRoom = clockLeadingPadding + content.clockWidth;
    layout.clock = QRectF(right - content.clockWidth, 0, content.clockWidth, bandHeight);

    double rowWidth = 0;
    for (const double item : content.itemWidths)
        rowWidth += item + 2 * itemPadding;
    if (content.itemWidths.size() > 1)
        rowWidth += itemSpacing * static_cast<double>(content.itemWidths.size() - 1);
    const double idealItems = itemsLeadingPadding
        + (content.itemWidths.empty() ? content.emptyTextWidth : rowWidth);
    const double itemsRight = right - clockRoom;
    // The inner maximum keeps the upper bound from dropping below zero, which std::clamp does not
    // allow. When the row is too wide only this clip shrinks; the frames below stay aligned to the
    // right, so the leftmost items are cut off first.
    const double itemsRoom = std::clamp(idealItems, 0.0, std::max(0.0, itemsRight - left));
    layout.itemsClip = QRectF(itemsRight - itemsRoom, 0, itemsRoom, bandHeight);

    double x = itemsRight;
    // Goes backwards from the right edge and inserts at the front, so the result keeps the order
    // of the configs. With an edge at 400, item widths 20 and 30, padding 4 and spacing 2, the
    // frames start at 332 and 362.
    for (auto width = content.itemWidths.rbegin(); width != content.itemWidths.rend(); ++width) {
        const double frameWidth = *width + 2 * itemPadding;
        x -= frameWidth;
        layout.items.insert(layout.items.begin(), QRectF(x, middle, frameWidth, itemHeight));
        x -= itemSpacing;
    }
    if (content.itemWidths.empty())
        layout.emptyText = QRectF(itemsRight - content.emptyTextWidth, 0, content.emptyTextWidth, bandHeight);

    const double menusRoom = layout.itemsClip.left() - left;
    // The first variant that fits wins, so the order has to be widest first. Widths of 200, 130
    // and 70 in a room of 150 pick the second, a count of 2. If none fits, menuCount stays unset
    // and no menus are drawn at all.
    for (std::size_t variant = 0; variant < content.menuWidths.size(); ++variant) {
        if (content.menuWidths[variant] <= menusRoom) {
            layout.menuCount = menuCounts[variant];
            break;
        }
    }
    layout.menus = QRectF(left, 0, std::max(0.0, menusRoom), bandHeight);
    return layout;
}

BarWelcomeModulesBar::Colors BarWelcomeModulesBar::colors(const BarAppearanceState &appearance)
{
    const bool dark = appearance.isDark;
    return { dark ? QColor::fromRgbF(0, 0, 0, 0.34f) : QColor::fromRgbF(1, 1, 1, 0.55f), blackOrWhite(dark, 0.06, 0.06),
        blackOrWhite(dark, 0.07, 0.08), foreground().color(appearance) };
}

const BarColor &BarWelcomeModulesBar::foreground()
{
    static const BarColor color = BarPalette::dynamicColor(0x1D1D1F, 0xFFFFFF);
    return color;
}

QString BarWelcomeModulesBar::emptyText()
{
    return QStringLiteral("Your modules show here");
}

void BarWelcomeModulesBar::setFields(Fields fields)
{
    // The old configs and the picture's key have to be read before m_fields is overwritten:
    // rebuildItems() compares against the former, the blur cache depends on the latter.
    const auto previous = std::move(m_fields.configs);
    const bool newPicture = fields.picture.cacheKey() != m_fields.picture.cacheKey();
    m_fields = std::move(fields);
    if (newPicture)
        m_blurredFor = {};
    rebuildItems(previous, true);
    update();
}

BarWelcomeModulesBar::StripLayout BarWelcomeModulesBar::currentLayout() const
{
    return stripLayout(measure(), width());
}

// Settled items are always at 1; all entering ones share the single m_entry value and so move
// together.
double BarWelcomeModulesBar::appearance(std::size_t index) const
{
    return index < m_entering.size() && m_entering[index] ? m_entry.value() : 1;
}

// Gives the first config with the lit id, or nothing if no config has it, in which case no mark is
// drawn.
std::optional<std::size_t> BarWelcomeModulesBar::markedIndex() const
{
    if (!m_fields.lit)
        return std::nullopt;
    for (std::size_t index = 0; index < m_fields.configs.size(); ++index)
        if (m_fields.configs[index].id == *m_fields.lit)
            return index;
    return std::nullopt;
}

QSize BarWelcomeModulesBar::sizeHint() const
{
    return { 480, static_cast<int>(previewHeight) };
}

void BarWelcomeModulesBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colours = colors(BarPainting::appearance());
    const QRectF bounds(0, 0, width(), previewHeight);
    const auto clip = BarPainting::roundedRect(bounds, cornerRadius);
    painter.save();
    painter.setClipPath(clip);
    BarWelcomeBackdrop::paint(painter, bounds, m_fields.picture);
    const QRectF band(0, 0, width(), bandHeight);
    if (!m_fields.picture.isNull()) {
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        // The blurred copy goes over the sharp one with the same bounds, so the two coincide, and
        // the clip limits it to the band. The inner restore lifts only that clip; the rounded one
        // stays for the rest.
        BarWelcomeBackdrop::paint(painter, bounds, blurredPicture());
        painter.restore();
    }
    painter.fillRect(band, colours.bandTint);
    painter.fillRect(QRectF(0, bandHeight - hairlineHeight, width(), hairlineHeight), colours.hairline);
    paintStrip(painter, currentLayout(), colours);
    painter.restore();
    BarPainting::strokeInside(painter, bounds, cornerRadius, colours.border, borderWidth);
}

void BarWelcomeModulesBar::resizeEvent(QResizeEvent *)
{
    layoutItems();
}

BarWelcomeModulesBar::StripContent BarWelcomeModulesBar::measure() const
{
    StripContent content;
    // Takes naturalSize() and not the views' geometry, which layoutItems() scales down while an
    // item enters.
    for (auto *item : m_items)
        content.itemWidths.push_back(item->naturalSize().width());
    content.clockWidth = QFontMetricsF(clockFont()).horizontalAdvance(clockText(m_fields.context));
    content.emptyTextWidth = QFontMetricsF(emptyFont()).horizontalAdvance(emptyText());
    for (std::size_t variant = 0; variant < content.menuWidths.size(); ++variant)
        content.menuWidths[variant] = menusWidth(variant);
    return content;
}

// Every view is thrown away and made anew, so pointers to old ones do not survive. Configs,
// m_items and m_entering share one index. With configs A and B before and A and a changed B now,
// only the second counts as entering. An item still growing when the fields are set again is
// already known and jumps to full size.
void BarWelcomeModulesBar::rebuildItems(const std::vector<BarModuleConfig> &previous, bool animated)
{
    for (auto *item : m_items)
        delete item;
    m_items.clear();
    m_entering.clear();
    for (const auto &config : m_fields.configs) {
        auto *view = new BarItemImageView(BarItemComposer::compose(config, m_fields.context),
            BarItemImageSizing { std::nullopt, itemHeight, std::nullopt }, m_itemsClip);
        view->setForeground(foreground());
        // A child added to a parent that is already visible stays hidden until it is shown.
        view->show();
        m_items.push_back(view);
        // A config is one item as a whole: a new style is a new item.
        m_entering.push_back(std::find(previous.begin(), previous.end(), config) == previous.end());
    }
    setAccessibleName(accessibilityLabel(m_fields.configs));
    const bool anyEntering = std::find(m_entering.begin(), m_entering.end(), true) != m_entering.end();
    if (anyEntering && animated) {
        // Has to follow the loop, since the animation's callback is layoutItems(), which reads the
        // vectors filled there.
        m_entry.setImmediately(0);
        m_entry.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
    } else {
        m_entry.setImmediately(1);
    }
    layoutItems();
}

void BarWelcomeModulesBar::layoutItems()
{
    const auto layout = currentLayout();
    // The clip is moved before the items are placed: toAlignedRect() rounds outwards to whole
    // pixels, and the items below are offset by the position that results.
    m_itemsClip->setGeometry(layout.itemsClip.toAlignedRect());
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        const double appear = appearance(index);
        // Grows from itemEntryScale to full size around a fixed centre. If that constant were 0.8,
        // an item halfway in would be at 0.9, so an image of 30 by 20 would be 27 by 18, at half
        // opacity.
        const double scale = itemEntryScale + (1 - itemEntryScale) * appear;
        const QRectF frame = layout.items[index].translated(-m_itemsClip->pos());
        const QRectF image = frame.adjusted(itemPadding, 0, -itemPadding, 0);
        const QSizeF scaled = image.size() * scale;
        m_items[index]->setGeometry(QRectF(image.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled)
                                        .toRect());
        m_items[index]->setOpacity(appear);
    }
    m_itemsClip->update();
    update();
}

// Recomputed only when the drawn size changes or setFields() has cleared the cached size. The
// picture must not be null; paintEvent() checks that before calling.
const QImage &BarWelcomeModulesBar::blurredPicture()
{
    const QSize size = BarWelcomeBackdrop::drawnFrame(QSizeF(width(), previewHeight), m_fields.picture.size())
                           .size()
                           .toSize();
    if (m_blurredFor != size) {
        // Shrinking by the blur radius and smoothing back up stands in for a gaussian blur.
        const QSize small((size / bandBlurRadius).expandedTo(QSize(1, 1)));
        m_blurred = m_fields.picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .scaled(size.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_blurredFor = size;
    }
    return m_blurred;
}

void BarWelcomeModulesBar::paintStrip(QPainter &painter, const StripLayout &layout, const Colors &colours) const
{
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colours.foreground);
    // Tests whether a variant fitted, not whether the count is above zero: a count of 0 still
    // draws the bold title alone.
    if (layout.menuCount) {
        painter.save();
        painter.setClipRect(layout.menus, Qt::IntersectClip);
        double x = layout.menus.left() + menuLeadingPadding;
        painter.setFont(appFont());
        painter.drawText(QRectF(x, 0, layout.menus.width(), bandHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Finder"));
        x += QFontMetricsF(appFont()).horizontalAdvance(QStringLiteral("Finder"));
        painter.setFont(menuFont());
        const auto variant = static_cast<std::size_t>(
            std::find(menuCounts.begin(), menuCounts.end(), *layout.menuCount) - menuCounts.begin());
        for (const char *title : menuTitles[variant]) {
            if (!title)
                continue;
            x += menuSpacing;
            painter.drawText(QRectF(x, 0, layout.menus.width(), bandHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8(title));
            x += QFontMetricsF(menuFont()).horizontalAdvance(QString::fromUtf8(title));
        }
        painter.restore();
    }
    // Set only when there are no items. The save and restore confine the reduced opacity to this
    // text, so the clock after it is drawn at full strength.
    if (layout.emptyText) {
        painter.save();
        painter.setOpacity(emptyTextOpacity);
        painter.setFont(emptyFont());
        painter.drawText(*layout.emptyText, Qt::AlignRight | Qt::AlignVCenter, emptyText());
        painter.restore();
    }
    painter.setFont(clockFont());
    painter.drawText(layout.clock, Qt::AlignRight | Qt::AlignVCenter, clockText(m_fields.context));
}

} // namespace tarnwick
