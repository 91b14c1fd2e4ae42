/*
 * Shows the modules of one group as a scrolling grid of pickable tiles and slides between groups.
 * New values come in through setFields, which slides in a new page, rebuilds the page, or
 * refreshes the tiles where they stand. A click changes no pick by itself: it calls the toggle
 * callback, and the tile follows once new fields arrive. A tile paints its own face while the
 * canvas under it paints its shadow, both from the same Look, so a change of pick has to repaint
 * the two together. Sizes, scroll bar, fade and slide positions are all set in layoutPages, which
 * needs a filled page first.
 */
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Items/BarClickRules.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 times 0.16 gives
// 0.08, and a clear colour stays clear.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QFont titleFont(double points)
{
    QFont font = BarPainting::systemFont(points, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, BarWelcomeTile::titleTracking);
    return font;
}

QFont hintFont(double points)
{
    return BarPainting::systemFont(points);
}

bool reducesMotion()
{
    return KitMotion::reducesMotion();
}

// The padded grid of tiles on its background; it draws the picked tiles' shadows under them.
class GridCanvas : public QWidget
{
public:
    using QWidget::QWidget;

    // Borrowed pointers: the tiles are children of the canvas and are deleted with it. Their order
    // here is their order in the grid.
    std::vector<BarWelcomeTile *> tiles;

    void layoutTiles()
    {
        const auto frames = BarWelcomeGrid::tileFrames(tiles.size(), width());
        for (std::size_t index = 0; index < tiles.size(); ++index) {
            // The tile keeps room above its shape to be lifted into.
            const QRectF frame = frames[index].adjusted(0, -BarWelcomeTile::pickedLift, 0, 0);
            // Rounds outwards, so a column of fractional width never cuts off a tile's edge. A
            // tile in the first row gets y 5 and height 81: its frame at 6, plus the point of lift
            // above.
            tiles[index]->setGeometry(frame.toAlignedRect());
        }
        // The shadows are painted here at the tiles' positions, so they have to be drawn again
        // once the tiles move.
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { layoutTiles(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const auto appearance = BarPainting::appearance();
        painter.fillRect(rect(), BarPalette::gridBackground().color(appearance));
        for (auto *tile : tiles) {
            const auto look = tile->currentLook();
            if (look.shadow.color.alpha() == 0)
                continue;
            // The same shape the tile paints, in the canvas's coordinates: for a tile at y 5 it
            // starts at 6 unpicked and at 5 fully picked. Change it together with
            // BarWelcomeTile::paintEvent, or shadow and tile drift apart.
            const QRectF shape(tile->x(), tile->y() + BarWelcomeTile::pickedLift - look.lift,
                tile->width(), BarWelcomeTile::tileHeight);
            BarPainting::fillShape(painter, BarPainting::roundedRect(shape, BarWelcomeTile::cornerRadius),
                Qt::transparent, look.shadow);
        }
    }
};

// The last points of a grid that does not fit, fading out into the grid's background.
class GridFade : public QWidget
{
public:
    explicit GridFade(QWidget *parent) : QWidget(parent)
    {
        // The fade lies over the lowest tiles; without this it would take the clicks and hovers
        // meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor background = BarPalette::gridBackground().color(BarPainting::appearance());
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, withAlpha(background, 0));
        gradient.setColorAt(1, background);
        painter.fillRect(rect(), gradient);
    }
};

// A module this computer lacks is never picked, whatever the settings held.
bool isPicked(const BarWelcomeFlow &flow, BarModuleID id)
{
    return flow.picked.contains(id) && flow.availability.isAvailable(id);
}

// The cast is unchecked and holds because makePage gives each page a GridCanvas as its widget.
// Null in, null out.
GridCanvas *canvasOf(QScrollArea *page)
{
    return page ? static_cast<GridCanvas *>(page->widget()) : nullptr;
}

} // namespace

// Both progresses start at their end values, so a tile built as picked appears picked at once
// instead of animating there.
BarWelcomeTile::BarWelcomeTile(BarModuleID id, BarModuleConfig config,
    const BarItemComposer::Context &context, bool picked, std::function<void()> toggle,
    QWidget *parent)
    : QAbstractButton(parent)
    , m_id(id)
    , m_config(config)
    , m_picked(picked)
    , m_pickedProgress(picked ? 1 : 0, [this] { moved(); })
    , m_hoverProgress(0, [this] { update(); })
{
    const auto &module = info(id);
    setCheckable(true);
    setChecked(picked);
    setText(fromUTF8(module.title));
    setToolTip(fromUTF8(module.summary));
    // One node that reads the title, summary and click hint; the tooltip's summary is not read again.
    KitAccessibility::combine(this);
    KitAccessibility::setLabel(this, accessibilityLabel(id));
    // Each tile is picked on its own: a check box, checked while picked.
    KitAccessibility::setTrait(this, AccessibleTrait::toggle);
    KitAccessibility::setSelected(this, picked);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The widget owns its effect and deletes the old one when another is set, which setUnavailable
    // relies on.
    setGraphicsEffect(new BarTilePressEffect(this, reducesMotion));
    // The click reports only. nextCheckState does nothing, so the checked state stays as it was
    // until refresh sets it.
    QObject::connect(this, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });

    m_circle = new BarToggleCircle(module.symbol, picked, circleSize, BarPalette::accent(), this);
    m_title = new BarTextLabel(text(), titleFont(titlePoints), BarPalette::ink(), BarTextLabel::Lines::one, this);
    m_hint = new BarTextLabel(fromUTF8(BarClickRules::hint(id)), hintFont(hintPoints), BarPalette::quietInk(),
        BarTextLabel::Lines::one, this);
    // Tile texts are sentences and names: cut at the end, never mid-word.
    m_title->setElision(BarTextLabel::Elision::end);
    m_hint->setElision(BarTextLabel::Elision::end);
    m_chip = new BarItemChip(BarItemComposer::compose(config, context), !picked, chipHeight, this);
    // The tile itself must get hover, press and click wherever the pointer is, even over the
    // circle or the chip.
    for (QWidget *child : std::initializer_list<QWidget *> { m_circle, m_title, m_hint, m_chip })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Computes the look from its arguments alone, so painting, layout and the canvas agree for the
// same progress. Halfway picked and fully hovered, the border is 0.5 + 1 * 0.5 = 1 wide, the lift
// 0.5, the shadow at 0.08 of the accent's alpha and the wash at 0.03 * 0.5 = 0.015 of the ink's.
BarWelcomeTile::Look BarWelcomeTile::look(double picked, double hovering, bool reduceMotion,
    const BarAppearanceState &appearance)
{
    Look look;
    look.fill = HousePaint::mix(BarPalette::unpickedTile().color(appearance), BarPalette::pickedTile().color(appearance), picked);
    look.border = HousePaint::mix(BarPalette::tileEdgeOn().color(appearance), BarPalette::accent().color(appearance), picked);
    look.borderWidth = unpickedBorder + (pickedBorder - unpickedBorder) * picked;
    look.wash = withAlpha(BarPalette::ink().color(appearance), hoverWashOpacity * hovering * (1 - picked));
    look.shadow = { withAlpha(BarPalette::accent().color(appearance), shadowOpacity * picked), shadowRadius, 0,
        shadowOffset };
    // With reduced motion the colours and border still change, but nothing moves.
    look.lift = reduceMotion ? 0 : pickedLift * picked;
    return look;
}

// makePage calls this right after building the tile. Disabling it makes Qt hold back clicks, and
// enterEvent then ignores the pointer too.
void BarWelcomeTile::setUnavailable(std::string_view reason)
{
    setEnabled(false);
    const QString why = fromUTF8(reason);
    setToolTip(why);
    const auto &module = info(m_id);
    // The reason takes the place of the click hint that accessibilityLabel ends with, as there is
    // no click to describe.
    setAccessibleName(fromUTF8(module.title) + QStringLiteral(": ") + fromUTF8(module.summary) + QStringLiteral(". ")
        + why);
    m_hint->setText(fromUTF8(platformText<"Not on ", PlatformWords::thisComputer>));
    // Replaces the press effect: a tile that takes no clicks is never pressed.
    auto *faded = new QGraphicsOpacityEffect(this);
    faded->setOpacity(unavailableOpacity);
    setGraphicsEffect(faded);
    // The new hint has another width, so its font must be fitted again.
    layoutContent();
}

QString BarWelcomeTile::accessibilityLabel(BarModuleID id)
{
    const auto &module = info(id);
    return fromUTF8(module.title) + QStringLiteral(": ") + fromUTF8(module.summary) + QStringLiteral(". ")
        + fromUTF8(BarClickRules::hint(id));
}

// Brings a standing tile up to date without rebuilding it. Chip, circle and look move separately,
// and the pick's spring starts only on a real change, so repeated calls with the same pick do not
// restart it.
void BarWelcomeTile::refresh(BarModuleConfig config, const BarItemComposer::Context &context, bool picked)
{
    auto content = BarItemComposer::compose(config, context);
    // Compared before m_config is overwritten below. With an equal config only the context can
    // have changed, so the content is swapped in place; another config gets a timed replacement.
    if (config == m_config)
        m_chip->setContent(std::move(content));
    else
        m_chip->replaceContent(std::move(content), TarnwickMotion::standard);
    m_config = config;
    m_chip->setDimmed(!picked, TarnwickMotion::standard);
    m_circle->setOn(picked, TarnwickMotion::standard);
    if (picked != m_picked) {
        m_picked = picked;
        // Set by hand, because a click leaves the checked state alone.
        setChecked(picked);
        KitAccessibility::setSelected(this, picked);
        m_pickedProgress.animateTo(picked ? 1 : 0, BarPanelCurve::spring(TarnwickMotion::standard));
    }
    layoutContent();
}

BarWelcomeTile::Look BarWelcomeTile::currentLook() const
{
    return look(m_pickedProgress.value(), m_hoverProgress.value(), reducesMotion(), BarPainting::appearance());
}

// The height is 81: the tile's 80 and the point it is lifted into.
QSize BarWelcomeTile::sizeHint() const
{
    return { static_cast<int>(m_chip->sizeHint().width() + 2 * padding),
        static_cast<int>(tileHeight + pickedLift) };
}

void BarWelcomeTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto look = currentLook();
    // The lift moves the shape inside a widget that stays put: its top is at 1 unpicked and at 0
    // fully picked.
    const QRectF shape(0, pickedLift - look.lift, width(), tileHeight);
    const auto path = BarPainting::roundedRect(shape, cornerRadius);
    painter.fillPath(path, look.fill);
    BarPainting::strokeInside(painter, shape, cornerRadius, look.border, look.borderWidth);
    if (look.wash.alpha() > 0)
        painter.fillPath(path, look.wash);
}

void BarWelcomeTile::resizeEvent(QResizeEvent *)
{
    layoutContent();
}

void BarWelcomeTile::enterEvent(QEnterEvent *)
{
    if (!isEnabled())
        return;
    m_hoverProgress.animateTo(1, BarPanelCurve::spring(TarnwickMotion::quick));
}

void BarWelcomeTile::leaveEvent(QEvent *)
{
    // Not guarded by isEnabled, unlike entering: going back to 0 also clears a hover that began
    // before the tile was disabled.
    m_hoverProgress.animateTo(0, BarPanelCurve::spring(TarnwickMotion::quick));
}

void BarWelcomeTile::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // The grid scrolls to the tile the keyboard reached.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        // The way up leads through the canvas and the viewport to the scroll area. The search ends
        // at the first one found, so scroll areas further out are left alone.
        if (auto *scroll = qobject_cast<QScrollArea *>(above)) {
            scroll->ensureWidgetVisible(this);
            return;
        }
    }
}

// Places the circle and two lines of text at the top and the chip at the bottom, all shifted by
// the current lift. For an unlifted tile 200 wide, the content runs from x 10 to 190 and y 11 to
// 71, the text starts at 10 + 26 + 8 = 44 with 146 of width, and the chip spans y 49 to 71.
void BarWelcomeTile::layoutContent()
{
    const double lift = currentLook().lift;
    const QRectF content(padding, pickedLift - lift + padding, width() - 2 * padding, tileHeight - 2 * padding);
    const double textLeft = content.left() + circleSize + rowSpacing;
    // The labels take whole pixels: the texts are fitted to the width they really get.
    const double textWidth = std::floor(std::max(0.0, content.right() - textLeft));
    // Each fit starts again from the full size, so the text grows back when the tile gets wider.
    // The title may shrink to 12 * 0.85 = 10.2 points and the hint to 11 * 0.75 = 8.25.
    m_title->setFont(BarPainting::shrunkToFit(titleFont(titlePoints), titleMinimumScale, m_title->text(), textWidth));
    m_hint->setFont(BarPainting::shrunkToFit(hintFont(hintPoints), hintMinimumScale, m_hint->text(), textWidth));
    const double titleHeight = m_title->sizeHint().height();
    const double hintHeight = m_hint->sizeHint().height();
    // The taller of circle and text sets the row and the other is centred in it: lines of 15 and
    // 13 make a row of 28, with the circle 1 below its top.
    const double rowHeight = std::max(circleSize, titleHeight + hintHeight);
    const double circleTop = content.top() + (rowHeight - circleSize) / 2;
    // The circle's widget holds its glow whole, which a widget of the circle's size would cut square.
    const int glow = BarToggleCircle::glowReach(circleSize);
    m_circle->setGeometry(QRectF(content.left(), circleTop, circleSize, circleSize).toAlignedRect().adjusted(-glow, -glow, glow, glow));
    const double textTop = content.top() + (rowHeight - titleHeight - hintHeight) / 2;
    m_title->setGeometry(QRectF(textLeft, textTop, textWidth, titleHeight).toRect());
    m_hint->setGeometry(QRectF(textLeft, textTop + titleHeight, textWidth, hintHeight).toRect());
    // The chip spans the tile between its paddings, its item inside at its own size or smaller.
    m_chip->setGeometry(QRectF(content.left(), content.bottom() - chipHeight, content.width(), chipHeight).toRect());
}

// Runs on each step of the pick's animation. The children must follow the lifted shape, and the
// parent must repaint because it draws this tile's shadow.
void BarWelcomeTile::moved()
{
    layoutContent();
    update();
    if (parentWidget())
        parentWidget()->update();
}

// The slide starts at 1, its resting end, so the first page stands in place without sliding in.
// The page is made in the body, once m_fields and the fade exist, because makePage reads the one
// and layoutPages places the other.
BarWelcomeGrid::BarWelcomeGrid(Fields fields, std::function<void(BarModuleID)> toggle, QWidget *parent)
    : QWidget(parent)
    , m_fields(std::move(fields))
    , m_toggle(std::move(toggle))
    , m_fade(new GridFade(this))
    , m_slide(1, [this] { slideStepped(); })
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_page = makePage();
    layoutPages();
}

void BarWelcomeGrid::setFields(Fields fields)
{
    // Must be read before the new fields replace the old ones.
    const bool newGroup = fields.group != m_fields.group;
    m_fields = std::move(fields);
    if (newGroup) {
        // A second change during a slide drops the picture still leaving, so at most one is
        // tracked.
        if (m_leaving)
            m_leaving->deleteLater();
        // Made from the old page before it is hidden and given up for deletion.
        m_leaving = new BarLeavingPicture(*m_page);
        KitAccessibility::hide(m_leaving);
        m_page->hide();
        // Deleted later, not at once: setFields can run inside the click of a tile on this very
        // page, which must outlive its own signal. Hiding keeps the page off the screen until
        // then.
        m_page->deleteLater();
        m_page = makePage();
        m_cover = new BarArrivingCover(*m_page, BarPalette::gridBackground());
        KitAccessibility::hide(m_cover);
        // The new page was created after the picture and would otherwise lie over it.
        m_leaving->raise();
        // Forward, the new page enters at 22 and moves to 0 while the old picture goes from 0 to
        // -22. With reduced motion the offset is 0 and only the fading is left.
        m_offset = entryOffset(m_fields.forward, reducesMotion());
        m_slide.setImmediately(0);
        m_slide.animateTo(1, BarPanelCurve::spring(TarnwickMotion::standard));
        layoutPages();
        return;
    }
    const auto modules = BarWelcomeGrid::modules(m_fields.flow, m_fields.group);
    const auto shown = tiles();
    // Ids are compared in order, and lists of different length count as unequal. Within one group
    // the list can change when the weather becomes allowed or not; the page is then rebuilt
    // without a slide.
    const bool sameTiles = std::equal(modules.begin(), modules.end(), shown.begin(), shown.end(),
        [](BarModuleID id, const BarWelcomeTile *tile) { return tile->id() == id; });
    if (!sameTiles) {
        m_page->deleteLater();
        m_page->hide();
        m_page = makePage();
        layoutPages();
        return;
    }
    // Keeping the tiles keeps their running animations, the keyboard focus and the scroll
    // position.
    for (auto *tile : shown)
        tile->refresh(m_fields.flow.config(tile->id()), m_fields.context, isPicked(m_fields.flow, tile->id()));
}

std::vector<BarModuleID> BarWelcomeGrid::modules(const BarWelcomeFlow &flow, BarModuleGroup group)
{
    std::vector<BarModuleID> ids;
    for (const BarModuleID id : allCases<BarModuleID>()) {
        if (info(id).group == group && flow.availability.allowsWeather(id))
            ids.push_back(id);
    }
    return ids;
}

bool BarWelcomeGrid::fits(double contentHeight, double room)
{
    return contentHeight <= room + fitTolerance;
}

double BarWelcomeGrid::entryOffset(bool forward, bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    return forward ? slideDistance : -slideDistance;
}

double BarWelcomeGrid::contentHeight(std::size_t tileCount)
{
    // Rounds up to whole rows: 5 tiles give (5 + 3) / 4 = 2 rows, so 170 of tiles and gaps and 188
    // with the paddings. No tiles leave just the paddings, 18.
    const auto rows = static_cast<double>((tileCount + columns - 1) / columns);
    const double tilesHeight = rows > 0 ? rows * BarWelcomeTile::tileHeight + (rows - 1) * spacing : 0;
    return topPadding + tilesHeight + bottomPadding;
}

std::vector<QRectF> BarWelcomeGrid::tileFrames(std::size_t tileCount, double width)
{
    // At a width of 454 a column gets (454 - 12 - 30) / 4 = 103, and the sixth tile, index 5,
    // starts at x 119, y 96. A width too small for the gaps gives columns of 0, never negative
    // ones.
    const double columnWidth = std::max(0.0, (width - 2 * sidePadding - (columns - 1) * spacing) / columns);
    std::vector<QRectF> frames;
    for (std::size_t index = 0; index < tileCount; ++index) {
        const auto column = static_cast<double>(index % columns);
        const auto row = static_cast<double>(index / columns);
        frames.emplace_back(sidePadding + column * (columnWidth + spacing),
            topPadding + row * (BarWelcomeTile::tileHeight + spacing), columnWidth, BarWelcomeTile::tileHeight);
    }
    return frames;
}

bool BarWelcomeGrid::contentFits() const
{
    return fits(contentHeight(tiles().size()), height());
}

QList<BarWelcomeTile *> BarWelcomeGrid::tiles() const
{
    QList<BarWelcomeTile *> found;
    if (auto *canvas = canvasOf(m_page))
        for (auto *tile : canvas->tiles)
            found.append(tile);
    return found;
}

// Backwards, the page starts at -22, is at -11 halfway and ends at 0.
double BarWelcomeGrid::currentOffset() const
{
    return m_offset * (1 - m_slide.value());
}

void BarWelcomeGrid::resizeEvent(QResizeEvent *)
{
    layoutPages();
}

// Reads the group, flow and context from m_fields, so these must be set first. The grid owns the
// page, the page its canvas and the canvas the tiles, so deleting the page removes them all.
QScrollArea *BarWelcomeGrid::makePage()
{
    auto *page = new QScrollArea(this);
    // Tab goes through the tiles, never stopping on the scroll area, which follows the focused one.
    page->setFocusPolicy(Qt::NoFocus);
    page->setFrameShape(QFrame::NoFrame);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutPages sizes the canvas itself; a resizable scroll area would override that.
    page->setWidgetResizable(false);
    page->viewport()->setAutoFillBackground(false);
    auto *canvas = new GridCanvas;
    const BarWelcomeFlow &flow = m_fields.flow;
    for (const auto id : modules(flow, m_fields.group)) {
        auto *tile = new BarWelcomeTile(id, flow.config(id), m_fields.context, isPicked(flow, id),
            [this, id] { m_toggle(id); }, canvas);
        if (const auto reason = flow.availability.reason(id))
            tile->setUnavailable(*reason);
        canvas->tiles.push_back(tile);
    }
    page->setWidget(canvas);
    canvas->layoutTiles();
    // Shown only once whole: a child added to a widget already on screen stays hidden.
    page->show();
    return page;
}

// Can be called at any moment of a slide, as it works everything out from the current progress and
// size.
void BarWelcomeGrid::layoutPages()
{
    const double progress = m_slide.value();
    const bool fitting = contentFits();
    // Taken from the size hint because the bar may not be on screen yet when the room for it is
    // needed.
    const int scrollBarWidth = fitting ? 0 : m_page->verticalScrollBar()->sizeHint().width();
    m_page->setVerticalScrollBarPolicy(fitting ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_page->setGeometry(QRectF(currentOffset(), 0, width(), height()).toRect());
    auto *canvas = canvasOf(m_page);
    // At least as tall as the grid, so the canvas's background also fills the space below a short
    // group.
    const double canvasHeight = std::max<double>(contentHeight(canvas->tiles.size()), height());
    canvas->resize(std::max(0, width() - scrollBarWidth), static_cast<int>(std::ceil(canvasHeight)));
    // Halfway through a forward slide the cover is at 0.5, and the old picture stands at -11 with
    // opacity 0.5.
    if (m_cover)
        m_cover->setCoverage(1 - progress);
    if (m_leaving) {
        m_leaving->move(static_cast<int>(std::lround(-m_offset * progress)), 0);
        m_leaving->setOpacity(1 - progress);
    }
    m_fade->setGeometry(QRectF(0, height() - fadeHeight, width(), fadeHeight).toRect());
    m_fade->setVisible(!fitting);
    // A page made later is stacked above its older siblings, so the fade has to be brought back on
    // top.
    m_fade->raise();
}

void BarWelcomeGrid::slideStepped()
{
    layoutPages();
    if (m_slide.value() < 1)
        return;
    // The QPointer becomes null by itself, and deleting null does nothing, so the end of the
    // animation may be reported more than once.
    delete m_cover.data();
    if (m_leaving) {
        m_leaving->hide();
        m_leaving->deleteLater();
        // Cleared now, not when the deletion happens, so isSliding is false as soon as the slide
        // ends.
        m_leaving.clear();
    }
}

} // namespace tarnwick
