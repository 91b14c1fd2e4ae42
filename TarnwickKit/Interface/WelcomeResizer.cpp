/*
 * Takes a window to a new frame, either at once or in timed steps, and reports when it has
 * arrived. move() snaps the target to device pixels and raises the counter `m_move`, then picks
 * animate() or moveAtOnce(). An animated move carries the counter's value as a token; its
 * completion returns through the main queue to finish(), which drops it if the counter has moved
 * on. An interrupted move therefore never runs `settled`; the move that replaced it does so if it
 * comes to rest.
 */
#include <TarnwickKit/Interface/WelcomeResizer.h>

#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeStage.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// Null when the window's content is not a stage; callers then move the window without holding any
// size.
HouseWelcomeStage *stageOf(const HouseWelcomeWindow &window)
{
    return qobject_cast<HouseWelcomeStage *>(window.contentView());
}

// Origin and size change in step, so an edge shared by both ends stays put: halfway from y 331,
// height 400 to y 231, height 500 is y 281, height 450, with the top still at 731.
QRectF interpolated(const QRectF &from, const QRectF &to, double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return { mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
             mix(from.height(), to.height()) };
}

void setFrameAsGiven(HouseWelcomeWindow &window, const QRectF &frame)
{
    window.takesFrameAsGiven = true;
    window.setFrame(frame);
    window.takesFrameAsGiven = false;
}

} // namespace

// One animated move: steps the window's frame along the welcome curve on the main queue. Its
// completion runs once, on the main queue, when it ends or is interrupted.
class HouseWelcomeResizer::Animation
{
public:
    Animation(HouseWelcomeWindow *window, QRectF from, QRectF to, std::function<void()> completion)
        : m_window(window)
        , m_from(from)
        , m_to(to)
        , m_completion(std::move(completion))
        , m_timer(frameInterval, 0, [this] { step(); })
    {
    }

    void interrupt() { complete(); }

private:
    void step()
    {
        // Time is counted in ticks, not measured, so late ticks lengthen the move. Twenty ticks
        // make 0.333 s, short of the 0.347 s limit below; the twenty-first makes 0.35 s and ends
        // it.
        m_elapsed += frameInterval;
        // The last frame lands exactly on the target, however the ticks fall.
        const bool done = m_elapsed >= HouseWelcomeMotion::duration - frameInterval / 2;
        const double progress = done ? 1 : HouseWelcomeMotion::progress(m_elapsed / HouseWelcomeMotion::duration);
        if (m_window)
            setFrameAsGiven(*m_window, interpolated(m_from, m_to, progress));
        if (done)
            complete();
    }

    void complete()
    {
        // An empty completion marks a move that has already ended, which makes a second call
        // harmless.
        if (!m_completion)
            return;
        m_timer.invalidate();
        // Queued rather than called here: `settled` may start another move, which would destroy
        // this Animation while its step() is still running.
        Queue::main().async(std::exchange(m_completion, nullptr));
    }

    QPointer<HouseWelcomeWindow> m_window;
    QRectF m_from;
    QRectF m_to;
    std::function<void()> m_completion;
    double m_elapsed = 0;
    // Declared last, so it is built after the fields step() uses and destroyed before them.
    RepeatingTimer m_timer;
};

std::shared_ptr<HouseWelcomeResizer> HouseWelcomeResizer::make(HouseWelcomeWindow *window,
                                                               std::function<void()> settled)
{
    // The resizer must be held by a shared_ptr: animate() relies on weak_from_this(), and without
    // an owner no completion would reach finish().
    return std::make_shared<HouseWelcomeResizer>(Passkey(), window, std::move(settled));
}

HouseWelcomeResizer::HouseWelcomeResizer(Passkey, HouseWelcomeWindow *window, std::function<void()> settled)
    : reducesMotion([] { return KitMotion::reducesMotion(); })
    , m_window(window)
    , m_settled(std::move(settled))
{
}

// Defined here because destroying `m_animation` needs the complete Animation type, which the
// header only declares.
HouseWelcomeResizer::~HouseWelcomeResizer() = default;

QRectF HouseWelcomeResizer::backingAligned(const QRectF &frame, double scale)
{
    // Rounding edges rather than the size keeps both sides on pixels: at scale 2, edges 10.2 and
    // 110.4 become 10 and 110.5, so the width goes from 100.2 to 100.5.
    const auto aligned = [scale](double edge) { return std::round(edge * scale) / scale; };
    const double left = aligned(frame.left());
    const double top = aligned(frame.top());
    return { left, top, aligned(frame.right()) - left, aligned(frame.bottom()) - top };
}

void HouseWelcomeResizer::move(const QRectF &frame, bool animated)
{
    if (!m_window)
        return;
    const QRectF target = backingAligned(frame, m_window->devicePixelRatioF());
    const QRectF current = m_window->frame();
    ++m_move;
    if (animates(target, current, animated))
        animate(current, target);
    else
        moveAtOnce(target);
}

bool HouseWelcomeResizer::animates(const QRectF &target, const QRectF &current, bool animated) const
{
    return animated && (m_window->isVisible() || animatesHidden) && !reducesMotion() && target != current;
}

void HouseWelcomeResizer::animate(const QRectF &from, const QRectF &to)
{
    // The window's frame is its content: the stage holds the larger of the two sizes meanwhile.
    if (HouseWelcomeStage *stage = stageOf(*m_window))
        stage->setHeldSize(from.size().expandedTo(to.size()));
    m_isMoving = true;
    const unsigned long long token = m_move;
    // The earlier move's completion is still queued by this, but its token is older than `m_move`,
    // so finish() ignores it. The new move starts from the frame the old one had reached.
    interruptAnimation();
    m_animation = std::make_unique<Animation>(m_window, from, to,
                                              [weak = weak_from_this(), token] {
                                                  if (const auto resizer = weak.lock())
                                                      resizer->finish(token);
                                              });
}

void HouseWelcomeResizer::finish(unsigned long long token)
{
    if (token != m_move || !m_window)
        return;
    m_isMoving = false;
    // The move is over, so the larger held size gives way to the size the window really has.
    if (HouseWelcomeStage *stage = stageOf(*m_window))
        stage->setHeldSize(m_window->frame().size());
    m_settled();
}

void HouseWelcomeResizer::moveAtOnce(const QRectF &target)
{
    // Comes first, or a later tick of a running animation would write its own frame over the
    // target.
    settle();
    if (HouseWelcomeStage *stage = stageOf(*m_window))
        stage->setHeldSize(target.size());
    if (m_window->frame() != target)
        m_window->setFrame(target);
    // Runs inside the call to move(), even when the frame was already right; an animated move
    // reports later, from the main queue.
    m_settled();
}

void HouseWelcomeResizer::settle()
{
    ++m_move;
    if (!m_isMoving || !m_window)
        return;
    m_isMoving = false;
    // Stopping the animation leaves the window where it stands.
    interruptAnimation();
}

void HouseWelcomeResizer::interruptAnimation()
{
    if (m_animation)
        m_animation->interrupt();
    m_animation.reset();
}

} // namespace tarnwick
