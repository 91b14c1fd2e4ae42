/*
 * Supplies the small painted parts that tiles are made of: a button and an effect that answer
 * presses, a round toggle, a drag grip, a chip holding a bar item, and a soft wallpaper. The
 * moving parts share a pattern: a setter sends a progress value towards 0 or 1, the value's
 * callback repaints or sets opacities, and drawing derives its look from the progress at that
 * moment. State flags therefore change at once while the picture catches up. Colours are looked up
 * for the current appearance during painting.
 */
#include <TarnwickBar/Settings/BarTilePieces.h>

#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

BarPressFadeButton::BarPressFadeButton(QWidget *content, std::function<void()> action)
    : m_fade(new QGraphicsOpacityEffect(this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content);
    // Lets presses fall through to the button; otherwise the content would receive them first.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One button node that reads its content's texts, unless its caller names it.
    KitAccessibility::combine(this);
    m_fade->setOpacity(BarPressFade::opacity(false));
    // The widget owns the effect from here on; m_fade stays valid as long as no other effect is
    // set.
    setGraphicsEffect(m_fade);
    connect(this, &QAbstractButton::pressed, this, [this] { fade(true); });
    // Qt also sends released when the pointer is dragged off a held button, so the fade ends there
    // even though no click follows.
    connect(this, &QAbstractButton::released, this, [this] { fade(false); });
    // The action must hold something callable, as it is called without a test.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Sets the opacity in one step, with no animation between the two states.
void BarPressFadeButton::fade(bool pressed)
{
    m_fade->setOpacity(BarPressFade::opacity(pressed));
}

BarTilePress::Look BarTilePress::look(bool pressed, bool reduceMotion)
{
    if (!pressed)
        return {};
    // Exactly one property changes: with reduced motion the tile dims at full size, otherwise it
    // shrinks at full opacity.
    return reduceMotion ? Look { 1, reducedMotionOpacity } : Look { pressedScale, 1 };
}

// Changes the painter and leaves it changed, so the caller has to save and restore around it.
void BarTilePress::apply(QPainter &painter, const QRectF &bounds, const Look &look)
{
    const QPointF centre = bounds.center();
    // The last call acts on the points first: they move so that the centre is the origin, are
    // scaled, and move back. About a centre at x 50, a scale of 0.9 takes x 0 to 5.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    // Multiplies, so that an opacity the painter already has is kept.
    painter.setOpacity(painter.opacity() * look.opacity);
}

BarTilePressEffect::BarTilePressEffect(QAbstractButton *tile, std::function<bool()> reducesMotion)
    : QGraphicsEffect(tile)
    , m_reducesMotion(std::move(reducesMotion))
    , m_pressedLook(BarTilePress::look(true, false))
    , m_pressed(0, [this] { update(); })
{
    // Attaches itself to the tile, which must not be null and then owns the effect.
    tile->setGraphicsEffect(this);
    QObject::connect(tile, &QAbstractButton::pressed, this, [this] { pressChanged(true); });
    QObject::connect(tile, &QAbstractButton::released, this, [this] { pressChanged(false); });
}

// Blends from the resting look, scale and opacity 1, to the stored pressed one. With a pressed
// scale of 0.96, a share of 0.5 gives 0.98.
BarTilePress::Look BarTilePressEffect::look() const
{
    const double share = m_pressed.value();
    return { 1 + (m_pressedLook.scale - 1) * share, 1 + (m_pressedLook.opacity - 1) * share };
}

void BarTilePressEffect::pressChanged(bool pressed)
{
    // The motion setting is read on press only. The release then eases back from the same look,
    // even if the setting changed while the button was held.
    if (pressed)
        m_pressedLook = BarTilePress::look(true, m_reducesMotion());
    m_pressed.animateTo(pressed ? 1 : 0, BarPanelCurve::spring(BarTilePress::animation));
}

void BarTilePressEffect::draw(QPainter *painter)
{
    // Keeps the scale and opacity from reaching whatever is drawn with this painter next.
    painter->save();
    BarTilePress::apply(*painter, sourceBoundingRect(Qt::LogicalCoordinates), look());
    drawSource(painter);
    painter->restore();
}

BarToggleCircle::BarToggleCircle(std::string symbol, bool isOn, double size, BarColor tint, QWidget *parent)
    : QWidget(parent),
      m_symbol(std::move(symbol)),
      m_isOn(isOn),
      m_size(size),
      m_tint(std::move(tint)),
      m_replace(new QVariantAnimation(this)),
      m_onProgress(isOn ? 1 : 0, [this] { update(); })
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // These values serve only to make the animation report a change as it runs; the handler reads
    // the elapsed time instead.
    m_replace->setStartValue(0.0);
    m_replace->setEndValue(1.0);
    // Lasts as long as the spring takes to settle, turned from seconds into whole milliseconds.
    m_replace->setDuration(static_cast<int>(std::lround(KitMotion::settleTime(TarnwickMotion::quick) * 1000)));
    QObject::connect(m_replace, &QVariantAnimation::valueChanged, this, [this](const QVariant &) {
        // Takes the spring's progress at the elapsed time, so the symbol moves on a spring curve
        // and not evenly.
        m_replaced = KitMotion::springProgress(TarnwickMotion::quick, m_replace->currentTime() / 1000.0);
        update();
    });
    QObject::connect(m_replace, &QVariantAnimation::finished, this, [this] {
        // Ends on exactly 1, where the spring's own last value might fall slightly short or over.
        m_replaced = 1;
        update();
    });
}

void BarToggleCircle::setOn(bool isOn, const SpringAnimation &animation)
{
    m_isOn = isOn;
    m_onProgress.animateTo(isOn ? 1 : 0, BarPanelCurve::spring(animation));
}

void BarToggleCircle::setSymbol(std::string symbol)
{
    // Setting the same symbol again would otherwise replay the change.
    if (symbol == m_symbol)
        return;
    // The exchange stores the new symbol and hands back the old one, which goes on being drawn
    // while it shrinks.
    m_previousSymbol = std::exchange(m_symbol, std::move(symbol));
    m_replaced = 0;
    // Starting a running animation does nothing in Qt, so it is stopped first to begin again from
    // zero.
    m_replace->stop();
    m_replace->start();
    update();
}

BarToggleCircle::Look BarToggleCircle::look(double on, double size, const BarColor &tint,
    const BarAppearanceState &appearance)
{
    constexpr double shadowRadius = 3;
    constexpr double shadowDrop = 2;
    const QColor onFill = tint.color(appearance);
    QColor shadow = onFill;
    // Scales the tint's own alpha by the progress, so the glow is absent when off. The clamp keeps
    // a progress beyond either end from giving an invalid alpha.
    shadow.setAlphaF(static_cast<float>(shadow.alphaF() * onShadowOpacity * std::clamp(on, 0.0, 1.0)));
    Look made;
    made.symbolPoints = size * symbolShare;
    made.shadow = { shadow, shadowRadius, 0, shadowDrop };
    // The settled states take their colours directly, without rounding from a mix, and a progress
    // past an end stays at that end's colours.
    if (on >= 1) {
        made.fill = onFill;
        made.symbolColor = Qt::white;
    } else if (on <= 0) {
        made.fill = BarPalette::circleFill().color(appearance);
        made.symbolColor = BarPalette::circleSymbol().color(appearance);
    } else {
        made.fill = HousePaint::mix(BarPalette::circleFill().color(appearance), onFill, on);
        made.symbolColor = HousePaint::mix(BarPalette::circleSymbol().color(appearance), Qt::white, on);
    }
    return made;
}

// The room the shadow needs beyond the circle: radius 3 plus the larger offset, 2, makes 5. The
// size, tint and appearance passed in have no effect on those two figures.
int BarToggleCircle::glowReach(double size)
{
    const BarShadow glow = look(1, size, BarPalette::accent(), BarAppearanceState::light()).shadow;
    return static_cast<int>(std::ceil(glow.radius + std::max(std::abs(glow.dx), std::abs(glow.dy))));
}

// Covers the circle without its shadow; glowReach tells how much more room that takes.
QSize BarToggleCircle::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

void BarToggleCircle::paintEvent(QPaintEvent *)
{
    const Look drawn = look(m_onProgress.value(), m_size, m_tint, BarPainting::appearance());
    QPainter painter(this);
    // Centred, so a widget given more room than its hint still shows a circle of the set size.
    const QRectF circle((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    QPainterPath shape;
    shape.addEllipse(circle);
    BarPainting::fillShape(painter, shape, drawn.fill, drawn.shadow);
    // The replaced symbol shrinks away as the new one grows in.
    const auto drawScaled = [&](const std::string &symbol, double share) {
        // Skips a symbol that has gone. It also catches the negative share left for the old symbol
        // when the progress passes 1.
        if (share <= 0)
            return;
        painter.save();
        painter.setOpacity(share);
        // Grows from half size to full along with the opacity: a share of 0.5 draws at 0.75 of the
        // points, half opaque.
        BarPainting::drawSymbol(painter, symbol, drawn.symbolPoints * (0.5 + share / 2), drawn.symbolColor, circle);
        painter.restore();
    };
    drawScaled(m_previousSymbol, 1 - m_replaced);
    drawScaled(m_symbol, m_replaced);
}

BarGrip::BarGrip(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A mere ornament of dots, with nothing for assistive technology to read.
    KitAccessibility::hide(this);
}

// Fills the left column from top to bottom, then the right. The figures are the dots' left and top
// edges, not their centres, and two columns by three rows must match the array's six places, since
// the index isn't checked.
std::array<QRectF, 6> BarGrip::dots()
{
    constexpr std::array columns { 1.05, 5.55 };
    constexpr std::array rows { 1.13, 5.8, 10.47 };
    std::array<QRectF, 6> made;
    std::size_t next = 0;
    for (double x : columns)
        for (double y : rows)
            made[next++] = QRectF(x, y, dotDiameter, dotDiameter);
    return made;
}

QSize BarGrip::sizeHint() const
{
    return canvas.toSize();
}

void BarGrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BarPalette::pebbleGrey().color(BarPainting::appearance()));
    for (const QRectF &dot : dots())
        painter.drawEllipse(dot);
}

BarItemChip::BarItemChip(BarItemContent content, bool dimmed, double height, QWidget *parent)
    : QWidget(parent),
      m_image(new BarItemImageView(std::move(content), BarItemImageSizing { std::nullopt, itemHeight, std::nullopt }, this)),
      m_height(height),
      m_dimming(dimmed ? 1 : 0, [this] { applyOpacity(); }),
      m_replacement(1, [this] { replaced(); })
{
    m_image->setForeground(BarPalette::chipInk());
    // Sets the starting opacity directly, so a chip made dimmed appears dimmed without fading
    // there.
    applyOpacity();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::hide(this);
}

void BarItemChip::setContent(BarItemContent content)
{
    m_image->setContent(std::move(content));
    // The hint depends on the content's width, so the layout has to ask for it again.
    updateGeometry();
}

void BarItemChip::replaceContent(BarItemContent content, const SpringAnimation &animation)
{
    if (content == m_image->content())
        return;
    // An item already on its way out stays the one that leaves. If A is turning into B when C
    // arrives, A goes on fading and C takes B's place.
    if (!m_leaving) {
        m_leaving = new BarItemImageView(m_image->content(), BarItemImageSizing { std::nullopt, itemHeight, std::nullopt }, this);
        m_leaving->setForeground(BarPalette::chipInk());
        m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A new view has had no resize event to place it, and Qt keeps a child added to a visible
        // parent hidden until it is shown.
        placeImage(m_leaving);
        m_leaving->show();
        // The leaving view was made later and would otherwise lie over the new content.
        m_image->raise();
    }
    m_image->setContent(std::move(content));
    // The new content may have another natural width, so its scale and position are worked out
    // again.
    placeImage(m_image);
    updateGeometry();
    // Goes back to 0 first; from the settled 1 there would be nothing to animate.
    m_replacement.setImmediately(0);
    m_replacement.animateTo(1, BarPanelCurve::spring(animation));
    applyOpacity();
}

void BarItemChip::setDimmed(bool dimmed, const SpringAnimation &animation)
{
    m_dimming.animateTo(dimmed ? 1 : 0, BarPanelCurve::spring(animation));
}

// With item opacities of 1 and 0.4, a dimming halfway there gives 0.7.
double BarItemChip::dimmingOpacity() const
{
    return itemOpacity(false) + (itemOpacity(true) - itemOpacity(false)) * m_dimming.value();
}

double BarItemChip::drawnOpacity() const
{
    // Dimming and replacement are multiplied, so either can run while the other does.
    return dimmingOpacity() * m_replacement.value();
}

double BarItemChip::replacedOpacity() const
{
    // The other share of the crossfade: when the new item is a quarter in, the old one keeps three
    // quarters of the dimmed opacity.
    return m_leaving ? dimmingOpacity() * (1 - m_replacement.value()) : 0;
}

void BarItemChip::applyOpacity()
{
    m_image->setOpacity(drawnOpacity());
    if (m_leaving)
        m_leaving->setOpacity(replacedOpacity());
}

void BarItemChip::replaced()
{
    // The old view goes as soon as the progress first reaches 1. Clearing the pointer lets later
    // calls pass by and the next replacement make a new one.
    if (m_replacement.value() >= 1 && m_leaving) {
        delete m_leaving;
        m_leaving = nullptr;
    }
    applyOpacity();
}

QSize BarItemChip::sizeHint() const
{
    // The item at its own size, never at the scale a narrower chip last gave it: a chip first laid
    // out narrow (a tile made before its grid had a width) would otherwise ask for that little
    // room for good and show no item.
    const QSizeF natural = m_image->naturalSize();
    const double width = BarItemImageSizing { std::nullopt, itemHeight, std::nullopt }.frame(natural, natural).width();
    // Rounded up, so a fraction of a pixel doesn't force the item to shrink.
    return { static_cast<int>(std::ceil(2 * leadingPadding + width)), static_cast<int>(std::ceil(m_height)) };
}

void BarItemChip::placeImage(BarItemImageView *image)
{
    // A chip narrower than its item shows the whole item smaller, never an item cut at its edge,
    // and keeps as much room after it as before it.
    const QSizeF natural = image->naturalSize();
    // A chip narrower than its two paddings has no room, not a negative amount.
    const double room = std::max(0.0, width() - 2 * leadingPadding);
    // With room for 44, an item 55 wide is scaled to 0.8; one that fits stays at 1 and is never
    // enlarged.
    const double scale = natural.width() > room && natural.width() > 0 ? room / natural.width() : 1;
    image->setSizing({ std::nullopt, itemHeight, scale < 1 ? std::optional<double>(scale) : std::nullopt });
    const QSizeF size = natural * scale;
    // The width is rounded down to stay within the room, the height up so that no row is lost.
    image->setGeometry(static_cast<int>(leadingPadding), static_cast<int>(std::lround((height() - size.height()) / 2)),
        static_cast<int>(std::floor(size.width())), static_cast<int>(std::ceil(size.height())));
}

void BarItemChip::resizeEvent(QResizeEvent *)
{
    placeImage(m_image);
    // During a replacement both views have to follow the new size.
    if (m_leaving)
        placeImage(m_leaving);
}

// Paints only the background; the item views are children and draw over it.
void BarItemChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(rect()), cornerRadius),
        BarPalette::chipFill().color(BarPainting::appearance()));
}

BarSoftWallpaper::BarSoftWallpaper(QWidget *parent) : QWidget(parent) { }

void BarSoftWallpaper::paint(QPainter &painter, const QRectF &rect, const BarAppearanceState &appearance)
{
    const auto &wash = BarPalette::wallpaperWash();
    // Runs from left to right, as both points lie on the top edge.
    QLinearGradient base(rect.topLeft(), rect.topRight());
    base.setColorAt(0, wash[0].color(appearance));
    base.setColorAt(1, wash[1].color(appearance));
    painter.fillRect(rect, base);
    const auto glow = [&](const BarColor &colour, const Glow &where) {
        // The centre is a fraction of the rectangle, while the radius is a fixed length. In a
        // rectangle from 10 and 200 wide, a fraction of 0.25 lies at 60.
        const QPointF centre(rect.left() + where.unitCentre.x() * rect.width(),
            rect.top() + where.unitCentre.y() * rect.height());
        QRadialGradient gradient(centre, where.radius);
        QColor inner = colour.color(appearance);
        QColor outer = inner;
        // Fades to the same colour without alpha, so the hue doesn't shift on the way out. Beyond
        // the radius the gradient goes on with this clear colour, which is why the whole rectangle
        // can be filled.
        outer.setAlphaF(0);
        gradient.setColorAt(0, inner);
        gradient.setColorAt(1, outer);
        painter.fillRect(rect, gradient);
    };
    glow(BarPalette::wallpaperWarm(), warmGlow);
    glow(BarPalette::wallpaperCool(), coolGlow);
}

void BarSoftWallpaper::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), BarPainting::appearance());
}

} // namespace tarnwick
