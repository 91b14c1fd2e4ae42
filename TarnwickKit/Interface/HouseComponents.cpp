/*
 * Draws the kit's shapes, shadows, symbols and plates, and builds the switch and slider on top of
 * them. A paint call resolves palette colours for the current appearance, turns a HouseShape into
 * a path and layers shadow, fills and edge strokes from back to front. The two controls hold no
 * value of their own: input is written through the binding, then the accessibility text and the
 * picture are derived from what the binding returns. Their static geometry functions do the layout
 * arithmetic apart from any widget. The symbol resolver is the one piece of replaceable shared
 * state, and a mutex guards it.
 */
#include <TarnwickKit/Interface/HouseComponents.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarnwick {

namespace {

constexpr double knobShadowOpacity = 0.3;
constexpr double switchKnobShadowBlur = 1.5;
constexpr double sliderKnobShadowBlur = 2;
constexpr double sliderKnobRimOpacity = 0.08;
constexpr double sliderKnobRimWidth = 0.5;
constexpr const char *symbolFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

struct KitSymbol
{
    const char *name;
    char32_t glyph;
};

// The symbols the kit's own views draw.
constexpr KitSymbol kitSymbols[] = {
    { "checkmark", 0xE5CA },
    { "chevron.up.chevron.down", 0xE5D7 },
    { "info.circle", 0xE88F },
    { "magnifyingglass", 0xE8B6 },
    { "xmark.circle.fill", 0xE5C9 },
};

// Guards the function held by resolver(). Both are function-local statics, built on first use, so
// a resolver can be installed even during static initialisation.
std::mutex &resolverMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<char32_t>(const QString &)> &resolver()
{
    static std::function<std::optional<char32_t>(const QString &)> function;
    return function;
}

void loadSymbolFont()
{
    // The static initialiser makes the font register once per process, on the first symbol drawn.
    // A failed load is not tried again.
    static const bool loaded = QFontDatabase::addApplicationFont(QString::fromUtf8(symbolFontFile)) >= 0;
    (void)loaded;
}

// Three box blurs approximate a Gaussian of the radius; only the alpha channel carries shape.
void blurAlpha(QImage &image, int radius)
{
    if (radius <= 0)
        return;
    const int width = image.width();
    const int height = image.height();
    std::vector<int> line(static_cast<size_t>(std::max(width, height)));
    // Half the width of the averaging window: radius 8 gives 2, a window of 5 pixels. Radii 1 and
    // 2 divide to 0 and are raised to 1, or the passes would change nothing.
    const int box = std::max(1, radius / 3);
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int index = 0; index < count; ++index) {
            // Maps a position along the current row or column to its pixel, so one loop serves
            // both directions. The cast needs a 32-bit image format.
            auto pixel = [&](int at) -> QRgb & {
                const int x = horizontal ? at : index;
                const int y = horizontal ? index : at;
                return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
            };
            // The line's alpha is copied first because the window still needs values that the loop
            // below has already overwritten.
            for (int at = 0; at < length; ++at)
                line[static_cast<size_t>(at)] = qAlpha(pixel(at));
            // The window starts centred on pixel 0; positions outside the line repeat its end
            // pixels.
            int sum = 0;
            for (int at = -box; at <= box; ++at)
                sum += line[static_cast<size_t>(std::clamp(at, 0, length - 1))];
            // A running sum keeps the cost per pixel the same for any radius: each step adds the
            // value entering the window and drops the one leaving. With box 1, the alphas 0, 0,
            // 255, 0, 0 become 0, 85, 85, 85, 0.
            for (int at = 0; at < length; ++at) {
                pixel(at) = qRgba(0, 0, 0, sum / (2 * box + 1));
                sum += line[static_cast<size_t>(std::min(at + box + 1, length - 1))];
                sum -= line[static_cast<size_t>(std::max(at - box, 0))];
            }
        }
    };
    // Each round spreads the shape by one box, so radius 8 reaches 3 × 2 = 6 pixels, inside the
    // margin that shadow() leaves around the path.
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

} // namespace

QPainterPath HouseShape::path(const QRectF &frame, double inset) const
{
    QRectF rect = frame.adjusted(inset, inset, -inset, -inset);
    // An inset of more than half the frame would turn the rectangle inside out, as 6 does to a
    // width of 10. It collapses to a point at the centre instead, which also keeps the upper bound
    // of the radius clamp below from going negative.
    if (rect.width() < 0 || rect.height() < 0)
        rect = QRectF(frame.center(), QSizeF(0, 0));
    QPainterPath path;
    switch (kind) {
    case Kind::roundedRectangle: {
        // The inset comes off the radius so that nested outlines stay concentric: 12 inset by 0.5
        // gives 11.5, and an inset of -0.5 gives 12.5. Half the shorter side is the limit.
        const double radius = std::clamp(cornerRadius - inset, 0.0, std::min(rect.width(), rect.height()) / 2);
        path.addRoundedRect(rect, radius, radius);
        break;
    }
    case Kind::capsule: {
        // Taken from the inset rectangle, so an inset capsule still has fully round ends.
        const double radius = std::min(rect.width(), rect.height()) / 2;
        path.addRoundedRect(rect, radius, radius);
        break;
    }
    case Kind::circle: {
        // In a frame that isn't square, the circle takes the shorter side and sits in the middle.
        const double side = std::min(rect.width(), rect.height());
        path.addEllipse(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
        break;
    }
    }
    return path;
}

namespace HouseSymbols {

// Looks in the kit's own table first, so a resolver can add names but not replace the kit's.
// Without a resolver, an unknown name gives nothing.
std::optional<char32_t> glyph(const QString &name)
{
    for (const KitSymbol &symbol : kitSymbols) {
        if (name == QLatin1String(symbol.name))
            return symbol.glyph;
    }
    // The lock is held while the resolver runs, so it can't be swapped in mid-call. The mutex is
    // not recursive: a resolver must not call setResolver, nor ask glyph for a name outside the
    // kit's table.
    std::lock_guard lock(resolverMutex());
    if (resolver())
        return resolver()(name);
    return std::nullopt;
}

// Replaces any earlier resolver. An empty function removes it, leaving the kit's own symbols.
void setResolver(std::function<std::optional<char32_t>(const QString &)> function)
{
    std::lock_guard lock(resolverMutex());
    resolver() = std::move(function);
}

} // namespace HouseSymbols

namespace HousePaint {

void fill(QPainter &painter, const QRectF &frame, const HouseShape &shape, const QBrush &brush)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(shape.path(frame));
    painter.restore();
}

void border(QPainter &painter, const QRectF &frame, const HouseShape &shape, const QColor &colour, double lineWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Half the line width as inset puts the stroke's outer edge on the shape's edge.
    painter.drawPath(shape.path(frame, lineWidth / 2));
    painter.restore();
}

// Draws the path into an off-screen mask, blurs the mask's alpha, colours it and places the result
// on the painter. The caller draws the shape itself afterwards, so that it covers the shadow's
// middle.
void shadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double blurRadius, QPointF offset)
{
    // Ends early for a clear colour, which is what HouseModule passes when it is not lifted, so no
    // images are built for it.
    if (colour.alpha() == 0)
        return;
    // The images are built in device pixels, so the shadow stays smooth on high-density screens.
    const double scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF area = path.boundingRect().translated(offset).adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius);
    // The extra pixel makes up for a size rounded down and keeps the mask from being empty, which
    // the blur's edge clamping relies on.
    QImage mask((area.size() * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(scale, scale);
        // Moves the shadow's area to the image's origin. For a path at (10, 10), offset (0, 6) and
        // blur 8, the area starts at (2, 8) and the path lands at (8, 8), leaving the blur its
        // margin.
        maskPainter.translate(-area.topLeft() + offset);
        maskPainter.fillPath(path, Qt::black);
    }
    // The radius is converted from points to pixels: 35 at scale 2 blurs by 70.
    blurAlpha(mask, static_cast<int>(std::lround(blurRadius * scale)));
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter tintPainter(&tinted);
        tintPainter.drawImage(0, 0, mask);
        // SourceIn replaces the mask's black with the colour and multiplies the two alphas, so the
        // blurred shape and the colour's own opacity both count.
        tintPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tintPainter.fillRect(tinted.rect(), colour);
    }
    // Set only after tinting, because the fill above works in raw pixels. From here the image
    // measures in points, as the painter expects.
    tinted.setDevicePixelRatio(scale);
    painter.drawImage(area.topLeft(), tinted);
}

void symbol(QPainter &painter, const QRectF &frame, const QString &name, double pixelSize, const QColor &colour)
{
    const auto glyph = HouseSymbols::glyph(name);
    if (!glyph)
        return;
    loadSymbolFont();
    QFont font(QString::fromUtf8(HouseSymbols::fontFamily));
    // The font size is 1.15 times the requested one, so 16 gives 18. Qt rejects pixel sizes of 0
    // or less, hence the floor of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize * 1.15))));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // The length of 1 is required: the glyph is a single code point with no terminator after it.
    painter.drawText(frame, Qt::AlignCenter, QString::fromUcs4(&*glyph, 1));
    painter.restore();
}

// Linear in each channel: 0.2 towards 0.6 at progress 0.25 gives 0.3. Progress is not clamped
// here.
QColor mix(const QColor &from, const QColor &to, double progress)
{
    const auto blend = [progress](float a, float b) { return static_cast<float>(a + (b - a) * progress); };
    QColor colour;
    colour.setRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()), blend(from.blueF(), to.blueF()),
        blend(from.alphaF(), to.alphaF()));
    return colour;
}

// The amount is added, not multiplied, so black brightens too and a negative amount darkens.
// Channels stop at 0 and 1, 0.95 plus 0.1 giving 1, and alpha is kept.
QColor brightened(const QColor &colour, double amount)
{
    const auto move = [amount](float channel) { return static_cast<float>(std::clamp(channel + amount, 0.0, 1.0)); };
    QColor result;
    result.setRgbF(move(colour.redF()), move(colour.greenF()), move(colour.blueF()), colour.alphaF());
    return result;
}

} // namespace HousePaint

void TopEdgeHighlight::paint(QPainter &painter, const QRectF &frame) const
{
    // The gradient ends at fadeEnd of the height, 22 points down a 100-point frame. Past its last
    // stop it stays clear, so the full outline can be stroked and only its upper part shows.
    QLinearGradient gradient(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.top() + frame.height() * fadeEnd));
    QColor faded = color;
    faded.setAlphaF(0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, faded);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(gradient), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(frame, lineWidth / 2));
    painter.restore();
}

HouseColour HouseFrost::material()
{
    return House::dynamic(House::rgb(0xF4F4F7, 0.82), House::rgb(0x26262B, 0.82));
}

void HouseFrost::paint(QPainter &painter, const QRectF &frame, const QPainterPath &mask, KitAppearance appearance) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Intersecting keeps a clip the caller has already set; replacing it would let the frost paint
    // outside that clip.
    painter.setClipPath(mask, Qt::IntersectClip);
    painter.fillRect(frame, material().resolved(appearance));
    painter.restore();
}

std::optional<QRectF> HouseGlass::shadowFrame(const QRectF &slab) const
{
    if (!shadow)
        return std::nullopt;
    // The shadow's shape is narrower than the slab and lies lower: a slab 300 wide casts from a
    // shape 284 wide, 30 points down, with the height unchanged.
    return slab.adjusted(shadowSideInset, 0, -shadowSideInset, 0).translated(0, shadowDrop);
}

// Paints from back to front: shadow, frost, base, tint, top light, rim and outline. Most layers
// are translucent, so changing their order changes the look.
void HouseGlass::paint(QPainter &painter, const QRectF &slab, KitAppearance appearance) const
{
    // The offset is empty because shadowFrame has already applied the drop; passing it again would
    // double it.
    if (auto frame = shadowFrame(slab))
        HousePaint::shadow(painter, shape.path(*frame), House::glassShadow().resolved(appearance), shadowBlur, QPointF());
    const QPainterPath outlinePath = shape.path(slab);
    HouseFrost().paint(painter, slab, outlinePath, appearance);
    HousePaint::fill(painter, slab, shape, House::glassBase().resolved(appearance));
    HousePaint::fill(painter, slab, shape, House::glassTint().resolved(appearance));
    TopEdgeHighlight { shape, House::highlight().resolved(appearance) }.paint(painter, slab);
    HousePaint::border(painter, slab, shape, House::rim().resolved(appearance), rimWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(House::outline().resolved(appearance), rimWidth));
    painter.setBrush(Qt::NoBrush);
    // The negative inset grows the path by 0.5, so this line lies from 0.25 to 0.75 points outside
    // the slab, around the rim drawn inside it. The caller must leave room for it.
    painter.drawPath(shape.path(slab, -rimWidth));
    painter.restore();
}

const HouseColour &HouseModule::plateFill() const
{
    if (pressed)
        return House::modulePressedFill();
    if (hovering)
        return House::moduleHoverFill();
    return House::moduleFill();
}

QColor HouseModule::shadowColour(KitAppearance appearance) const
{
    return lifted ? House::moduleShadow().resolved(appearance) : QColor(Qt::transparent);
}

QMarginsF HouseModule::shadowRoom()
{
    // The blur reaches 8 points on each side and the drop adds 6 below, which gives 8, 8, 8 and
    // 14.
    return QMarginsF(shadowRadius, shadowRadius, shadowRadius, shadowRadius + shadowDrop);
}

void HouseModule::paint(QPainter &painter, const QRectF &frame, KitAppearance appearance, double hoverProgress) const
{
    HousePaint::shadow(painter, shape.path(frame), shadowColour(appearance), shadowRadius, QPointF(0, shadowDrop));
    QColor plate = plateFill().resolved(appearance);
    // A progress of 0 or more blends the resting and hover fills and ignores the `hovering` flag;
    // the default of -1 keeps the fill chosen by the flags. A pressed plate is not blended.
    if (hoverProgress >= 0 && !pressed)
        plate = HousePaint::mix(House::moduleFill().resolved(appearance), House::moduleHoverFill().resolved(appearance), hoverProgress);
    HousePaint::fill(painter, frame, shape, plate);
    TopEdgeHighlight { shape, House::highlight().resolved(appearance) }.paint(painter, frame);
    HousePaint::border(painter, frame, shape, House::moduleRim().resolved(appearance), rimWidth);
}

HouseModule houseModule(double cornerRadius, bool hovering, bool lifted)
{
    return { HouseShape::roundedRectangle(cornerRadius), hovering, false, lifted };
}

HouseSwitch::Geometry HouseSwitch::geometry(double width, double height, double progress)
{
    const double knob = std::max(height - 2 * knobInset, 0.0);
    // The knob's travel equals width minus height, since both insets and the knob together make up
    // one height. At 44 by 24 the 20-point knob starts at 2 and ends at 22, leaving 2 points on
    // the right. Clamping holds it in the track if the progress runs past either end.
    const double x = knobInset + (width - height) * std::clamp(progress, 0.0, 1.0);
    return { QRectF(0, 0, width, height), QRectF(x, knobInset, knob, knob) };
}

// The initialisers read m_isOn, since the argument has been moved from by then. This relies on
// m_isOn being declared before m_progress, which starts at the bound state so that the switch
// appears without an animation.
HouseSwitch::HouseSwitch(QString title, KitBinding<bool> isOn, double width, double height, QWidget *parent)
    : QAbstractButton(parent)
    , m_isOn(std::move(isOn))
    , m_width(width)
    , m_height(height)
    , m_progress(m_isOn.get() ? 1 : 0, this)
{
    setCheckable(true);
    setChecked(m_isOn.get());
    // Its title only names it: nothing is drawn from it.
    KitAccessibility::setTrait(this, AccessibleTrait::toggle);
    KitAccessibility::setLabel(this, title);
    KitAccessibility::setValue(this, accessibilityValue());
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Each change of the spring's value asks for a repaint, and paintEvent reads the value back
    // from it.
    m_progress.setChanged([this](double) { update(); });
}

// Brings the checked state, the accessibility value and the spring's target into line with the
// binding. The knob then moves as the spring does, while the first two change at once.
void HouseSwitch::refresh()
{
    const bool on = m_isOn.get();
    setChecked(on);
    KitAccessibility::setValue(this, accessibilityValue());
    m_progress.animateTo(on ? 1 : 0, TarnwickMotion::quick);
}

QString HouseSwitch::accessibilityValue() const
{
    return m_isOn.get() ? tr("On") : tr("Off");
}

QSize HouseSwitch::sizeHint() const
{
    return QSize(static_cast<int>(std::ceil(m_width)), static_cast<int>(std::ceil(m_height)));
}

// Qt calls this on a click in place of its own toggling. The binding is written first and refresh
// reads it back, so if the setter declines the change, the switch stays with the real value.
void HouseSwitch::nextCheckState()
{
    m_isOn.set(!m_isOn.get());
    refresh();
}

bool HouseSwitch::hitButton(const QPoint &position) const
{
    // Limits clicks to the capsule, so the empty corners of the widget's rectangle don't toggle
    // it.
    return HouseShape::capsule().path(QRectF(0, 0, m_width, m_height)).contains(position);
}

void HouseSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const double progress = m_progress.value();
    const Geometry shape = geometry(m_width, m_height, progress);
    // The same progress drives the knob and the track's colour, so the two move together.
    const QColor trackColour = HousePaint::mix(House::track().resolved(appearance), House::accent().resolved(appearance), progress);
    HousePaint::fill(painter, shape.track, HouseShape::capsule(), trackColour);
    QPainterPath knob;
    knob.addEllipse(shape.knob);
    HousePaint::shadow(painter, knob, House::black(knobShadowOpacity), switchKnobShadowBlur, QPointF(0, 1));
    HousePaint::fill(painter, shape.knob, HouseShape::circle(), House::white());
}

// Puts the knob's centre between half a knob from either end, so the knob stays inside the width.
// With width 200, knob 20 and range 0 to 100, the value 25 gives 10 + 180 × 0.25 = 55. The fill
// ends there, but is at least as wide as the track is high, so its round ends keep their shape.
HouseSlider::Geometry HouseSlider::geometry(double width, double knob, Range range, double value)
{
    // The smallest span prevents a division by zero when both ends of the range are equal.
    const double span = std::max(range.upper - range.lower, smallestSpan);
    // std::clamp needs its upper bound to be no less than its lower one, so a reversed range is
    // treated as holding just `lower`.
    const double held = std::clamp(value, range.lower, std::max(range.lower, range.upper));
    const double fraction = (held - range.lower) / span;
    const double centre = knob / 2 + (width - knob) * fraction;
    const double middle = knob / 2;
    return {
        centre,
        QRectF(0, middle - trackHeight / 2, width, trackHeight),
        QRectF(0, middle - trackHeight / 2, std::max(trackHeight, centre), trackHeight),
        QRectF(centre - knob / 2, 0, knob, knob),
    };
}

// The inverse of geometry: with width 200, knob 20 and range 0 to 100, x = 55 gives 45 / 180 =
// 0.25 and so 25. Positions beyond the knob's travel give the ends of the range.
double HouseSlider::valueForDrag(double x, double width, double knob, Range range)
{
    const double span = std::max(range.upper - range.lower, smallestSpan);
    // A widget hardly wider than its knob leaves no travel; 1 keeps the division valid.
    const double travel = width - knob > 1 ? width - knob : 1;
    const double fraction = std::clamp((x - knob / 2) / travel, 0.0, 1.0);
    // With an empty range the smallest span would carry the value past upper: hold it in range.
    return std::clamp(range.lower + span * fraction, range.lower, std::max(range.lower, range.upper));
}

HouseSlider::HouseSlider(QString title, KitBinding<double> value, Range range, double knob, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(value))
    , m_range(range)
    , m_knob(knob)
{
    KitAccessibility::setLabel(this, title);
    KitAccessibility::setValue(this, accessibilityValue());
    // Only the height is fixed, to fit the knob; the width is left to the layout, and geometry
    // works from the current one.
    setFixedHeight(static_cast<int>(std::ceil(knob)));
}

QString HouseSlider::accessibilityValue() const
{
    const double value = m_value.get();
    // Infinity and NaN have no integer form, and converting them would be undefined, so the text
    // is left empty.
    if (!std::isfinite(value))
        return {};
    return QString::number(static_cast<long long>(std::round(value)));
}

void HouseSlider::accessibilityIncrement()
{
    if (!isEnabled())
        return;
    const double step = (m_range.upper - m_range.lower) / accessibilitySteps;
    // In a range of 0 to 100 a step is 5, and 98 goes to 100 rather than 103.
    m_value.set(std::min(m_value.get() + step, m_range.upper));
    KitAccessibility::setValue(this, accessibilityValue());
    update();
}

void HouseSlider::accessibilityDecrement()
{
    if (!isEnabled())
        return;
    const double step = (m_range.upper - m_range.lower) / accessibilitySteps;
    m_value.set(std::max(m_value.get() - step, m_range.lower));
    KitAccessibility::setValue(this, accessibilityValue());
    update();
}

QSize HouseSlider::sizeHint() const
{
    return QSize(static_cast<int>(std::ceil(m_knob * 8)), static_cast<int>(std::ceil(m_knob)));
}

// The shared path for press and move. The binding is set first, because the accessibility text and
// the next paint both read the value back from it.
void HouseSlider::drag(double x)
{
    if (!isEnabled())
        return;
    m_value.set(valueForDrag(x, width(), m_knob, m_range));
    KitAccessibility::setValue(this, accessibilityValue());
    update();
}

// A press anywhere on the slider brings the knob's centre to the pointer at once, without having
// to grab the knob.
void HouseSlider::mousePressEvent(QMouseEvent *event)
{
    drag(event->position().x());
}

// With mouse tracking off, Qt's default, moves arrive only while a button is held, so no pressed
// flag is needed.
void HouseSlider::mouseMoveEvent(QMouseEvent *event)
{
    drag(event->position().x());
}

void HouseSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    // The value is read from the binding at each paint, so a change made elsewhere shows as soon
    // as the widget repaints.
    const Geometry shape = geometry(width(), m_knob, m_range, m_value.get());
    HousePaint::fill(painter, shape.track, HouseShape::capsule(), House::track().resolved(appearance));
    HousePaint::fill(painter, shape.fill, HouseShape::capsule(), House::accent().resolved(appearance));
    QPainterPath knob;
    knob.addEllipse(shape.knob);
    HousePaint::shadow(painter, knob, House::black(knobShadowOpacity), sliderKnobShadowBlur, QPointF(0, 1));
    HousePaint::fill(painter, shape.knob, HouseShape::circle(), House::white());
    HousePaint::border(painter, shape.knob, HouseShape::circle(), House::black(sliderKnobRimOpacity), sliderKnobRimWidth);
}

} // namespace tarnwick
