#pragma once

#include <QProxyStyle>
#include <QRect>

class QMenu;
class QStyleOptionMenuItem;

namespace tarnwick {

// The application's style with its pop-up menus drawn as the program's other pop-ups are: a
// rounded card, its rows inset from its edges, the row under the pointer a rounded band, and
// separators that show on either ground. Fusion, Qt's own style here, draws a square menu and its
// separators in a fixed translucent black, which vanishes on a dark menu; these are the window
// text's colour at that strength: Fusion's own line in light, a light one in dark, as the
// desktops' dark themes draw them. Any other style (a desktop's platform theme) is left to draw
// its own.
class BarMenuStyle final : public QProxyStyle
{
public:
    // Fusion's separator: black at 60 of 255.
    static constexpr double separatorOpacity = 60.0 / 255;
    static constexpr double cornerRadius = 8;
    // Room between the card's edge and its rows, so that no row reaches into a rounded corner.
    static constexpr int rowInset = 5;
    static constexpr double rowRadius = 5;

    // Puts the style over the application's own; before the first window is made.
    static void install();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QProxyStyle::QProxyStyle;

    bool drawsMenus() const;
    void drawSeparator(const QStyleOptionMenuItem &item, QPainter *painter) const;
    void drawChosenRow(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const;
};

// Menus opened from a control inside a window (the notes panel's "…"): below the control, or above
// it where the screen has no room below, and wholly on the control's screen.
namespace BarMenus {

// Between the control and the menu.
constexpr int gap = 4;

// Where a menu of `menu`'s size opened from the control at `control` stands in the screen's
// `room` (all in screen points): flush with the control's trailing edge when `alignTrailing`, else
// with its leading one, then moved in as far as the room needs.
QRect placement(QSize menu, const QRect &control, const QRect &room, bool alignTrailing);

// Shows the menu from the control and returns at once (the menu deletes itself once it hides). The
// first entry is chosen as it opens, so a screen reader says the menu and that entry; a menu closed
// without a choice (Escape, a click elsewhere) gives the keyboard back to where it was when it
// opened, the control itself when nothing had it.
void popUpFrom(QMenu *menu, QWidget &control);

} // namespace BarMenus

} // namespace tarnwick
