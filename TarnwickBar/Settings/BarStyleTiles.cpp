/*
 * Lays out and paints a grid of tiles from which the bar item style of a module is picked. The
 * grid composes one preview per offered style from the controller's context, and a click writes
 * the selection binding rather than marking the tile. Clicks and published snapshots both end in
 * the grid's refresh, which reads the binding again and hands each tile its preview and selected
 * state. A tile repaints only for what changed, and its border, shadow and mark all follow one
 * progress value between 0 and 1. Widgets are larger than the tiles they show, so placing,
 * painting and hit testing all have to allow for the same bleed.
 */
#include <TarnwickBar/Settings/BarStyleTiles.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// The modules sorted by how their tiles are worded, so the text tables need three columns and not
// one per module.
enum class TileWording { overview, aiUsage, other };

// The default sends modules without wording of their own to the general texts, so a new module
// needs no change here.
TileWording wording(BarModuleID id)
{
    switch (id) {
    case BarModuleID::overview:
        return TileWording::overview;
    case BarModuleID::aiUsage:
        return TileWording::aiUsage;
    default:
        return TileWording::other;
    }
}

// One row of wording for a style. The views don't own their text: the tables below fill them from
// string literals, which last as long as the program.
struct TileTexts
{
    std::string_view overview;
    std::string_view aiUsage;
    std::string_view other;

    std::string_view pick(BarModuleID id) const
    {
        switch (wording(id)) {
        case TileWording::overview:
            return overview;
        case TileWording::aiUsage:
            return aiUsage;
        case TileWording::other:
            return other;
        }
        // Reached only by a value outside the enumerators, which then gets the general wording.
        return other;
    }
};

// The title row for a style, from which pick() takes one: graph reads "Bars" for the overview,
// "Ring" for AI usage and "Graph" for other modules. With no default case, a compiler that checks
// enum switches can point out a style added without a title.
TileTexts titles(BarItemStyle style)
{
    switch (style) {
    case BarItemStyle::glyph:
        return { "Symbol", "Symbol", "Symbol" };
    case BarItemStyle::value:
        return { "Figures", "Figure", "Figure" };
    case BarItemStyle::graph:
        return { "Bars", "Ring", "Graph" };
    case BarItemStyle::valueAndGraph:
        return { "Both", "Both", "Both" };
    case BarItemStyle::labelled:
        return { "Labelled", "Labelled", "Labelled" };
    }
    // Three empty views, so a style without a row gives an empty title and not undefined
    // behaviour.
    return {};
}

// Kept in step with titles(): a style needs a row in both, or its tile shows one text without the
// other.
TileTexts details(BarItemStyle style)
{
    switch (style) {
    case BarItemStyle::glyph:
        return { "Just its symbol", "Just its symbol", "Just its symbol" };
    case BarItemStyle::value:
        return { "Up to three", "The nearest limit", "The figure now" };
    case BarItemStyle::graph:
        return { "Each one's share", "Fills as you use it", "The last minute" };
    case BarItemStyle::valueAndGraph:
        return { "Bars and figures", "Ring and figure", "Graph and figure" };
    case BarItemStyle::labelled:
        return { "Its name, small", "Its name, small", "Its name, small" };
    }
    return {};
}

// Both mixes give their ends exactly, so a settled tile draws the palette's own colours.
QColor mixed(const QColor &from, const QColor &to, double amount)
{
    // Also holds an amount outside 0 to 1 at the nearer end, where mixing on would push channels,
    // and above all alpha, out of range.
    if (amount <= 0)
        return from;
    if (amount >= 1)
        return to;
    const auto mix = [amount](float a, float b) { return a + static_cast<float>(amount) * (b - a); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
        mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// Unlike the colour mix, this has no lower bound: from 0.5 to 1.5, an amount of -0.1 gives 0.4. At
// 0 the sum already gives the start exactly, but at 1 it could be off by a rounding error, hence
// the test.
double mixed(double from, double to, double amount)
{
    if (amount >= 1)
        return to;
    return from + amount * (to - from);
}

} // namespace

std::string_view tileTitle(BarItemStyle style, BarModuleID id)
{
    return titles(style).pick(id);
}

std::string_view tileDetail(BarItemStyle style, BarModuleID id)
{
    return details(style).pick(id);
}

// --- One tile

BarStyleTile::BarStyleTile(BarItemStyle style, BarModuleID id, BarItemContent preview, bool selected,
    std::function<void()> choose, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_id(id)
    , m_preview(std::move(preview))
    , m_selected(selected)
    , m_selection(selected ? 1 : 0, [this] { update(); })
{
    // Checkable only so that the button can carry the state: nextCheckState does nothing, so a
    // click leaves it alone and setSelected changes it.
    setCheckable(true);
    setChecked(selected);
    // One style is chosen among the others: a radio, selected while chosen.
    KitAccessibility::setTrait(this, AccessibleTrait::radio);
    KitAccessibility::setSelected(this, selected);
    // Joined from both texts, such as "Ring: Fills as you use it". Both read m_style and m_id,
    // which are set by now.
    KitAccessibility::setLabel(this, title() + QStringLiteral(": ") + detail());
    // The motion setting is passed as a function, not a value, so the effect can ask again at each
    // press. The widget takes ownership of the effect.
    setGraphicsEffect(new BarTilePressEffect(this, [] { return KitMotion::reducesMotion(); }));
    // The callback must hold something callable, since it is called without a test. It also runs
    // for a click on the tile that is already selected.
    connect(this, &QAbstractButton::clicked, this, [choose = std::move(choose)] { choose(); });
}

// Works out the whole drawing state from the progress alone, so a tile in mid-spring needs no
// other memory. At 0.5 the border is 1.0 wide, the shadow has radius 4.5, drop 3.5 and opacity
// 0.10, and the mark is half opaque at scale 0.75.
BarStyleTile::Look BarStyleTile::look(double selected, const BarAppearanceState &appearance)
{
    const QColor accent = BarPalette::accent().color(appearance);
    QColor selectedShadow = accent;
    // Replaces the accent's own alpha and doesn't multiply it, so the settled glow has this
    // opacity whatever the accent.
    selectedShadow.setAlphaF(static_cast<float>(selectedShadowOpacity));
    const QColor plainShadow = QColor::fromRgbF(0, 0, 0, static_cast<float>(plainShadowOpacity));
    return {
        mixed(BarPalette::tileEdgeOn().color(appearance), accent, selected),
        mixed(plainBorder, selectedBorder, selected),
        BarShadow { mixed(plainShadow, selectedShadow, selected),
            mixed(plainShadowRadius, selectedShadowRadius, selected), 0,
            mixed(plainShadowDrop, selectedShadowDrop, selected) },
        selected,
        mixed(markStartScale, 1, selected),
    };
}

std::vector<QString> BarStyleTile::detailLines(const QString &detail, double width)
{
    const QFont font = BarPainting::systemFont(detailPoints);
    QTextLayout layout(detail, font);
    layout.beginLayout();
    std::vector<QString> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it must be set before the line's length is
        // read.
        line.setLineWidth(width);
        // The last permitted line takes all the text that is left, not just what the layout would
        // fit on it, so the elision can show that something was cut. Text that fits comes back
        // unchanged.
        if (static_cast<int>(lines.size()) == detailMaxLines - 1) {
            const QString rest = detail.mid(line.textStart());
            lines.push_back(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A line broken between words keeps the space at its end, which is trimmed off here.
        lines.push_back(detail.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString BarStyleTile::title() const
{
    return fromUTF8(tileTitle(m_style, m_id));
}

QString BarStyleTile::detail() const
{
    return fromUTF8(tileDetail(m_style, m_id));
}

void BarStyleTile::setPreview(BarItemContent preview)
{
    // The grid calls this for each snapshot, so the test spares a repaint when the figures leave
    // this preview as it was.
    if (preview == m_preview)
        return;
    m_preview = std::move(preview);
    update();
}

void BarStyleTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // The flag, the checked state and the accessible state change at once; only the drawing takes
    // time, through m_selection. isSelected() and selectedProgress() can therefore differ for a
    // while.
    m_selected = selected;
    setChecked(selected);
    KitAccessibility::setSelected(this, selected);
    m_selection.animateTo(selected ? 1 : 0, BarPanelCurve::spring(animation));
}

// Undoes the bleed that placeTiles adds. The bleed is 9 left and right, 5 above and 15 below, so a
// widget of 118 by 118 holds a tile of 100 by 98 at (9, 5).
QRectF BarStyleTile::tileRect() const
{
    return QRectF(rect().marginsRemoved(bleed));
}

// Leaves out the bleed and the corners beyond the rounding, which belong to the widget but don't
// look like part of the tile.
bool BarStyleTile::hitButton(const QPoint &position) const
{
    return BarPainting::roundedRect(tileRect(), cornerRadius).contains(QPointF(position));
}

// Painted from back to front: the fill with its shadow, the border, the contents, and last the
// mark, which has to cover the border at the corner.
void BarStyleTile::paintEvent(QPaintEvent *)
{
    const auto appearance = BarPainting::appearance();
    const Look drawn = look(m_selection.value(), appearance);
    const QRectF tile = tileRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BarPainting::fillShape(painter, BarPainting::roundedRect(tile, cornerRadius),
        BarPalette::tileOn().color(appearance), drawn.shadow);
    BarPainting::strokeInside(painter, tile, cornerRadius, drawn.border, drawn.borderWidth);
    const QRectF content = tile.adjusted(padding, padding, -padding, -padding);
    paintPreview(painter, content);
    paintTexts(painter, content);
    paintMark(painter, drawn);
}

void BarStyleTile::paintPreview(QPainter &painter, const QRectF &content) const
{
    const auto appearance = BarPainting::appearance();
    // The well takes the top 28 of the content's 78 in height; the texts are measured up from the
    // bottom.
    const QRectF well(content.left(), content.top(), content.width(), previewWellHeight);
    BarPainting::fillShape(painter, BarPainting::roundedRect(well, previewWellRadius),
        BarPalette::chipWell().color(appearance));
    const BarItemImage picture = BarItemPicture::vectorImage(m_preview, appearance.increasedContrast);
    const BarItemImageSizing sizing { previewFitting, previewItemHeight, std::nullopt };
    // Offered no more than its natural size, the item keeps its proportions unless it is too wide.
    const QSizeF framed = sizing.frame(picture.size, picture.size.boundedTo(QSizeF(well.width(), previewItemHeight)));
    // Centres the item both ways: one of 40 by 22 in a well 80 wide starts 20 in and 3 down.
    const QRectF frame(QPointF(well.center().x() - framed.width() / 2, well.center().y() - framed.height() / 2), framed);
    painter.save();
    // Keeps the item inside the well's rounded corners. The save and restore around it stop the
    // clip from cutting the texts and mark painted later.
    painter.setClipPath(BarPainting::roundedRect(well, previewWellRadius));
    // A template image is drawn in the chip's ink; another is passed no colour.
    BarItemImageView::draw(painter, picture, frame,
        picture.isTemplate ? std::optional<QColor>(BarPalette::chipInk().color(appearance)) : std::nullopt);
    painter.restore();
}

// The texts stand at the bottom of the tile: the title over at most two lines of description.
// The title stands over room for two lines whatever the description's length, so the titles of
// a row stand level.
void BarStyleTile::paintTexts(QPainter &painter, const QRectF &content) const
{
    const auto appearance = BarPainting::appearance();
    const QFont titleFont = BarPainting::systemFont(titlePoints, QFont::DemiBold);
    const QFont detailFont = BarPainting::systemFont(detailPoints);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const std::vector<QString> lines = detailLines(detail(), content.width());
    // Starts two rows above the bottom even when there is one line, which then stands in the upper
    // row. With rows 14 high and the bottom at 88, the description starts at 60.
    double y = content.bottom() - detailMaxLines * detailMetrics.height();
    painter.setFont(detailFont);
    painter.setPen(BarPalette::quietInk().color(appearance));
    for (std::size_t index = 0; index < lines.size(); ++index)
        PaintedTexts::draw(painter, QRectF(content.left(), y + static_cast<double>(index) * detailMetrics.height(),
                             content.width(), detailMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, lines[index]);
    // From here y is the title's top: with a title 16 high, 60 becomes 43.
    y -= detailTop + titleMetrics.height();
    painter.setFont(titleFont);
    painter.setPen(BarPalette::ink().color(appearance));
    PaintedTexts::drawElided(painter, QRectF(content.left(), y, content.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        title(), PaintedText::Fit::oneLine);
}

// A filled circle with a white check, ringed in the page's colour, standing out past the corner.
void BarStyleTile::paintMark(QPainter &painter, const Look &look) const
{
    if (look.markOpacity <= 0)
        return;
    const auto appearance = BarPainting::appearance();
    const QRectF tile = tileRect();
    const double ringDiameter = markDiameter + 2 * markRing;
    // The ring is 20 across, so the centre lies 5 in from the right edge and 5 below the top, and
    // the ring reaches 5 past both. That uses up the bleed above the tile, so a larger overhang
    // needs a larger bleed.
    const QPointF centre(tile.right() - ringDiameter / 2 + markOverhang, tile.top() + ringDiameter / 2 - markOverhang);
    painter.save();
    painter.setOpacity(look.markOpacity);
    // Moving the origin to the centre before scaling makes the mark grow about its own middle; the
    // shapes below are placed around (0, 0) for this.
    painter.translate(centre);
    painter.scale(look.markScale, look.markScale);
    painter.setPen(Qt::NoPen);
    // The larger disc goes first, so that 2 of it stay visible around the accent disc as the ring.
    painter.setBrush(BarPalette::page().color(appearance));
    painter.drawEllipse(QPointF(0, 0), ringDiameter / 2, ringDiameter / 2);
    painter.setBrush(BarPalette::accent().color(appearance));
    painter.drawEllipse(QPointF(0, 0), markDiameter / 2, markDiameter / 2);
    const QRectF symbol(-markDiameter / 2, -markDiameter / 2, markDiameter, markDiameter);
    BarPainting::drawSymbol(painter, "checkmark", markPoints, Qt::white, symbol);
    painter.restore();
}

// --- The grid

BarStyleTiles::BarStyleTiles(BarModuleID id, BarBinding<BarItemStyle> selection, BarController &controller,
    QWidget *parent)
    : QWidget(parent), m_id(id), m_selection(std::move(selection)), m_controller(controller)
{
    setContentsMargins(margins);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One context for all the tiles, so their previews show the same moment.
    const auto context = m_controller.itemContext(Clock::system().now());
    const BarItemStyle current = m_selection.get();
    for (const BarItemStyle style : info(m_id).styles) {
        // The grid is the tiles' parent and deletes them; m_tiles only points to them. Refreshing
        // right after the write moves the mark at once, without waiting for the next snapshot.
        m_tiles.push_back(new BarStyleTile(style, m_id, previewContent(style, context), style == current,
            [this, style] { m_selection.set(style); refresh(); }, this));
    }
    // Subscribed last, so the tiles are there even if the publisher calls back straight away.
    m_snapshots = m_controller.sampler().snapshotPublisher().subscribe([this](const BarSnapshot &) { refresh(); });
}

std::vector<QRectF> BarStyleTiles::cellFrames(std::size_t count, double width)
{
    // A width of 540 gives columns of 100. At 300 the share would be 52, so the minimum of 60
    // applies and the row, 340 wide, runs past the given width.
    const double columnWidth = std::max(minimumColumnWidth, (width - (columns - 1) * spacing) / columns);
    std::vector<QRectF> frames;
    for (std::size_t index = 0; index < count; ++index) {
        const auto column = static_cast<double>(index % columns);
        // Divided as whole numbers before the cast: index 6 is column 1 of row 1, at (110, 108)
        // with columns of 100.
        const auto row = static_cast<double>(index / columns);
        frames.emplace_back(column * (columnWidth + spacing), row * (BarStyleTile::tileHeight + spacing),
            columnWidth, BarStyleTile::tileHeight);
    }
    return frames;
}

// A change to the binding made elsewhere shows here at the next refresh, as the value is read
// afresh. It can run often because the tiles' setters return early when nothing changed.
void BarStyleTiles::refresh()
{
    const auto context = m_controller.itemContext(Clock::system().now());
    const BarItemStyle current = m_selection.get();
    for (BarStyleTile *tile : m_tiles) {
        tile->setPreview(previewContent(tile->style(), context));
        tile->setSelected(tile->style() == current);
    }
}

BarItemContent BarStyleTiles::previewContent(BarItemStyle style, const BarItemComposer::Context &context) const
{
    // Composed with the tile's own style, not the selected one.
    return BarItemComposer::compose(BarModuleConfig(m_id, true, style), context);
}

QSize BarStyleTiles::sizeHint() const
{
    // Five columns of 60 and four gaps of 10 make 340, and the side margins bring it to 358.
    const int width = static_cast<int>(std::ceil(columns * minimumColumnWidth + (columns - 1) * spacing))
        + margins.left() + margins.right();
    return { width, heightForWidth(width) };
}

QSize BarStyleTiles::minimumSizeHint() const
{
    // The hint is already built on the narrowest columns; any less and cellFrames would run past
    // the edge.
    return sizeHint();
}

// Measures the same frames that placeTiles uses, so the height asked for fits what is placed. One
// row needs 118, two need 226, and no tiles leave just the margins, 20.
int BarStyleTiles::heightForWidth(int width) const
{
    const int inner = width - margins.left() - margins.right();
    double bottom = 0;
    for (const QRectF &frame : cellFrames(m_tiles.size(), inner))
        bottom = std::max(bottom, frame.bottom());
    return static_cast<int>(std::ceil(bottom)) + margins.top() + margins.bottom();
}

void BarStyleTiles::resizeEvent(QResizeEvent *)
{
    placeTiles();
}

void BarStyleTiles::placeTiles()
{
    const QRect inner = contentsRect();
    const auto frames = cellFrames(m_tiles.size(), inner.width());
    for (std::size_t index = 0; index < m_tiles.size(); ++index) {
        // The frames start at (0, 0), so they are moved inside the margins.
        const QRectF frame = frames[index].translated(inner.topLeft());
        // Rounds outwards to whole pixels, so a tile is never smaller than its frame: 110.4 to
        // 210.8 becomes 110 to 211. The bleed is added after that, so neighbouring widgets overlap
        // while their tile shapes stay apart.
        m_tiles[index]->setGeometry(frame.toAlignedRect().marginsAdded(BarStyleTile::bleed));
    }
}

} // namespace tarnwick
