/*
 * Works out where a welcome window stands and how its moves are timed, without touching a window
 * itself. Both place() overloads cut the size down with fit(), choose an origin and end in
 * keepInside(). The visible frames they work on are y up; flipped() makes them from Qt's y-down
 * geometry. timingFunction() hands Qt the curve, while progress() evaluates the same curve for
 * code that steps its own frames.
 */
#include <TarnwickKit/Interface/WelcomePlacement.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

namespace HouseWelcomePlacement {

QSizeF room(const QRectF &visibleFrame)
{
    return { std::max(0.0, visibleFrame.width() - 2 * inset), std::max(0.0, visibleFrame.height() - 2 * inset) };
}

QSizeF room(const QScreen *screen)
{
    return room(WelcomeScreenSpace::visibleFrame(screen).value_or(fallbackFrame));
}

QSizeF fit(const QSizeF &size, const QRectF &visibleFrame)
{
    const QSizeF available = room(visibleFrame);
    return { std::min(size.width(), available.width()), std::min(size.height(), available.height()) };
}

QRectF place(const QSizeF &contentSize, const QRectF &visibleFrame)
{
    const QSizeF size = fit(contentSize, visibleFrame);
    const double x = visibleFrame.center().x() - size.width() / 2;
    // y grows upwards, so adding raises the window. A 432 by 400 window in `fallbackFrame` gets y
    // = 497.5 + 33.72 - 200 = 331.22.
    const double y = visibleFrame.center().y() + 0.04 * visibleFrame.height() - size.height() / 2;
    return keepInside(QRectF(QPointF(x, y), size), visibleFrame);
}

QRectF place(const QSizeF &contentSize, const QRectF &currentFrame, const QRectF &visibleFrame)
{
    const QSizeF size = fit(contentSize, visibleFrame);
    // y up: QRectF's bottom() is the frame's top edge.
    const double x = currentFrame.center().x() - size.width() / 2;
    // A top edge at 731 stays there when the height grows from 400 to 500: y goes from 331 to 231.
    const double y = currentFrame.bottom() - size.height();
    return keepInside(QRectF(QPointF(x, y), size), visibleFrame);
}

QRectF keepInside(const QRectF &frame, const QRectF &visibleFrame)
{
    // fit() leaves 48 free on each axis and the margins take 24, so the limits below clash only
    // when the visible frame is under 24 wide or high.
    const QSizeF size = fit(frame.size(), visibleFrame);
    const double w = size.width();
    const double h = size.height();
    double x = frame.center().x() - w / 2;
    double y = frame.bottom() - h;
    x = std::min(x, visibleFrame.right() - w - margin);
    x = std::max(x, visibleFrame.left() + margin);
    y = std::max(y, visibleFrame.top() + margin);
    y = std::min(y, visibleFrame.bottom() - h - margin);
    return { x, y, w, h };
}

} // namespace HouseWelcomePlacement

namespace WelcomeScreenSpace {

QRectF flipped(const QRectF &rect, double primaryScreenHeight)
{
    // The rectangle's far edge becomes its origin: with a height of 900, y 30 and height 800 give
    // y 70, and flipping again gives 30.
    return { rect.x(), primaryScreenHeight - rect.y() - rect.height(), rect.width(), rect.height() };
}

double primaryScreenHeight()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

QRectF fromQt(const QRectF &rect) { return flipped(rect, primaryScreenHeight()); }

QRectF toQt(const QRectF &rect) { return flipped(rect, primaryScreenHeight()); }

std::optional<QRectF> visibleFrame(const QScreen *screen)
{
    if (!screen)
        return std::nullopt;
    return fromQt(QRectF(screen->availableGeometry()));
}

} // namespace WelcomeScreenSpace

namespace HouseWelcomeMotion {

namespace {

constexpr int bisectionSteps = 40;
constexpr double reducedInsertionDelay = 0.05;
constexpr double reducedRemovalDuration = 0.09;
constexpr double insertionShare = 0.72;
constexpr double insertionDelayShare = 0.28;
constexpr double removalShare = 0.3;

double bezier(double s, double first, double second)
{
    const double rest = 1 - s;
    return 3 * rest * rest * s * first + 3 * rest * s * s * second + s * s * s;
}

WelcomeAnimation easeOut(double seconds, double delay = 0)
{
    return { seconds, QEasingCurve(QEasingCurve::OutQuad), delay };
}

} // namespace

QEasingCurve timingFunction()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(curveFirst, curveSecond, QPointF(1, 1));
    return curve;
}

WelcomeAnimation animation(double seconds) { return { seconds, timingFunction(), 0 }; }

double spring(double t, double response)
{
    const double omega = 2 * std::numbers::pi / response;
    // Starts at 0 and nears 1 without overshooting: with response 0.3, t = 0.3557 gives about
    // 0.995.
    return 1 - (1 + omega * t) * std::exp(-omega * t);
}

double progress(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Bisection needs x to rise with the curve parameter, which holds because both control points
    // have x between 0 and 1. The parameter found for time t then gives y, the progress.
    double low = 0;
    double high = 1;
    for (int step = 0; step < bisectionSteps; ++step) {
        const double mid = (low + high) / 2;
        if (bezier(mid, curveFirst.x(), curveSecond.x()) < t)
            low = mid;
        else
            high = mid;
    }
    return bezier((low + high) / 2, curveFirst.y(), curveSecond.y());
}

WelcomeStepTransition stepTransition(std::optional<bool> forward, bool reduceMotion)
{
    if (reduceMotion)
        return { { 0, easeOut(reducedDuration, reducedInsertionDelay) }, { easeOut(reducedRemovalDuration) } };
    // The outer test asks whether a direction is given, the inner one which: false gives -8,
    // absent 0.
    const double offset = forward ? (*forward ? stepOffset : -stepOffset) : 0;
    WelcomeAnimation insertion = animation(insertionShare * duration);
    // The shares add up to 1, so the insertion waits 0.1 s, runs 0.256 s and ends at `duration`;
    // the removal is over after 0.107 s.
    insertion.delay = insertionDelayShare * duration;
    return { { offset, insertion }, { easeOut(removalShare * duration) } };
}

} // namespace HouseWelcomeMotion

} // namespace tarnwick
