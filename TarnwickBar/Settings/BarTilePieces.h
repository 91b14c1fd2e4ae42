#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickKit/Foundation/TarnwickMotion.h>

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QAbstractButton;
class QPainter;
class QVariantAnimation;

namespace tarnwick {

class BarItemImageView;

// The press style that fades a label while it is pressed.
struct BarPressFade
{
    static constexpr double pressedOpacity = 0.72;
    static double opacity(bool pressed) { return pressed ? pressedOpacity : 1; }
};

// A button drawn as its content, faded while pressed; the whole rectangle takes the click.
class BarPressFadeButton final : public QAbstractButton
{
public:
    BarPressFadeButton(QWidget *content, std::function<void()> action);

protected:
    void paintEvent(QPaintEvent *) override { }

private:
    void fade(bool pressed);

    QGraphicsOpacityEffect *m_fade;
};

// The press style of tiles: shrinks slightly, or with reduced motion dims instead of moving.
struct BarTilePress
{
    static constexpr double pressedScale = 0.97;
    static constexpr double reducedMotionOpacity = 0.8;
    static constexpr SpringAnimation animation = TarnwickMotion::quick;

    struct Look
    {
        double scale = 1;
        double opacity = 1;
        friend bool operator==(const Look &, const Look &) = default;
    };

    static Look look(bool pressed, bool reduceMotion);
    // Sets the painter up to draw a label of `bounds` with the look (scaled about its centre).
    static void apply(QPainter &painter, const QRectF &bounds, const Look &look);
};

// Gives a tile button, and everything drawn inside it, the press look: it follows the button's
// pressed state and springs between the looks. Whether motion is reduced is asked at each press.
class BarTilePressEffect : public QGraphicsEffect
{
public:
    BarTilePressEffect(QAbstractButton *tile, std::function<bool()> reducesMotion);

    // The look drawn now, on its way between rest and pressed.
    BarTilePress::Look look() const;

protected:
    void draw(QPainter *painter) override;

private:
    void pressChanged(bool pressed);

    std::function<bool()> m_reducesMotion;
    BarTilePress::Look m_pressedLook;
    // 0 at rest, 1 fully pressed.
    BarPanelAnimation m_pressed;
};

// A round on/off symbol button face; a change of on springs between the faces.
class BarToggleCircle : public QWidget
{
public:
    static constexpr double symbolShare = 0.52;
    static constexpr double onShadowOpacity = 0.32;

    struct Look
    {
        QColor fill;
        // Clear when off: no visible shadow.
        BarShadow shadow;
        QColor symbolColor;
        double symbolPoints = 0;
    };

    BarToggleCircle(std::string symbol, bool isOn, double size, BarColor tint, QWidget *parent = nullptr);

    void setOn(bool isOn, const SpringAnimation &animation);
    void setSymbol(std::string symbol);
    bool isOn() const { return m_isOn; }
    // 0 for the off face, 1 for the on face, between while it changes.
    double onProgress() const { return m_onProgress.value(); }

    // The face `on` of the way from off (0) to on (1).
    static Look look(double on, double size, const BarColor &tint, const BarAppearanceState &appearance);
    // How far the glow of a circle `size` across reaches beyond it on every side: a widget that
    // much larger than the circle draws it whole, where one the circle's size would cut it square.
    static int glowReach(double size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    // The symbol being replaced, fading out while the new one fades in.
    std::string m_previousSymbol;
    double m_replaced = 1;
    bool m_isOn;
    double m_size;
    BarColor m_tint;
    QVariantAnimation *m_replace;
    BarPanelAnimation m_onProgress;
};

// Six grip dots in a 9 × 14 canvas.
class BarGrip : public QWidget
{
public:
    static constexpr double dotDiameter = 2.4;
    static constexpr QSizeF canvas { 9, 14 };

    explicit BarGrip(QWidget *parent = nullptr);

    // The dots' bounding squares, top-left first, column by column.
    static std::array<QRectF, 6> dots();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A composed menu-bar item on a faint rounded well. Dimming springs; a replaced item can
// cross-fade into the new one.
class BarItemChip : public QWidget
{
public:
    static constexpr double cornerRadius = 7;
    static constexpr double leadingPadding = 5;
    static constexpr double itemHeight = 22;
    static constexpr double dimmedOpacity = 0.42;

    BarItemChip(BarItemContent content, bool dimmed, double height, QWidget *parent = nullptr);

    static double itemOpacity(bool dimmed) { return dimmed ? dimmedOpacity : 1; }

    // Live figures: the item is redrawn at once.
    void setContent(BarItemContent content);
    // Another item in its place: the old one fades out as the new one fades in.
    void replaceContent(BarItemContent content, const SpringAnimation &animation);
    void setDimmed(bool dimmed, const SpringAnimation &animation);
    // The opacity the item is drawn at now, and the replaced one's while it fades (else 0).
    double drawnOpacity() const;
    double replacedOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double dimmingOpacity() const;
    void applyOpacity();
    void placeImage(BarItemImageView *image);
    void replaced();

    BarItemImageView *m_image;
    BarItemImageView *m_leaving = nullptr;
    double m_height;
    // 0 undimmed, 1 dimmed.
    BarPanelAnimation m_dimming;
    // 0 as the replacement starts, 1 once the new item alone shows.
    BarPanelAnimation m_replacement;
};

// The soft gradient backdrop: a wash under a warm glow (bottom left) and a cool one (top right).
class BarSoftWallpaper : public QWidget
{
public:
    struct Glow
    {
        QPointF unitCentre;
        double radius;
    };
    static constexpr Glow warmGlow { { 0.08, 1.3 }, 280 };
    static constexpr Glow coolGlow { { 0.92, -0.3 }, 320 };

    explicit BarSoftWallpaper(QWidget *parent = nullptr);

    static void paint(QPainter &painter, const QRectF &rect, const BarAppearanceState &appearance);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tarnwick
