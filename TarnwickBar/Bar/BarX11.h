#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

struct BarXcbCalls;

// The X11 connection of the running application and the few requests the bar makes on it
// itself; none elsewhere (offscreen, Wayland). The calls are looked up in the libxcb that Qt's
// X11 platform already loaded, so nothing else links it.
class BarX11Display
{
public:
    static std::optional<BarX11Display> current();

    xcb_atom_t atom(std::string_view name) const;
    void replaceProperty(xcb_window_t window, std::string_view name, xcb_atom_t type,
        std::span<const uint32_t> values) const;
    void flush() const;
    // Where the window takes clicks, in its device pixels: elsewhere they reach what lies beneath.
    // False when the server's Shape extension cannot be reached.
    bool setInputRegion(xcb_window_t window, const QRegion &region) const;
    // The window's shape, in its device pixels: what it shows of itself, and takes clicks on unless
    // an input region says otherwise. False when the server's Shape extension cannot be reached.
    bool setBoundingRegion(xcb_window_t window, const QRegion &region) const;
    // The window's size as the server has it now, in its pixels; nothing when it is gone.
    std::optional<QSize> windowSize(xcb_window_t window) const;
    // Where the window is on the screen and its size as the server has them now, in the root
    // window's pixels; nothing when it is gone.
    std::optional<QRect> windowPlace(xcb_window_t window) const;

    // Gives the window the keyboard at once, whatever a window manager does with it; without one,
    // the keyboard follows the pointer. It reverts to following the pointer when the window goes.
    void setInputFocus(std::optional<xcb_window_t> window) const;

    xcb_connection_t *connection() const { return m_connection; }
    const BarXcbCalls &calls() const { return m_calls; }

private:
    bool setShape(std::uint8_t kind, xcb_window_t window, const QRegion &region) const;

    BarX11Display(xcb_connection_t *connection, const BarXcbCalls &calls)
        : m_connection(connection)
        , m_calls(calls)
    {
    }

    xcb_connection_t *m_connection;
    const BarXcbCalls &m_calls;
};

// Sends pixels straight into one window, without Qt's backing store and its repaint machinery:
// at rest the bar's only drawing is one small item a second, and going through the backing store
// cost more than drawing the item itself.
class BarWindowPixels
{
public:
    // None when the window's depth does not take 32-bit pixels in this machine's byte order.
    static std::unique_ptr<BarWindowPixels> forWindow(
        const BarX11Display &display, xcb_window_t window);
    ~BarWindowPixels();
    BarWindowPixels(const BarWindowPixels &) = delete;
    BarWindowPixels &operator=(const BarWindowPixels &) = delete;

    // `pixels` is in QImage::Format_RGB32, at the window's device pixels, drawn from its top left.
    void put(const QImage &pixels) const;

private:
    BarWindowPixels(BarX11Display display, xcb_window_t window, xcb_gcontext_t context,
        uint8_t depth, uint32_t largestRequest);

    BarX11Display m_display;
    xcb_window_t m_window;
    xcb_gcontext_t m_context;
    uint8_t m_depth;
    uint32_t m_largestRequest;
};

} // namespace tarnwick
