#pragma once

#include <TarnwickBar/Bar/BarStripSurface.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QScreen;
class QSocketNotifier;
class QWindow;
struct wl_buffer;
struct wl_compositor;
struct wl_data_device_manager;
struct wl_cursor_theme;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace tarnwick {

class BarStrip;
class BarWaylandDataDevice;

// The strip as a layer surface of a Wayland compositor that offers the layer shell: on the top
// layer, along the top edge of one output, keeping the strip's height from windows. It speaks to
// the compositor on a connection of its own, read by the main loop; the rest of the program (Qt
// included) stays on X11 through XWayland. The items' pixels go into two shared-memory buffers
// in turn, each brought up to date with what changed since it was last shown; pointer input
// goes to the strip as the mouse events its windows would have had, and files that Wayland
// programs drag onto its items go to them as drops on its X11 windows would.
//
// The keyboard: a compositor tells the keys held (Ctrl for a drag, Alt for a click) only to the
// surface that has the keyboard, so the strip takes it on demand, which the compositor grants
// with a click on it, and gives it back once the click is over unless a panel opened. A panel
// is an XWayland window, which such a compositor lets take the keyboard from another program's
// window in no reliable way; so while a panel shows, the strip holds the keyboard (taking it
// outright if it had not) and hands the keys to the panel as Qt key events. The keyboard going
// to another surface is then another program becoming active.
class BarLayerShellStrip final : public BarStripSurface
{
public:
    // None when the compositor cannot be reached or offers no layer shell. The strip goes on the
    // output at the place and size of the primary screen, and follows that screen as outputs
    // come, go, move and change scale; where no output is at its place, on the output the
    // compositor picks, where it stays. The strip shows once it is first told to.
    static std::unique_ptr<BarLayerShellStrip> connect(BarStrip &strip);
    ~BarLayerShellStrip() override;
    BarLayerShellStrip(const BarLayerShellStrip &) = delete;
    BarLayerShellStrip &operator=(const BarLayerShellStrip &) = delete;

    double scale() const override { return m_scale; }
    void setShown(bool shown) override;
    void clear(const QColor &background) override;
    void showItem(const QRect &box, const QImage &pixels) override;
    // Asked for the bar (the command line, the shortcut): the surface takes the keyboard outright,
    // then on demand while it has it, and hands the strip its keys.
    void holdKeyboard(bool held) override;

    // The buttons down on the strip (the compositor tells them only to the surface under the
    // pointer).
    Qt::MouseButtons buttons() const { return m_buttons; }
    // The modifier keys held, as the seat tells them while the strip has the keyboard; from the
    // X server while it has not.
    Qt::KeyboardModifiers keyboardModifiers() const;
    // While `panel` shows, the strip holds the keyboard and hands it the keys.
    void lendKeyboardTo(QWindow &panel);
    // Whether the strip has the keyboard, as it changes.
    [[nodiscard]] Subscription observeKeyboardFocus(std::function<void(bool focused)> observer)
    {
        return m_keyboardFocusChanged.subscribe(std::move(observer));
    }

    // How the surface takes the keyboard.
    enum class Interactivity { none, onDemand, exclusive };
    // The layer shell's value for each, as the protocol numbers them.
    static uint32_t protocolValue(Interactivity interactivity);

    struct Output;
    struct Buffer;
    struct Listeners;

private:
    BarLayerShellStrip(BarStrip &strip, wl_display *display);
    bool bindGlobals();
    void makeLayerSurface();
    void dropLayerSurface();
    void dispatch();
    void flush();
    void scheduleCommit();
    void commit();
    Buffer *freeBuffer();
    void damage(const QRect &devicePixels);
    void resizeCanvas();
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void outputEntered(wl_output *output);
    void outputLeft(wl_output *output);
    void outputChanged(const Output &output);
    void followOutputs();
    void watchScreens();
    void endWithTheApplication();
    void watchScreen(QScreen *screen);
    wl_output *primaryOutput() const;
    void followPrimaryScreen();
    void outputRemoved(uint32_t global);
    void followXdgOutput(Output &output);
    void followSeat(uint32_t capabilities);
    void pointerEntered(uint32_t serial, QPointF position);
    void pointerLeft();
    void pointerMoved(QPointF position);
    void pointerButton(uint32_t button, bool pressed);
    void pointerScrolled(uint32_t axis, double distance);
    void sendMouse(int type, Qt::MouseButton button);
    void showCursor(uint32_t serial);

    void setInteractivity(Interactivity interactivity);
    Interactivity restingInteractivity() const;
    bool panelWantsKeyboard() const;
    // A panel shows, or the strip holds the keyboard for itself.
    bool keyboardWanted() const;
    void panelVisibilityChanged(bool visible);
    void giveKeyboardBackUnlessWanted();
    void keymapReceived(uint32_t format, int descriptor, uint32_t size);
    void keyboardEntered();
    void keyboardLeft();
    void keyChanged(uint32_t code, bool pressed);
    void modifiersChanged(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void repeatInfo(int32_t rate, int32_t delay);
    void sendKey(uint32_t code, bool pressed, bool autoRepeat);

    BarStrip &m_strip;
    // The place and size of the strip's output in the compositor's layout, which are XWayland's
    // screen coordinates: where panels open.
    QRect m_screen;
    // The output the surface was made for; none where the compositor picked one.
    wl_output *m_chosenOutput = nullptr;
    // Context of the connections to the application and its screens, which end with the strip.
    QObject m_screenWatch;
    wl_display *m_display;
    wl_registry *m_registry = nullptr;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    wl_seat *m_seat = nullptr;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    zxdg_output_manager_v1 *m_xdgOutputs = nullptr;
    wl_data_device_manager *m_dataDeviceManager = nullptr;
    std::unique_ptr<BarWaylandDataDevice> m_drops;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layerSurface = nullptr;
    wl_surface *m_cursorSurface = nullptr;
    wl_cursor_theme *m_cursorTheme = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
    // The outputs the surface is on, as the compositor tells: their largest scale is the strip's.
    std::vector<wl_output *> m_surfaceOutputs;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    std::unique_ptr<Listeners> m_listeners;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_commitTimer;
    QTimer m_toolTipTimer;
    QTimer m_repeatTimer;

    bool m_shown = false;
    // The application's event loop is over.
    bool m_ended = false;
    bool m_configured = false;
    int m_width = 0;
    int m_scale = 1;
    QImage m_canvas;
    QRegion m_frameDamage;
    bool m_commitWaiting = false;
    bool m_pointerInside = false;
    QPointF m_pointerPosition;
    Qt::MouseButtons m_buttons;

    xkb_context *m_xkbContext = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_keyState = nullptr;
    Interactivity m_interactivity = Interactivity::none;
    bool m_keyboardFocused = false;
    // The compositor hands the keyboard to a surface that takes it on demand without a click.
    bool m_grantsUnasked = false;
    QPointer<QWindow> m_keyboardTarget;
    bool m_stripWantsKeyboard = false;
    uint32_t m_repeatingKey = 0;
    int m_repeatInterval = 0;
    int m_repeatDelay = 0;
    Signal<bool> m_keyboardFocusChanged;
};

} // namespace tarnwick
