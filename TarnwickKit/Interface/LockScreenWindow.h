#pragma once

#include <TarnwickKit/Interface/LockScreenSpaces.h>

#include <QRect>
#include <QWidget>

#include <memory>

namespace tarnwick {

class TarnwickActivity;

// A small borderless panel meant to stay visible over the lock screen. Where the window server
// offers a space above the lock screen it moves there while the screen is locked; here no such
// space exists, so it shows only while the screen is not locked, when asked to. Main thread only.
class LockScreenWindow
{
public:
    // Owns the content. The lock state comes from the activity monitor (logind's LockedHint).
    LockScreenWindow(QWidget *content, QRect frame, TarnwickActivity &activity,
                     LockScreenSpaces &spaces = LockScreenSpaces::system());
    LockScreenWindow(QWidget *content, QRect frame);
    ~LockScreenWindow();

    LockScreenWindow(const LockScreenWindow &) = delete;
    LockScreenWindow &operator=(const LockScreenWindow &) = delete;

    static bool isSupported();

    // Whether the panel is on the lock-screen space afterwards.
    bool show(QRect frame, bool showsOutsideLock);
    void hide();

    bool isInteractive() const;
    void setInteractive(bool interactive);

    bool isOnLockScreen() const { return m_isOnLockScreen; }
    QWidget &panel() { return *m_panel; }

private:
    int32_t windowNumber() const;

    std::unique_ptr<QWidget> m_panel;
    TarnwickActivity &m_activity;
    LockScreenSpaces &m_spaces;
    bool m_isOnLockScreen = false;
};

} // namespace tarnwick
