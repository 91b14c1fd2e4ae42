#pragma once

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace tarnwick {

class HouseWelcomeWindow;
class RepeatingTimer;

// Moves a welcome window to a new frame (y-up screen space), animated with the welcome curve
// when that is wanted and allowed. While the window animates, its stage holds the content at
// the larger of the old and new sizes; `settled` runs once each move has come to rest. The
// frames are stepped on the main queue, so tests replay a move in virtual time.
class HouseWelcomeResizer : public std::enable_shared_from_this<HouseWelcomeResizer>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    static constexpr double frameInterval = 1.0 / 60;

    static std::shared_ptr<HouseWelcomeResizer> make(HouseWelcomeWindow *window, std::function<void()> settled);
    HouseWelcomeResizer(Passkey, HouseWelcomeWindow *window, std::function<void()> settled);
    ~HouseWelcomeResizer();
    HouseWelcomeResizer(const HouseWelcomeResizer &) = delete;
    HouseWelcomeResizer &operator=(const HouseWelcomeResizer &) = delete;

    void move(const QRectF &frame, bool animated);
    // Stops a running move where the window stands; a pending completion then does nothing.
    void settle();

    bool isMoving() const { return m_isMoving; }
    // Asked on every animated move; by default the desktop's reduce-motion setting.
    std::function<bool()> reducesMotion;
    // When true, moves animate even while the window is hidden.
    bool animatesHidden = false;

    // Each edge to the nearest device pixel.
    static QRectF backingAligned(const QRectF &frame, double scale);

private:
    class Animation;

    bool animates(const QRectF &target, const QRectF &current, bool animated) const;
    void animate(const QRectF &from, const QRectF &to);
    void moveAtOnce(const QRectF &target);
    void finish(unsigned long long token);
    void interruptAnimation();

    QPointer<HouseWelcomeWindow> m_window;
    std::function<void()> m_settled;
    unsigned long long m_move = 0;
    bool m_isMoving = false;
    std::unique_ptr<Animation> m_animation;
};

} // namespace tarnwick
