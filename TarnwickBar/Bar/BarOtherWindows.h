#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace tarnwick {

class BarX11Windows;

// The other programs' windows, hidden and shown again through the window manager: each client
// in `_NET_CLIENT_LIST` that belongs to another process and is no part of the desktop (docks,
// the desktop itself) is iconified (ICCCM `WM_CHANGE_STATE`); showing them again activates
// them, as a pager does. Main thread only.
class BarOtherWindows
{
public:
    // This program's, where the window manager publishes its clients; none elsewhere (offscreen,
    // Wayland, a bare X server).
    static BarOtherWindows *shared();

    // `ownProcess`: the windows of this process stay.
    BarOtherWindows(const BarX11Windows &windows, std::uint32_t ownProcess);

    // Whether the window manager publishes its clients, so that other windows can be found.
    static bool isOffered(const BarX11Windows &windows);

    void hide();
    // Restores what `hide` iconified, bottom to top, where the window manager takes activations.
    void showAll();

    const std::vector<xcb_window_t> &hidden() const { return m_hidden; }

private:
    bool isOther(xcb_window_t window) const;

    const BarX11Windows &m_windows;
    std::uint32_t m_ownProcess;
    std::vector<xcb_window_t> m_hidden;
};

} // namespace tarnwick
