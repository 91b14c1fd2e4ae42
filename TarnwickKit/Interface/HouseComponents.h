#pragma once

#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QAbstractButton>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace tarnwick {

// A two-way reference to a value the caller owns.
template<typename T>
struct KitBinding
{
    std::function<T()> get;
    std::function<void(T)> set;

    static KitBinding to(T &storage)
    {
        return { [&storage] { return storage; }, [&storage](T value) { storage = std::move(value); } };
    }
};

// A shape that can be inset: rounded rectangles keep concentric corners when inset. Qt draws
// circular corner arcs; the platform's continuous-curvature corners are a close, softer cousin.
struct HouseShape
{
    enum class Kind {
        roundedRectangle,
        capsule,
        circle,
    };

    Kind kind = Kind::roundedRectangle;
    double cornerRadius = 0;

    static HouseShape roundedRectangle(double radius) { return { Kind::roundedRectangle, radius }; }
    static HouseShape capsule() { return { Kind::capsule, 0 }; }
    static HouseShape circle() { return { Kind::circle, 0 }; }

    // Positive insets shrink the shape, negative ones grow it.
    QPainterPath path(const QRectF &frame, double inset = 0) const;

    friend bool operator==(const HouseShape &, const HouseShape &) = default;
};

// Symbol names to glyphs of the symbol font. The kit knows its own few symbols; an app hands
// in its own table for the names its callers pass.
namespace HouseSymbols {

inline constexpr const char *fontFamily = "Material Icons";
std::optional<char32_t> glyph(const QString &name);
void setResolver(std::function<std::optional<char32_t>(const QString &)> resolver);

} // namespace HouseSymbols

// Shape painting shared by every kit view.
namespace HousePaint {

void fill(QPainter &painter, const QRectF &frame, const HouseShape &shape, const QBrush &brush);
// A stroke lying wholly inside the shape's edge.
void border(QPainter &painter, const QRectF &frame, const HouseShape &shape, const QColor &colour, double lineWidth);
// The shape filled with the colour, blurred, and moved by the offset (y grows downwards).
void shadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double blurRadius, QPointF offset);
// A symbol by name in the symbol font, centred in the frame.
void symbol(QPainter &painter, const QRectF &frame, const QString &name, double pixelSize, const QColor &colour);
// Blends two colours channel by channel, alpha included.
QColor mix(const QColor &from, const QColor &to, double progress);
// The brightness adjustment of the platform: each colour channel moved by the amount.
QColor brightened(const QColor &colour, double amount);

} // namespace HousePaint

// The light along the upper inner edge of a shape: a 1-pt border stroke whose gradient fades
// from the colour at the top to nothing at 22 % of the height. Takes no hits.
struct TopEdgeHighlight
{
    static constexpr double lineWidth = 1.0;
    static constexpr double fadeEnd = 0.22;

    HouseShape shape;
    QColor color;

    void paint(QPainter &painter, const QRectF &frame) const;
};

// The frost under a glass slab. Linux has no behind-window blur for ordinary windows, so the
// frost is the popover material's own colour.
struct HouseFrost
{
    static HouseColour material();
    void paint(QPainter &painter, const QRectF &frame, const QPainterPath &mask, KitAppearance appearance) const;
};

// A frosted slab with a soft drop shadow.
struct HouseGlass
{
    static constexpr double shadowBlur = 35;
    static constexpr double shadowDrop = 30;
    static constexpr double shadowSideInset = 8;
    static constexpr double rimWidth = 0.5;

    HouseShape shape;
    bool shadow = true;

    // The frame of the shadow's shape; nothing without a shadow.
    std::optional<QRectF> shadowFrame(const QRectF &slab) const;
    void paint(QPainter &painter, const QRectF &slab, KitAppearance appearance) const;
};

// The plate behind rows, pickers, buttons and cards. `pressed` wins over `hovering`; callers
// animate changes (paintBlended draws between two states).
struct HouseModule
{
    static constexpr double shadowRadius = 8;
    static constexpr double shadowDrop = 6;
    static constexpr double rimWidth = 0.5;

    HouseShape shape;
    bool hovering = false;
    bool pressed = false;
    bool lifted = false;

    const HouseColour &plateFill() const;
    // Clear when not lifted: the layer stays, so the layout does not change.
    QColor shadowColour(KitAppearance appearance) const;
    // Room a widget keeps around the plate so its shadow is not cut off.
    static QMarginsF shadowRoom();
    void paint(QPainter &painter, const QRectF &frame, KitAppearance appearance, double hoverProgress = -1) const;
};

// houseModule(cornerRadius:hovering:lifted:): a module on a rounded rectangle, never pressed.
HouseModule houseModule(double cornerRadius, bool hovering, bool lifted);

// The on/off switch. The knob sits 2 pt inside the track's ends and edges.
class HouseSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr double knobInset = 2;

    struct Geometry
    {
        QRectF track;
        QRectF knob;
    };
    // progress: 0 off (knob leading), 1 on (knob trailing).
    static Geometry geometry(double width, double height, double progress);

    HouseSwitch(QString title, KitBinding<bool> isOn, double width, double height, QWidget *parent = nullptr);

    bool isOn() const { return m_isOn.get(); }
    // Follows a change of the bound value made elsewhere, with the spring.
    void refresh();
    QString accessibilityValue() const;
    double onProgress() const { return m_progress.value(); }
    KitSpring &motion() { return m_progress; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void nextCheckState() override;

private:
    KitBinding<bool> m_isOn;
    double m_width;
    double m_height;
    KitSpring m_progress;
};

// A track, an accent fill up to the knob's centre and a knob.
class HouseSlider : public QWidget
{
    Q_OBJECT

public:
    static constexpr double trackHeight = 6;
    static constexpr double smallestSpan = 0.0001;
    static constexpr int accessibilitySteps = 20;

    struct Range
    {
        double lower = 0;
        double upper = 1;
    };
    struct Geometry
    {
        double knobCentre;
        QRectF track;
        QRectF fill;
        QRectF knob;
    };
    static Geometry geometry(double width, double knob, Range range, double value);
    // The value a drag at x sets, always within the range (an empty range keeps it at lower).
    static double valueForDrag(double x, double width, double knob, Range range);

    HouseSlider(QString title, KitBinding<double> value, Range range, double knob, QWidget *parent = nullptr);

    QString accessibilityValue() const;
    // Step by a twentieth of the range; nothing while disabled.
    void accessibilityIncrement();
    void accessibilityDecrement();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void drag(double x);

    KitBinding<double> m_value;
    Range m_range;
    double m_knob;
};

} // namespace tarnwick
