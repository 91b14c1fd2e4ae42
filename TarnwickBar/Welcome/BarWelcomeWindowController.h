// The welcome's one window: made, faded in and out, placed and fitted to its content.
#pragma once

#include <TarnwickBar/Welcome/BarKeyboardPlace.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>

namespace tarnwick {

class HouseWelcomeResizer;

// Owns the one welcome window: makes it on first show, fades it in, places and resizes it as the
// content asks, and fades it out when the welcome closes. Main thread only.
class BarWelcomeWindowController
{
public:
    static constexpr double fadeInSeconds = 0.28;
    static constexpr double fadeOutSeconds = 0.2;

    static BarWelcomeWindowController &shared();

    // Makes the window if needed and brings it to the front, active.
    void show();
    // Fades the window out and hands activation back.
    void close();
    // The welcome's step pages report their measured size here while their step is current.
    void contentSizeChanged(QSize size);

    // The window from the show that made it until the close that fades it out.
    HouseWelcomeWindow *window() const { return m_window; }
    QSize contentSize() const { return m_contentSize; }
    // The window's frame for a content size: centred afresh (`initial`), or resized around its
    // top edge and horizontal centre.
    QRectF frame(QSize content, bool initial) const;
    // Where the welcome may stand on a screen of `screenGeometry` (Qt's coordinates): the room the
    // program's windows have there, and never the strip's edge, whether the strip stands there yet
    // or not (it shows once the welcome has put items in it).
    static QRect room(const QRect &screenGeometry, const QRect &windowRoom);

private:
    BarWelcomeWindowController();

    void makeWindow();
    void fitContent(bool first);

    QPointer<HouseWelcomeWindow> m_window;
    std::shared_ptr<HouseWelcomeResizer> m_mover;
    QSize m_contentSize;
    std::optional<BarKeyboardPlace> m_keyboardBefore;
};

} // namespace tarnwick
