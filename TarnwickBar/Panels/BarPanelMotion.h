#pragma once

#include <TarnwickKit/Foundation/TarnwickMotion.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <QString>

#include <functional>

class QPainter;

namespace tarnwick {

// How far an animation has come, 0 at its start and 1 once it has settled, by elapsed seconds.
struct BarPanelCurve
{
    std::function<double(double elapsed)> progress;
    double duration = 0; // seconds until the value is taken as settled

    // A spring released from rest: critically damped springs never pass their target.
    static BarPanelCurve spring(const SpringAnimation &animation);
    // The ease-in-out the kit uses for cross-fades of changing texts.
    static BarPanelCurve easeInOut(double duration);
};

// One animated number of a view (a hover highlight, a scale, a cross-fade), stepped in frames on
// the main queue, so it runs on Qt's loop in the app and in virtual time in tests.
class BarPanelAnimation
{
public:
    static constexpr double frameInterval = 1.0 / 60;
    // Cross-fades of changing texts take this long.
    static constexpr double crossFadeDuration = 0.35;

    // `changed` runs after every step, to redraw.
    BarPanelAnimation(double value, std::function<void()> changed);
    ~BarPanelAnimation();
    BarPanelAnimation(const BarPanelAnimation &) = delete;
    BarPanelAnimation &operator=(const BarPanelAnimation &) = delete;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isRunning() const { return m_pending != nullptr; }

    // Moves from the present value to `target`; a new target takes over from where the value is.
    void animateTo(double target, BarPanelCurve curve);
    void setImmediately(double value);

private:
    void scheduleFrame();
    void step();
    void stop();

    double m_value;
    double m_from = 0;
    double m_to = 0;
    double m_elapsed = 0;
    BarPanelCurve m_curve;
    std::function<void()> m_changed;
    WorkItemHandle m_pending;
};

// A text's change on screen: the old text leaves while the new one arrives, by a jump, a
// cross-fade, or, for a changing figure, rolling up into place.
class BarTextTransition
{
public:
    enum class Kind {
        jump,
        crossFade,
        roll,
    };
    // Draws one text, moved down by `offsetY`.
    using DrawText = std::function<void(QPainter &, const QString &, double offsetY)>;

    // `changed` runs after every step, to redraw.
    explicit BarTextTransition(std::function<void()> changed);

    void begin(QString previous, Kind kind);
    bool isRunning() const { return m_progress.isRunning(); }
    // The current text, and while changing the previous one, in a view `height` high.
    void paint(QPainter &painter, double height, const QString &current, const DrawText &draw) const;

private:
    QString m_previous;
    Kind m_kind = Kind::jump;
    BarPanelAnimation m_progress;
};

} // namespace tarnwick
