#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

struct BarXcbCalls;

// What an X11 window manager publishes about the desktop's windows (EWMH and ICCCM), and the
// requests other clients send it: reading the active window, a window's process, the client and
// stacking lists, frames and screens; iconifying and activating clients; asking a compositor to
// blur behind a window. Over any libxcb connection: the running application's (`current`) or a
// test's own. Its calls are BarX11Display's table (BarXcbCalls), looked up in the libxcb
// libraries already loaded, so nothing else links them. Main thread only.
class BarX11Windows
{
public:
    // The running application's, on Qt's X11 connection; none offscreen or without X11.
    static BarX11Windows *current();
    // None when libxcb is not loaded in this process.
    static std::unique_ptr<BarX11Windows> forConnection(xcb_connection_t *connection);
    ~BarX11Windows();
    BarX11Windows(const BarX11Windows &) = delete;
    BarX11Windows &operator=(const BarX11Windows &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // XCB_ATOM_NONE when the name has no atom yet and `create` is false.
    xcb_atom_t atom(std::string_view name, bool create = true) const;

    // A property of 32-bit items (CARDINAL, WINDOW, ATOM); empty when it is missing or of another type.
    std::vector<std::uint32_t> items(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    // A text property (UTF8_STRING or STRING); nothing when it is missing.
    std::optional<std::string> text(xcb_window_t window, std::string_view name) const;
    // Whether the window has the property at all, of any type.
    bool hasProperty(xcb_window_t window, std::string_view name) const;

    // EWMH: `_NET_SUPPORTED` lists the atom.
    bool supports(std::string_view name) const;
    std::optional<xcb_window_t> activeWindow() const;
    // The window that holds the keyboard; none when it is on no window or follows the pointer.
    std::optional<xcb_window_t> inputFocus() const;
    // One of this program's own top-level windows.
    static bool isOwnWindow(xcb_window_t window);
    std::optional<std::uint32_t> processID(xcb_window_t window) const;
    // The application a window belongs to: GTK's application id, else KDE's desktop file, else
    // the class of `WM_CLASS`.
    std::optional<std::string> applicationID(xcb_window_t window) const;
    // `_NET_CLIENT_LIST`, in mapping order.
    std::vector<xcb_window_t> clients() const;
    // `_NET_CLIENT_LIST_STACKING`, bottom to top.
    std::vector<xcb_window_t> stacking() const;
    // Whether `_NET_WM_WINDOW_TYPE` makes the window part of the desktop (a dock or the desktop).
    bool isDesktopPart(xcb_window_t window) const;
    // The window's outer frame in root coordinates: its geometry widened by `_NET_FRAME_EXTENTS`.
    std::optional<QRect> frame(xcb_window_t window) const;
    // The screens in root coordinates (RandR monitors), the primary one first; the root window's
    // whole area when RandR gives none.
    std::vector<QRect> screens() const;
    // Whether the window is a normal one (`_NET_WM_WINDOW_TYPE` normal or none), not a dialog,
    // menu or tool.
    bool isNormal(xcb_window_t window) const;
    // ICCCM `WM_STATE`: 1 normal, 3 iconic; nothing when the window manager set none.
    std::optional<std::uint32_t> wmState(xcb_window_t window) const;
    // Iconified (minimised), as its `WM_STATE` says.
    bool isIconic(xcb_window_t window) const;

    // ICCCM: asks the window manager to iconify a client (`WM_CHANGE_STATE`, IconicState).
    void iconify(xcb_window_t window) const;
    // EWMH: asks the window manager to activate, and so restore, a client, as a pager would.
    void activate(xcb_window_t window) const;
    // EWMH: the desktop (workspace) the user is on; nothing without a window manager that names it.
    std::optional<std::uint32_t> currentDesktop() const;
    // EWMH: asks the window manager to move a client it manages to the desktop the user is on, so
    // that activating it brings it to the user rather than the user to it.
    void moveToCurrentDesktop(xcb_window_t window) const;
    // The name the window manager gives itself (`_NET_WM_NAME` of its `_NET_SUPPORTING_WM_CHECK`
    // window); nothing without an EWMH window manager.
    std::optional<std::string> windowManagerName() const;

    // A compositing manager holds `_NET_WM_CM_S<screen>`.
    bool hasCompositor() const;
    // Whether the compositor blurs behind a window that asks: KWin's blur effect announces
    // `_KDE_NET_WM_BLUR_BEHIND_REGION` in `_NET_SUPPORTED` or as a property of the root window.
    bool offersBlurBehind() const;
    // Asks for blur behind `rectangles` (window coordinates), or withdraws it with none.
    void setBlurBehind(xcb_window_t window, const std::vector<QRect> &rectangles) const;

    // Starts telling `rootChanged` when the root's supported list or announcements change and
    // when a compositor starts or stops. Events reach `handle`, from Qt's event filter in the
    // app and from a test's own loop.
    void watchRoot();
    // True when the event was one of the root's changes (`rootChanged` or the activation's
    // observers were told).
    bool handle(const xcb_generic_event_t *event);
    Signal<> rootChanged;
    // Tells whether the window manager's active window (`_NET_ACTIVE_WINDOW`) is one of the
    // program's (`isOwn`) each time it names one. While it names none, the program is told it is
    // inactive only if the keyboard is on another window (the window manager's own, after a click
    // on the bare root) and one of the program's was named since the observation began; nothing
    // while the keyboard is on no window, as between taking it from one window and giving it to
    // the next, nor while a window manager keeps it on its own on that way (before the next
    // window is named).
    [[nodiscard]] Subscription observeActivation(
        std::function<bool(xcb_window_t)> isOwn, std::function<void(bool active)> observer);
    // Tells `named` the window manager's active window (`_NET_ACTIVE_WINDOW`) each time it sets
    // it, none while it names none.
    [[nodiscard]] Subscription observeActiveWindow(std::function<void(std::optional<xcb_window_t>)> named);

    // Tells `pressed` of each pointer button pressed anywhere on the X screen, whichever window
    // takes it (XInput 2's raw presses, selected on the root): the presses on other programs'
    // windows that no window manager reports, as where a compositor keeps the keyboard on a layer
    // surface after the click. Nothing without XInput 2.
    [[nodiscard]] Subscription observePresses(std::function<void()> pressed);
    // Tells `changed` each time the user goes to another desktop (`_NET_CURRENT_DESKTOP`).
    [[nodiscard]] Subscription observeDesktopSwitches(std::function<void()> changed);
    // Tells `applied` the window's size in its pixels each time the server reports it configured
    // (ConfigureNotify): the size the window has now, whoever changed it, in the order it changed.
    [[nodiscard]] Subscription observeSizes(xcb_window_t window, std::function<void(QSize)> applied);

    void flush() const;

private:
    BarX11Windows(xcb_connection_t *connection, const BarXcbCalls &calls);

    // Sends a client message about `window` to the window manager, as ICCCM and EWMH ask.
    void askWindowManager(
        xcb_window_t window, std::string_view request, std::initializer_list<std::uint32_t> data) const;

    std::optional<xcb_window_t> window(std::string_view property) const;
    std::vector<xcb_window_t> windows(std::string_view property) const;
    xcb_atom_t compositorSelection() const;
    void selectRawPresses();

    xcb_connection_t *m_connection;
    const BarXcbCalls &m_calls;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_screenNumber = 0;
    std::optional<std::uint8_t> m_selectionEvent;
    mutable std::unordered_map<std::string, xcb_atom_t> m_atoms;
    bool m_watching = false;
    Signal<> m_activeWindowChanged;
    Signal<> m_desktopSwitched;
    Signal<> m_pressed;
    Signal<xcb_window_t, QSize> m_configured;
    // XInput's major opcode once its raw presses are selected.
    std::optional<std::uint8_t> m_inputExtension;
    std::optional<std::uint32_t> m_knownDesktop;
};

} // namespace tarnwick
