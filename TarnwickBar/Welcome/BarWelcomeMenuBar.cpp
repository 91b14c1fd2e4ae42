/*
 * Draws a mock menu bar over a desktop picture and animates its items as the configs change. The
 * widget paints the picture, the frosted band, the clock and the empty bar's text itself, while
 * the items are child views in a clipping row that paints their marks. Setting new fields composes
 * the items, measures them into widths, and turns the widths into a settled layout. Three kinds of
 * animation blend from the old state to that layout: the row's move, each item's presence and each
 * item's mark. Steps of the first two run the layout pass again, which indexes the measured widths
 * by item, so the widths must be measured again whenever the items change.
 */
#include <TarnwickBar/Welcome/BarWelcomeMenuBar.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Welcome/BarWelcomeClock.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace tarnwick {

namespace {

// Used both to measure the clock and to draw it, so that the room kept for it fits the text.
QFont clockFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::clockPoints, QFont::Medium);
}

QFont emptyFont()
{
    return BarPainting::systemFont(BarWelcomeModulesBar::emptyTextPoints, QFont::Medium);
}

// Takes two opacities, not two colours: `black` is the alpha of black in a light appearance,
// `white` the alpha of white in a dark one.
QColor blackOrWhite(bool dark, double black, double white)
{
    return dark ? QColor::fromRgbF(1, 1, 1, static_cast<float>(white))
                : QColor::fromRgbF(0, 0, 0, static_cast<float>(black));
}

// Measuring and painting both build the text here from the same context, so they agree on its
// width as long as each new context is followed by a new measurement.
QString clockText(const BarItemComposer::Context &context)
{
    return fromUTF8(welcomeClockText(context.now, IcuCalendar(), context.locale));
}

// The row the items sit in: clips them at its bounds and draws the marks behind them.
class ItemsRow : public QWidget
{
public:
    ItemsRow(std::function<void(QPainter &)> paintMarks, QWidget *parent)
        : QWidget(parent), m_paintMarks(std::move(paintMarks))
    {
        // Mouse events pass through the row and the item views in it to the widget below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Qt paints a widget before its children, which is what puts the marks behind the item views.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paintMarks(painter);
    }

private:
    std::function<void(QPainter &)> m_paintMarks;
};

BarPanelCurve standardSpring()
{
    return BarPanelCurve::spring(TarnwickMotion::standard);
}

// Moves the corner and the size linearly and apart from each other: halfway from x 300, width 40
// to x 340, width 60 gives x 320, width 50.
QRectF between(const QRectF &from, const QRectF &to, double progress)
{
    return { from.topLeft() + (to.topLeft() - from.topLeft()) * progress,
        from.size() + (to.size() - from.size()) * progress };
}

// An item comes in and goes out scaled about its centre, from `itemEntryScale` when absent.
QRectF scaledByPresence(const QRectF &frame, double presence)
{
    // Runs from 0.6 at presence 0 to 1 at presence 1. At presence 0.5 the scale is 0.8, so a frame
    // of 40 by 22 becomes 32 by 17.6 about the same centre.
    const double scale = BarWelcomeModulesBar::itemEntryScale + (1 - BarWelcomeModulesBar::itemEntryScale) * presence;
    const QSizeF scaled = frame.size() * scale;
    return { frame.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled };
}

} // namespace

struct BarWelcomeModulesBar::Item
{
    // Both animations call back into `bar` by reference, so an item must not outlive it. A
    // presence step lays everything out again, because it changes the view's size and opacity; a
    // mark step only needs the row repainted.
    Item(BarModuleConfig itemConfig, BarItemContent itemContent, BarItemImageView *itemView, double shown,
        BarWelcomeModulesBar &bar)
        : config(std::move(itemConfig))
        , content(std::move(itemContent))
        , view(itemView)
        , presence(shown, [&bar] { bar.layoutItems(); })
        , mark(0, [&bar] { bar.m_itemsClip->update(); })
    {
    }

    BarModuleConfig config;
    BarItemContent content;
    // A child of the items row, which deletes it with the preview; a leaving item's is deleted
    // once it has faded.
    BarItemImageView *view;
    // Where the item stood at the last change of configs, in the preview's coordinates; none for
    // an item that came in at its place. A leaving item stays here.
    std::optional<QRectF> from;
    // 0 is absent and 1 fully in. It drives the scale and opacity of the view, and also scales and
    // fades the mark.
    BarPanelAnimation presence;
    // How far the item is lit, from 0 to 1, before presence is multiplied in.
    BarPanelAnimation mark;
};

// Fits the picture to the width first, then enlarges it if that leaves the height uncovered. A
// 1000 by 200 picture in a space of 100 by 56 would be 20 high, so it is drawn 56 high and 280
// wide from x -90. The `std::max` guards keep an empty picture size from dividing by zero.
QRectF BarWelcomeBackdrop::drawnFrame(const QSizeF &offered, const QSize &pictureSize)
{
    const double w = pictureSize.width();
    const double h = pictureSize.height();
    const double fittedHeight = offered.width() * h / std::max(w, 1.0);
    const double drawnHeight = std::max(fittedHeight, offered.height());
    const double drawnWidth = std::max(offered.width(), drawnHeight * w / std::max(h, 1.0));
    return { (offered.width() - drawnWidth) / 2, 0, drawnWidth, drawnHeight };
}

void BarWelcomeBackdrop::paint(QPainter &painter, const QRectF &space, const QImage &picture)
{
    if (picture.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawnFrame(space.size(), picture.size()).translated(space.topLeft()), picture);
    painter.restore();
}

// `m_move` starts settled at 1, so the first layout uses the target places and needs no earlier
// ones.
BarWelcomeModulesBar::BarWelcomeModulesBar(Fields fields, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
    , m_itemsClip(new ItemsRow([this](QPainter &painter) { paintMarks(painter); }, this))
    , m_move(1, [this] { layoutItems(); })
    , m_empty(m_fields.configs.empty() ? 1 : 0, [this] { update(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first showing is not animated.
    for (const auto &config : m_fields.configs)
        m_items.push_back(makeItem(config, 1));
    // An empty `lit` compares unequal to any id, so nothing is marked then.
    for (const auto &item : m_items)
        item->mark.setImmediately(m_fields.lit == item->config.id ? 1 : 0);
    // Needs the item views to exist, and must come before `layoutItems`, which looks up a measured
    // width for each item.
    m_measured = measure();
    // One picture for a screen reader, read by its label; the items inside are not its nodes.
    KitAccessibility::setTrait(this, AccessibleTrait::image);
    KitAccessibility::combine(this);
    KitAccessibility::setLabel(this, accessibilityLabel(m_fields.configs));
    layoutItems();
}

// The queued pruning holds `this`, so it must not run after the preview is gone.
BarWelcomeModulesBar::~BarWelcomeModulesBar()
{
    if (m_pruning)
        m_pruning->cancel();
}

QString BarWelcomeModulesBar::accessibilityLabel(const std::vector<BarModuleConfig> &configs)
{
    if (configs.empty())
        return QStringLiteral("The menu bar, with nothing of Tarnwick Pennant's in it yet");
    QStringList titles;
    for (const auto &config : configs)
        titles.append(fromUTF8(info(config.id).title));
    return QStringLiteral("The menu bar with ") + titles.join(QStringLiteral(", "));
}

// Works from the right edge inwards: clock, gap, then items from last to first. With a width of
// 480, a clock of 60 and items of 30 and 40, the clock starts at 412 and the items end at 404.
// Their frames start at 352 and 309, and the clip at 297, which leaves the 12 of leading padding.
BarWelcomeModulesBar::StripLayout BarWelcomeModulesBar::stripLayout(const StripContent &content, double width)
{
    StripLayout layout;
    const double left = stripPadding;
    // Keeps the right edge from passing the left one in a widget narrower than both paddings.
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
    // The upper bound is held at 0 or more because `std::clamp` needs its bounds in order; without
    // room the clip becomes empty. Only the clip shrinks: the frames keep their full widths and
    // may lie before it.
    const double itemsRoom = std::clamp(idealItems, 0.0, std::max(0.0, itemsRight - left));
    layout.itemsClip = QRectF(itemsRight - itemsRoom, 0, itemsRoom, bandHeight);

    // Walks backwards but inserts at the front, so `items` ends up in config order.
    double x = itemsRight;
    for (auto width = content.itemWidths.rbegin(); width != content.itemWidths.rend(); ++width) {
        const double frameWidth = *width + 2 * itemPadding;
        x -= frameWidth;
        layout.items.insert(layout.items.begin(), QRectF(x, middle, frameWidth, itemHeight));
        x -= itemSpacing;
    }
    if (content.itemWidths.empty())
        layout.emptyText = QRectF(itemsRight - content.emptyTextWidth, 0, content.emptyTextWidth, bandHeight);
    return layout;
}

BarWelcomeModulesBar::Colors BarWelcomeModulesBar::colors(const BarAppearanceState &appearance)
{
    const bool dark = appearance.isDark;
    // The values fill `Colors` by position: band tint, hairline, border, foreground.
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

// Replaces everything at once; items whose config is unchanged keep their views and their running
// animations.
void BarWelcomeModulesBar::setFields(Fields fields)
{
    // Compared before the move overwrites the old picture. Copies of one image share a cache key,
    // so passing the same picture again keeps the blurred copy.
    const bool newPicture = fields.picture.cacheKey() != m_fields.picture.cacheKey();
    m_fields = std::move(fields);
    // The blur is cached by size alone, so a new picture drawn at the same size would otherwise
    // show the old blur.
    if (newPicture)
        m_blurredFor = {};
    rebuildItems();
    update();
}

// Uses the stored widths with the present widget width, so a resize needs no new measurement.
BarWelcomeModulesBar::StripLayout BarWelcomeModulesBar::currentLayout() const
{
    return stripLayout(m_measured, width());
}

std::vector<BarItemImageView *> BarWelcomeModulesBar::itemViews() const
{
    std::vector<BarItemImageView *> views;
    for (const auto &item : m_items)
        views.push_back(item->view);
    return views;
}

double BarWelcomeModulesBar::appearance(std::size_t index) const
{
    return index < m_items.size() ? m_items[index]->presence.value() : 0;
}

QRectF BarWelcomeModulesBar::itemFrame(std::size_t index) const
{
    return index < m_items.size() ? shownFrame(index, currentLayout()) : QRectF();
}

// Answers from the fields, not from the animation, so it changes as soon as new fields are set. A
// lit id that is not among the configs gives none, and the first match wins.
std::optional<std::size_t> BarWelcomeModulesBar::markedIndex() const
{
    if (!m_fields.lit)
        return std::nullopt;
    for (std::size_t index = 0; index < m_fields.configs.size(); ++index)
        if (m_fields.configs[index].id == *m_fields.lit)
            return index;
    return std::nullopt;
}

// The same product `paintMarks` draws with: a mark at 0.5 on an item at 0.5 shows at 0.25.
double BarWelcomeModulesBar::markOpacity(std::size_t index) const
{
    return index < m_items.size() ? m_items[index]->mark.value() * m_items[index]->presence.value() : 0;
}

std::vector<BarItemImageView *> BarWelcomeModulesBar::leavingViews() const
{
    std::vector<BarItemImageView *> views;
    for (const auto &item : m_leaving)
        views.push_back(item->view);
    return views;
}

double BarWelcomeModulesBar::leavingAppearance(std::size_t index) const
{
    return index < m_leaving.size() ? m_leaving[index]->presence.value() : 0;
}

double BarWelcomeModulesBar::emptyTextAppearance() const
{
    return m_empty.value();
}

QSize BarWelcomeModulesBar::sizeHint() const
{
    return { 480, static_cast<int>(previewHeight) };
}

// Paints from back to front: picture, blurred band, tint, hairline, then text. The border comes
// last, after the rounded clip is lifted. The item views are children and land on top of it all.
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
        // Intersecting keeps the rounded corners; a plain clip rectangle would replace the rounded
        // clip.
        painter.setClipRect(band, Qt::IntersectClip);
        // Drawn into the same bounds as the sharp picture, so that the blurred part lines up with
        // what shows below the band.
        BarWelcomeBackdrop::paint(painter, bounds, blurredPicture());
        painter.restore();
    }
    painter.fillRect(band, colours.bandTint);
    painter.fillRect(QRectF(0, bandHeight - hairlineHeight, width(), hairlineHeight), colours.hairline);
    paintStrip(painter, shownLayout(), colours);
    painter.restore();
    BarPainting::strokeInside(painter, bounds, cornerRadius, colours.border, borderWidth);
}

void BarWelcomeModulesBar::resizeEvent(QResizeEvent *)
{
    layoutItems();
}

// Gives one width per entry of `m_items`, in the same order. Leaving items are not measured, as
// they take no room in the new layout.
BarWelcomeModulesBar::StripContent BarWelcomeModulesBar::measure() const
{
    StripContent content;
    for (const auto &item : m_items)
        content.itemWidths.push_back(item->view->naturalSize().width());
    content.clockWidth = QFontMetricsF(clockFont()).horizontalAdvance(clockText(m_fields.context));
    content.emptyTextWidth = QFontMetricsF(emptyFont()).horizontalAdvance(emptyText());
    return content;
}

// An item already shown starts with presence 1, one that is to animate in with 0. The view belongs
// to the items row, not to the returned item.
std::unique_ptr<BarWelcomeModulesBar::Item> BarWelcomeModulesBar::makeItem(const BarModuleConfig &config,
    double presence)
{
    auto content = BarItemComposer::compose(config, m_fields.context);
    auto *view = new BarItemImageView(content, BarItemImageSizing { std::nullopt, itemHeight, std::nullopt },
        m_itemsClip);
    view->setForeground(foreground());
    view->show();
    return std::make_unique<Item>(config, std::move(content), view, presence, *this);
}

void BarWelcomeModulesBar::rebuildItems()
{
    // Compares lengths and order too, so a reordering counts as a change.
    const bool sameConfigs = std::equal(m_items.begin(), m_items.end(), m_fields.configs.begin(),
        m_fields.configs.end(), [](const auto &item, const auto &config) { return item->config == config; });
    KitAccessibility::setLabel(this, accessibilityLabel(m_fields.configs));
    // New figures or a new lit item start no row motion. Items take their new widths at once, and
    // a move already under way carries on towards the new layout.
    if (sameConfigs) {
        refreshContents();
        m_measured = measure();
        markLit();
        layoutItems();
        return;
    }

    // The row moves from where it stands now, even when an earlier move has not settled yet.
    const auto before = currentLayout();
    // This must happen while `m_items`, `m_measured` and `m_move` still describe the old row. It
    // also gives each item that is about to leave the place it fades out at.
    for (std::size_t index = 0; index < m_items.size(); ++index)
        m_items[index]->from = shownFrame(index, before);
    m_clipFrom = shownClip(before);
    // Set only if the bar was empty until now; the text then fades out at this place.
    if (before.emptyText)
        m_emptyFrame = *before.emptyText;

    // A config is one item as a whole: a new style is a new item. One taken away and given back
    // before it has faded comes back from where it stands.
    std::vector<std::unique_ptr<Item>> kept;
    for (const auto &config : m_fields.configs) {
        // Items already moved to `kept` are null here, hence the check. It also lets two equal
        // configs match two separate items.
        const auto isConfig = [&config](const auto &item) { return item && item->config == config; };
        if (auto staying = std::find_if(m_items.begin(), m_items.end(), isConfig); staying != m_items.end()) {
            kept.push_back(std::move(*staying));
        } else if (auto back = std::find_if(m_leaving.begin(), m_leaving.end(), isConfig); back != m_leaving.end()) {
            // Its `from` still holds the place it was fading at, and its presence goes on from its
            // present value.
            kept.push_back(std::move(*back));
            m_leaving.erase(back);
        } else {
            // Without a `from`, the new item stands at its final place and only grows and fades in
            // there.
            kept.push_back(makeItem(config, 0));
        }
    }
    replaceItems(std::move(kept));
    // Kept and returning items may have been composed from an older context, so they are brought
    // up to date before they are measured.
    refreshContents();
    m_measured = measure();

    // Restarts the move from the places just recorded. The new items and their widths must be in
    // place by now, since a step of this animation lays out the row.
    m_move.setImmediately(0);
    m_move.animateTo(1, standardSpring());
    for (const auto &item : m_items)
        item->presence.animateTo(1, standardSpring());
    for (const auto &item : m_leaving)
        item->presence.animateTo(0, standardSpring());
    m_empty.animateTo(m_items.empty() ? 1 : 0, standardSpring());
    markLit();
    layoutItems();
}

// Entries of `m_items` that are null were moved to `kept`. The others join the end of `m_leaving`,
// which keeps it oldest first.
void BarWelcomeModulesBar::replaceItems(std::vector<std::unique_ptr<Item>> kept)
{
    // What was not kept starts leaving.
    for (auto &item : m_items)
        if (item)
            m_leaving.push_back(std::move(item));
    m_items = std::move(kept);
}

void BarWelcomeModulesBar::refreshContents()
{
    for (const auto &item : m_items) {
        auto content = BarItemComposer::compose(item->config, m_fields.context);
        // Skips the view when nothing it shows has changed.
        if (content == item->content)
            continue;
        item->content = content;
        item->view->setContent(std::move(content));
    }
}

// The old mark fades out as the new one fades in. Leaving items are not given a new target; their
// marks go out with their presence.
void BarWelcomeModulesBar::markLit()
{
    for (const auto &item : m_items)
        item->mark.animateTo(m_fields.lit == item->config.id ? 1 : 0, standardSpring());
}

// `target` must hold a frame for this index. With `from` at x 309, a target at x 351 and the move
// at 0.5, the item stands at x 330. From 1 on, the target is used as it is.
QRectF BarWelcomeModulesBar::shownFrame(std::size_t index, const StripLayout &target) const
{
    const auto &from = m_items[index]->from;
    return from && m_move.value() < 1 ? between(*from, target.items[index], m_move.value()) : target.items[index];
}

QRectF BarWelcomeModulesBar::shownClip(const StripLayout &target) const
{
    return m_move.value() >= 1 ? target.itemsClip : between(m_clipFrom, target.itemsClip, m_move.value());
}

BarWelcomeModulesBar::StripLayout BarWelcomeModulesBar::shownLayout() const
{
    auto layout = currentLayout();
    layout.itemsClip = shownClip(layout);
    return layout;
}

// Puts the clip, the item views and the leaving views where the animations have them now. It runs
// on every resize and on steps of the move and presence animations, so it has to work halfway
// through a change.
void BarWelcomeModulesBar::layoutItems()
{
    const auto target = currentLayout();
    // Rounds outwards to whole pixels, so the row does not cut into the fractional clip.
    m_itemsClip->setGeometry(shownClip(target).toAlignedRect());
    // Read after the row has its new geometry. Frames are in the preview's coordinates and views
    // in the row's, so each is shifted back by this.
    const QPointF origin = m_itemsClip->pos();
    const auto place = [&origin](const Item &item, const QRectF &frame) {
        const QRectF image = frame.adjusted(itemPadding, 0, -itemPadding, 0);
        item.view->setGeometry(scaledByPresence(image, item.presence.value()).translated(-origin).toRect());
        item.view->setOpacity(item.presence.value());
    };
    // What has no room is left out whole, with everything before it, as the real bar leaves out
    // the items it has no room for: the row never shows an item cut at its leading edge.
    const double leadingEdge = shownClip(target).left();
    bool full = false;
    // Goes from the item next to the clock towards the leading edge; once one does not fit, `full`
    // stays set for the rest.
    for (std::size_t index = m_items.size(); index-- > 0;) {
        const QRectF frame = shownFrame(index, target);
        // The padding may be cut, the image may not, give or take half a pixel. With the edge at
        // 100, a frame at 94 has its image at 100 and stays; one at 90 has it at 96 and is hidden.
        full = full || frame.left() + itemPadding < leadingEdge - 0.5;
        m_items[index]->view->setVisible(!full);
        place(*m_items[index], frame);
    }
    bool anyGone = false;
    for (const auto &item : m_leaving) {
        // Leaving items have no place in the target, so they stay at `from`, which was set before
        // they left.
        place(*item, *item->from);
        // A fade that has only just started, or still has something to show, does not count as
        // gone.
        anyGone = anyGone || (!item->presence.isRunning() && item->presence.value() <= 0);
    }
    // Deleting an item inside its own animation's step would pull the animation from under it.
    if (anyGone && !m_pruning)
        m_pruning = Queue::main().asyncAfter(0, [this] { pruneLeaving(); });
    m_itemsClip->update();
    update();
}

void BarWelcomeModulesBar::pruneLeaving()
{
    // Cleared first, so that a later layout can queue the next pruning.
    m_pruning.reset();
    std::erase_if(m_leaving, [](const auto &item) {
        // Checked again, because the list may have changed between the queueing and this run.
        if (item->presence.isRunning() || item->presence.value() > 0)
            return false;
        // The item holds a plain pointer, so its view has to be deleted along with it.
        delete item->view;
        return true;
    });
}

// Called from the row's paint event, so the painter uses the row's coordinates and each frame is
// shifted by the row's position.
void BarWelcomeModulesBar::paintMarks(QPainter &painter) const
{
    const auto target = currentLayout();
    const QPointF origin = m_itemsClip->pos();
    const QColor wash = BarPalette::litWash().color(BarPainting::appearance());
    const auto paint = [&](const Item &item, const QRectF &frame) {
        const double opacity = item.mark.value() * item.presence.value();
        if (opacity <= 0)
            return;
        // Sets the opacity rather than multiplying it, so one mark's value does not carry over to
        // the next.
        painter.setOpacity(opacity);
        painter.fillPath(
            BarPainting::roundedRect(scaledByPresence(frame, item.presence.value()).translated(-origin), markRadius),
            wash);
    };
    for (std::size_t index = 0; index < m_items.size(); ++index)
        paint(*m_items[index], shownFrame(index, target));
    for (const auto &item : m_leaving)
        paint(*item, *item->from);
}

// Needs a picture that is not null, which `paintEvent` checks. The result is kept until the drawn
// size or the picture changes.
const QImage &BarWelcomeModulesBar::blurredPicture()
{
    const QSize size = BarWelcomeBackdrop::drawnFrame(QSizeF(width(), previewHeight), m_fields.picture.size())
                           .size()
                           .toSize();
    if (m_blurredFor != size) {
        // Shrinking by the blur radius and smoothing back up stands in for a gaussian blur.
        const QSize small((size / bandBlurRadius).expandedTo(QSize(1, 1)));
        // A drawn size of 480 by 300 shrinks to 34 by 21 and is scaled back up. At least one pixel
        // is kept each way, since scaling to an empty size would give a null image.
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
    // Also true while the text fades out after the first item has come, when the layout no longer
    // has a place for it.
    if (m_empty.value() > 0) {
        painter.save();
        painter.setOpacity(emptyTextOpacity * m_empty.value());
        painter.setFont(emptyFont());
        // Falls back to where the text last stood if the present layout holds items.
        PaintedTexts::draw(painter, layout.emptyText.value_or(m_emptyFrame), Qt::AlignRight | Qt::AlignVCenter, emptyText());
        // Resets the opacity, so the clock is drawn at full strength.
        painter.restore();
    }
    painter.setFont(clockFont());
    PaintedTexts::draw(painter, layout.clock, Qt::AlignRight | Qt::AlignVCenter, clockText(m_fields.context));
}

} // namespace tarnwick
