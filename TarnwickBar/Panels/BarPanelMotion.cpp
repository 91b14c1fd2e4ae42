/*
 * Moves one number to a target in fixed frames on the main queue, and uses such a number to fade
 * or roll one text into another. A frame adds 1/60 s to the elapsed time, maps it through the
 * curve, queues the next frame unless the curve is done, then calls the redraw callback. Elapsed
 * time counts frames, not the clock, so late frames stretch an animation instead of skipping parts
 * of it.
 */
#include <TarnwickBar/Panels/BarPanelMotion.h>

#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <QPainter>

#include <algorithm>

namespace tarnwick {

BarPanelCurve BarPanelCurve::spring(const SpringAnimation &animation)
{
    return { [animation](double elapsed) { return KitMotion::springProgress(animation, elapsed); },
        KitMotion::settleTime(animation) };
}

BarPanelCurve BarPanelCurve::easeInOut(double duration)
{
    return { [duration](double elapsed) {
                if (duration <= 0 || elapsed >= duration)
                    return 1.0;
                const double t = std::max(elapsed, 0.0) / duration;
                return t * t * (3 - 2 * t);
            },
        duration };
}

BarPanelAnimation::BarPanelAnimation(double value, std::function<void()> changed)
    : m_value(value)
    , m_to(value)
    , m_changed(std::move(changed))
{
}

BarPanelAnimation::~BarPanelAnimation()
{
    // The queued frame holds a bare `this`, so it has to be cancelled before the object goes.
    stop();
}

void BarPanelAnimation::animateTo(double target, BarPanelCurve curve)
{
    // Asking again for the target already under way must not restart the curve.
    if (target == m_to && (isRunning() || m_value == target))
        return;
    stop();
    m_from = m_value;
    m_to = target;
    m_elapsed = 0;
    m_curve = std::move(curve);
    if (m_curve.duration <= 0) {
        setImmediately(target);
        return;
    }
    scheduleFrame();
}

void BarPanelAnimation::setImmediately(double value)
{
    stop();
    m_from = value;
    m_to = value;
    if (value == m_value)
        return;
    m_value = value;
    if (m_changed)
        m_changed();
}

void BarPanelAnimation::scheduleFrame()
{
    m_pending = Queue::main().asyncAfter(frameInterval, [this] { step(); });
}

void BarPanelAnimation::step()
{
    m_pending.reset();
    m_elapsed += frameInterval;
    const bool done = m_elapsed >= m_curve.duration;
    m_value = done ? m_to : m_from + (m_to - m_from) * m_curve.progress(m_elapsed);
    // Queued before the callback, so that a callback setting a new target cancels this frame;
    // queued after it, two chains of frames would run.
    if (!done)
        scheduleFrame();
    if (m_changed)
        m_changed();
}

void BarPanelAnimation::stop()
{
    if (m_pending)
        m_pending->cancel();
    m_pending.reset();
}

BarTextTransition::BarTextTransition(std::function<void()> changed)
    : m_progress(1, std::move(changed))
{
}

void BarTextTransition::begin(QString previous, Kind kind)
{
    m_previous = std::move(previous);
    m_kind = kind;
    if (kind == Kind::jump) {
        m_progress.setImmediately(1);
        return;
    }
    // Back to 0 first: after a finished change the target is already 1, and animateTo would return
    // at once.
    m_progress.setImmediately(0);
    m_progress.animateTo(1, BarPanelCurve::easeInOut(BarPanelAnimation::crossFadeDuration));
}

void BarTextTransition::paint(QPainter &painter, double height, const QString &current, const DrawText &draw) const
{
    const double progress = m_progress.value();
    if (progress >= 1) {
        draw(painter, current, 0);
        return;
    }
    // With a height of 20 and progress 0.25, a rolling old text is drawn at -5 with 0.75 of the
    // opacity, the new one at 15 with 0.25.
    const double travel = m_kind == Kind::roll ? height : 0;
    painter.save();
    painter.setOpacity(painter.opacity() * (1 - progress));
    draw(painter, m_previous, -travel * progress);
    painter.restore();
    painter.save();
    painter.setOpacity(painter.opacity() * progress);
    draw(painter, current, travel * (1 - progress));
    painter.restore();
}

} // namespace tarnwick
