#pragma once

#include <TarnwickKit/Interface/HouseWelcome.h>
#include <TarnwickKit/Interface/SystemGlass.h>
#include <TarnwickKit/Interface/WindowCompositing.h>

#include <xcb/xcb.h>

#include <functional>

class QWidget;

namespace tarnwick {

class BarX11Windows;

// The compositor's blur on X11: offered where a compositing manager runs and announces KWin's
// blur-behind region; followed as the compositor or its announcement comes and goes.
class BarX11WindowBlur final : public WindowBlurService
{
public:
    using NativeWindow = std::function<xcb_window_t(QWidget &)>;

    // `nativeWindow`: the X11 window of a top-level widget (its own id in the app).
    BarX11WindowBlur(BarX11Windows &windows, NativeWindow nativeWindow);

    bool isOffered() const override { return m_offered; }
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> changed) override;
    void setBlurBehind(QWidget &window, const std::vector<QRect> &rectangles) override;

private:
    void rootChanged();

    BarX11Windows &m_windows;
    NativeWindow m_nativeWindow;
    bool m_offered = false;
    Signal<> m_changed;
    Subscription m_root;
};

// Whether windows are composited on X11: while a compositing manager holds the screen's
// compositing selection, followed as one starts or stops.
class BarX11Compositing final : public WindowCompositing
{
public:
    explicit BarX11Compositing(BarX11Windows &windows);

    bool isComposited() const override { return m_composited; }
    [[nodiscard]] Subscription subscribeToChanges(std::function<void()> changed) override;

protected:
    bool shapeInDevicePixels(QWidget &window, const QRegion &devicePixels) override;

private:
    void rootChanged();

    BarX11Windows &m_windows;
    bool m_composited = false;
    Signal<> m_changed;
    Subscription m_root;
};

// The settings guide's view of the desktop on X11, from what the window manager publishes: the
// front application is the active window's, a window's process its `_NET_WM_PID`, the window
// list the stacking list front to back with frames, and the screens RandR's monitors.
SystemSettingsGuide::Services x11GuideServices(const BarX11Windows &windows);

// Brings a shown top-level window to the user and gives it the keyboard: first to the desktop the
// user is on, where the window manager keeps desktops, since one that is asked to activate a
// window on another desktop only marks it urgent there (i3) or takes the user away to it.
void bringToUser(QWidget &window);

// Once, at start: where the program runs on X11 the kit's glass, windows and settings guide get
// the window manager's services; elsewhere they keep none (no blur, windows composited, the guide
// idle).
void installDesktopWindowServices();

} // namespace tarnwick
