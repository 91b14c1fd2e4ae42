#pragma once

#include <QProxyStyle>

namespace tarnwick {

// The application's style with its menu separators drawn to show on either ground. Fusion, Qt's
// own style here, draws them in a fixed translucent black, which vanishes on a dark menu; these
// are the window text's colour at that strength: Fusion's own line in light, a light one in dark,
// as the desktops' dark themes draw them. Any other style (a desktop's platform theme) is left to
// draw its own.
class BarMenuStyle final : public QProxyStyle
{
public:
    // Fusion's separator: black at 60 of 255.
    static constexpr double separatorOpacity = 60.0 / 255;

    // Puts the style over the application's own; before the first window is made.
    static void install();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;

private:
    using QProxyStyle::QProxyStyle;
};

} // namespace tarnwick
