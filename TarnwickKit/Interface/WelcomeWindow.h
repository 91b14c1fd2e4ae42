#pragma once

#include <TarnwickKit/Interface/HousePalette.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarnwick {

// The welcome chrome's fixed sizes, in points.
namespace HouseWelcomeMetrics {

inline constexpr double width = 432;
inline constexpr double headerHeight = 44;
inline constexpr double footerHeight = 72;
inline constexpr double cornerRadius = 26;
inline constexpr double maxHeight = 648;

} // namespace HouseWelcomeMetrics

// The welcome chrome's own colours.
namespace HouseWelcomePalette {

const HouseColour &dot();
const HouseColour &selection();
const HouseColour &green();
const HouseColour &orange();

} // namespace HouseWelcomePalette

// The window buttons a frameless window draws itself in its top-left corner: close, minimise, and
// zoom (always disabled: the welcome is never maximised). Hovering the group shows the glyphs.
// A screen reader finds each as a button it can press; like the desktop's own window buttons,
// they are not in the Tab chain.
class HouseWindowButtons : public QWidget, public KitAccessibleParts
{
    Q_OBJECT

public:
    static constexpr QSize areaSize { 96, 44 };
    static constexpr double diameter = 12;
    static constexpr double leading = 20;
    static constexpr double pitch = 20;

    enum class Button {
        close,
        minimise,
        zoom,
    };

    explicit HouseWindowButtons(QWidget *window);

    // The button's circle, in the area's coordinates.
    static QRectF circle(Button button);
    static bool isEnabled(Button button) { return button != Button::zoom; }
    // The enabled button whose circle holds `point`.
    static std::optional<Button> buttonAt(const QPointF &point);
    bool showsGlyphs() const { return m_hovering; }

    int accessiblePartCount() const override;
    Part accessiblePart(int index) const override;
    void pressAccessiblePart(int index) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void press(Button button);

    std::optional<Button> m_pressed;
    bool m_hovering = false;
};

// The window a family app's welcome runs in: no title bar of the window manager's (the title is
// set but never shown), a clear background for the stage's rounded surface, moved by dragging
// its background, never maximised. Where windows are not composited it is opaque and shaped to
// the stage's rounded surface instead, following a compositor that starts or stops. Frames are in
// the welcome chrome's y-up screen space.
class HouseWelcomeWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize initialSize { 432, 560 };

    explicit HouseWelcomeWindow(const QString &title);

    // While true, frames are taken unchanged, even partly off the screen.
    bool takesFrameAsGiven = false;

    double cornerRadius() const { return HouseWelcomeMetrics::cornerRadius; }

    // The view that fills the window (in the app, a welcome stage); the window owns it.
    QWidget *contentView() const { return m_contentView; }
    void setContentView(QWidget *view);
    HouseWindowButtons *windowButtons() const { return m_buttons; }

    QRectF frame() const;
    void setFrame(const QRectF &frame);
    // The proposed frame unchanged while `takesFrameAsGiven`; otherwise moved down so that its
    // top edge stays on the visible frame, as the window manager would.
    QRectF constrainFrame(const QRectF &proposed, const QRectF &visibleFrame) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QRect qtGeometry(const QRectF &frame);
    // The window's shape where nothing composites it; none where a compositor does.
    void followCompositing();
    // The radius of the rounded surface that fills the window.
    double surfaceRadius() const;

    // Qt keeps whole points; the frame last set keeps its fractions while the window stays there.
    QRectF m_frame;
    QPointer<QWidget> m_contentView;
    HouseWindowButtons *m_buttons;
    Subscription m_compositing;
};

} // namespace tarnwick
