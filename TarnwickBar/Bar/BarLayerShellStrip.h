#pragma once

#include <TarnwickBar/Bar/BarStripSurface.h>

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_buffer;
struct wl_compositor;
struct wl_cursor_theme;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace tarnwick {

class BarStrip;

// The strip as a layer surface of a Wayland compositor that offers the layer shell: on the top
// layer, along the top edge of one output, keeping the strip's height from windows. It speaks to
// the compositor on a connection of its own, read by the main loop; the rest of the program (Qt
// included) stays on X11 through XWayland. The items' pixels go into two shared-memory buffers
// in turn, each brought up to date with what changed since it was last shown; pointer input
// goes to the strip as the mouse events its windows would have had.
class BarLayerShellStrip final : public BarStripSurface
{
public:
    // None when the compositor cannot be reached or offers no layer shell. `screen` is where the
    // strip goes, in the screens' coordinates (the output at its top left).
    static std::unique_ptr<BarLayerShellStrip> connect(BarStrip &strip, const QRect &screen);
    ~BarLayerShellStrip() override;
    BarLayerShellStrip(const BarLayerShellStrip &) = delete;
    BarLayerShellStrip &operator=(const BarLayerShellStrip &) = delete;

    double scale() const override { return m_scale; }
    void clear(const QColor &background) override;
    void showItem(const QRect &box, const QImage &pixels) override;

    // The buttons down on the strip (the compositor tells them only to the surface under the
    // pointer). The keys held come from the X server: the strip never takes the keyboard, since
    // taking it, even on demand, would take the focus from a panel as it opens.
    Qt::MouseButtons buttons() const { return m_buttons; }

    struct Output;
    struct Buffer;
    struct Listeners;

private:
    BarLayerShellStrip(BarStrip &strip, wl_display *display, const QRect &screen);
    bool bindGlobals();
    void makeLayerSurface();
    void dispatch();
    void flush();
    void scheduleCommit();
    void commit();
    Buffer *freeBuffer();
    void damage(const QRect &devicePixels);
    void resizeCanvas();
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void outputEntered(wl_output *output);
    void outputChanged(const Output &output);
    void followSeat(uint32_t capabilities);
    void pointerEntered(uint32_t serial, QPointF position);
    void pointerLeft();
    void pointerMoved(QPointF position);
    void pointerButton(uint32_t button, bool pressed);
    void pointerScrolled(uint32_t axis, double distance);
    void sendMouse(int type, Qt::MouseButton button);
    void showCursor(uint32_t serial);

    BarStrip &m_strip;
    QRect m_screen;
    wl_display *m_display;
    wl_registry *m_registry = nullptr;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    wl_seat *m_seat = nullptr;
    wl_pointer *m_pointer = nullptr;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layerSurface = nullptr;
    wl_surface *m_cursorSurface = nullptr;
    wl_cursor_theme *m_cursorTheme = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    std::unique_ptr<Listeners> m_listeners;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_commitTimer;
    QTimer m_toolTipTimer;

    bool m_configured = false;
    int m_width = 0;
    int m_scale = 1;
    QImage m_canvas;
    QRegion m_frameDamage;
    bool m_commitWaiting = false;
    bool m_pointerInside = false;
    QPointF m_pointerPosition;
    Qt::MouseButtons m_buttons;
};

} // namespace tarnwick
