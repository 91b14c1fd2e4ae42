#pragma once

#include <QEasingCurve>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QScreen;

namespace tarnwick {

// Where the welcome window stands. Rectangles are in screen space with the origin at the bottom
// left of the primary screen and y growing upwards; WelcomeScreenSpace converts to Qt's.
namespace HouseWelcomePlacement {

inline constexpr double inset = 24;
inline constexpr double margin = 12;
inline const QRectF fallbackFrame { 0, 76, 1470, 843 };

QSizeF room(const QRectF &visibleFrame);
// The room on a screen's available geometry, or in `fallbackFrame` with no screen.
QSizeF room(const QScreen *screen);
QSizeF fit(const QSizeF &size, const QRectF &visibleFrame);
// The first frame: centred across, 4 % of the visible height above the middle.
QRectF place(const QSizeF &contentSize, const QRectF &visibleFrame);
// After a size change: keeps the horizontal centre and the top edge.
QRectF place(const QSizeF &contentSize, const QRectF &currentFrame, const QRectF &visibleFrame);
// A margin inside the visible frame; the left and top limits win when both cannot be met.
QRectF keepInside(const QRectF &frame, const QRectF &visibleFrame);

} // namespace HouseWelcomePlacement

// The one conversion between Qt's screen coordinates (y down from the primary screen's top)
// and the welcome chrome's (y up from the primary screen's bottom). It is its own inverse.
namespace WelcomeScreenSpace {

QRectF flipped(const QRectF &rect, double primaryScreenHeight);
double primaryScreenHeight();
QRectF fromQt(const QRectF &rect);
QRectF toQt(const QRectF &rect);
std::optional<QRectF> visibleFrame(const QScreen *screen);

} // namespace WelcomeScreenSpace

// A Qt animation's length and curve.
struct WelcomeAnimation
{
    double duration = 0; // seconds
    QEasingCurve curve;
    double delay = 0; // seconds
};

// The step content's change: how the new step comes in and the old one goes.
struct WelcomeStepTransition
{
    struct Insertion
    {
        double offsetX = 0; // where the fading-in content starts, relative to its place
        WelcomeAnimation animation;
    };
    struct Removal
    {
        WelcomeAnimation animation; // a fade out
    };

    Insertion insertion;
    Removal removal;
};

// The welcome chrome's one timing curve and its durations.
namespace HouseWelcomeMotion {

inline constexpr double response = 0.3;
inline constexpr double duration = 0.3557112978103861;
inline constexpr QPointF curveFirst { 0.264, 0.307 };
inline constexpr QPointF curveSecond { 0.15, 1.0 };
inline constexpr double reducedDuration = 0.15;
inline constexpr double stepOffset = 8;

QEasingCurve timingFunction();
WelcomeAnimation animation(double duration);
// The progress of a critically damped spring with response `response` at time t.
double spring(double t, double response);
// The curve's value at the time fraction t, found by 40 bisection steps.
double progress(double t);
// forward: true when the new step comes from the right; absent slides by 0.
WelcomeStepTransition stepTransition(std::optional<bool> forward, bool reduceMotion);

} // namespace HouseWelcomeMotion

} // namespace tarnwick
