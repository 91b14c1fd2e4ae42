/*
 * Shows the bar's strip on a Wayland desktop as a layer-shell surface, over a connection of its
 * own, and turns the compositor's pointer and keyboard events into Qt events. After connect() has
 * bound the globals, makeLayerSurface() asks for a surface, and the compositor's configure event
 * gives the width from which the canvas is made. Drawing goes into that canvas; damage() notes the
 * changed areas, and a timer lets commit() copy them into a shared buffer and hand it over. Output
 * events and Qt's screen signals decide the scale and the output. The keyboard is requested, kept
 * or returned according to whether a panel or the strip wants it.
 */
#include <TarnwickBar/Bar/BarLayerShellStrip.h>

#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarWaylandDataDevice.h>
#include <TarnwickBar/Bar/BarWaylandKeys.h>

#include <wlr-layer-shell-unstable-v1-client-protocol.h>
#include <xdg-output-unstable-v1-client-protocol.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Surfaces inherit this version from the compositor object, and wl_surface_damage_buffer, which
// commit() uses, exists from version 4.
constexpr uint32_t compositorVersion = 4;
// The first version that names the output, for the log.
constexpr uint32_t outputVersion = 4;
// The version whose changes end with the output's own done event.
constexpr uint32_t xdgOutputVersion = 3;
// Version 5 brings the pointer's frame, axis_source, axis_stop and axis_discrete events, so the
// listener must fill those. The axis_value120 event comes with version 8, so its entry may stay
// null as long as this number is below that.
constexpr uint32_t seatVersion = 5;
constexpr uint32_t layerShellVersion = 4;
constexpr uint32_t shmVersion = 1;
// The first version whose drags say which actions they allow, so a move can be refused.
constexpr uint32_t dataDeviceManagerVersion = 3;
// The first version of the layer shell whose surfaces take the keyboard on demand.
constexpr uint32_t onDemandKeyboardVersion = 4;
// evdev key codes are X11 key codes less 8.
constexpr uint32_t evdevToXkb = 8;
// One buffer can be on screen while the next frame is written into the other.
constexpr int buffersInTurn = 2;
constexpr int defaultCursorSize = 24;
// As long as Qt waits before it shows a tool tip.
constexpr int toolTipDelayMilliseconds = 700;
// Degrees of wheel rotation per scroll step, as Qt counts them; a compositor's step is 10 units.
constexpr double angleDeltaPerUnit = 120.0 / 10.0;

// Which output the strip is on and at what scale: for someone looking into the strip, not for the
// journal of every login.
Q_LOGGING_CATEGORY(stripOutputs, "tarnwick.strip.outputs", QtInfoMsg)

Qt::MouseButton qtButton(uint32_t button)
{
    // Other buttons map to NoButton, which pointerButton() takes as a reason to drop the event.
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

// One output as the compositor describes it, together with the protocol objects that describe it.
// Listeners hold a raw pointer to it, so it lives behind a unique_ptr and must not move in memory.
struct BarLayerShellStrip::Output
{
    BarLayerShellStrip *owner = nullptr;
    wl_output *output = nullptr;
    // The global's number in the registry.
    uint32_t global = 0;
    zxdg_output_v1 *xdgOutput = nullptr;
    // Empty where the compositor offers an output version without names.
    QString name;
    // Kept at 1 or more by the scale event, because layout() divides by it.
    int scale = 1;
    // The output's place in the layout and its size in the layout's points: as xdg-output tells
    // them, else from the output's own geometry and mode.
    QPoint position;
    QSize pixels;
    std::optional<QPoint> logicalPosition;
    std::optional<QSize> logicalSize;

    // The logical values win where they have been told. Otherwise a mode of 3840 by 2160 pixels at
    // scale 2 gives 1920 by 1080 points. Until a size is known the rectangle is invalid, which
    // followOutputs() checks for.
    QRect layout() const
    {
        const QSize size = logicalSize ? *logicalSize : pixels / scale;
        return QRect(logicalPosition ? *logicalPosition : position, size);
    }

    ~Output()
    {
        // The xdg object describes the wl_output, so it goes first.
        if (xdgOutput)
            zxdg_output_v1_destroy(xdgOutput);
        if (output)
            wl_output_destroy(output);
    }
};

// One block of memory shared with the compositor. It holds a full copy of the canvas, brought up
// to date just before it is shown.
struct BarLayerShellStrip::Buffer
{
    BarLayerShellStrip *owner = nullptr;
    wl_buffer *buffer = nullptr;
    // MAP_FAILED rather than null marks "not mapped", as that is what mmap returns on failure; the
    // destructor then skips munmap.
    void *data = MAP_FAILED;
    size_t bytes = 0;
    // A view onto `data` without ownership, so it is of use only while the mapping stands.
    QImage pixels;
    // True from the commit that shows the buffer until the compositor releases it. Writing into it
    // in between could show a half-drawn frame.
    bool busy = false;
    // What changed in the strip since this buffer was last shown.
    QRegion stale;

    ~Buffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data != MAP_FAILED)
            munmap(data, bytes);
    }
};

// The protocol's callbacks, each handing its event to the strip or output it was set up for.
struct BarLayerShellStrip::Listeners
{
    // The `data` pointer is whatever was given when the listener was added: the strip for most
    // listeners, but an Output or a Buffer for those events, which cast it themselves.
    static BarLayerShellStrip &strip(void *data) { return *static_cast<BarLayerShellStrip *>(data); }

    // The single events just store their values. Acting waits for done, which closes a group of
    // changes, so that a new scale is not combined with an old size.
    static constexpr wl_output_listener outputEvents {
        // Where an output is in the layout is not told truly by every compositor (sway says 0,0 for
        // each): xdg-output's place, where offered, stands over this one.
        .geometry =
            [](void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char *,
                const char *, int32_t) { static_cast<Output *>(data)->position = QPoint(x, y); },
        .mode =
            [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
                // A compositor may list modes that are not in use; without this test the last one
                // listed would set the size.
                if (flags & WL_OUTPUT_MODE_CURRENT)
                    static_cast<Output *>(data)->pixels = QSize(width, height);
            },
        .done =
            [](void *data, wl_output *) {
                auto *output = static_cast<Output *>(data);
                output->owner->outputChanged(*output);
            },
        .scale = [](void *data, wl_output *, int32_t factor) { static_cast<Output *>(data)->scale = std::max(1, factor); },
        .name = [](void *data, wl_output *, const char *name) { static_cast<Output *>(data)->name = QString::fromUtf8(name); },
        .description = [](void *, wl_output *, const char *) {},
    };

    static constexpr zxdg_output_v1_listener xdgOutputEvents {
        .logical_position =
            [](void *data, zxdg_output_v1 *, int32_t x, int32_t y) {
                static_cast<Output *>(data)->logicalPosition = QPoint(x, y);
            },
        .logical_size =
            [](void *data, zxdg_output_v1 *, int32_t width, int32_t height) {
                static_cast<Output *>(data)->logicalSize = QSize(width, height);
            },
        // Before version 3 the changes end here rather than with the output's done event.
        .done =
            [](void *data, zxdg_output_v1 *) {
                auto *output = static_cast<Output *>(data);
                output->owner->outputChanged(*output);
            },
        .name = [](void *, zxdg_output_v1 *, const char *) {},
        .description = [](void *, zxdg_output_v1 *, const char *) {},
    };

    static constexpr wl_surface_listener surface {
        .enter = [](void *data, wl_surface *, wl_output *output) { strip(data).outputEntered(output); },
        .leave = [](void *data, wl_surface *, wl_output *output) { strip(data).outputLeft(output); },
    };

    static constexpr zwlr_layer_surface_v1_listener layerSurface {
        .configure =
            [](void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width, uint32_t height) {
                strip(data).configure(serial, width, height);
            },
        // The output went away: a new surface goes on the primary screen's output, or on one the
        // compositor picks where that is not known yet.
        .closed =
            [](void *data, zwlr_layer_surface_v1 *) {
                auto &self = strip(data);
                // A closed surface cannot be used again, so its objects are dropped even when no
                // new one follows.
                self.dropLayerSurface();
                if (self.m_shown)
                    self.makeLayerSurface();
            },
    };

    // The release frees the buffer for writing and then retries a commit that had found both
    // buffers busy.
    static constexpr wl_buffer_listener buffer {
        .release =
            [](void *data, wl_buffer *) {
                auto *released = static_cast<Buffer *>(data);
                released->busy = false;
                released->owner->scheduleCommit();
            },
    };

    static constexpr wl_seat_listener seat {
        .capabilities = [](void *data, wl_seat *, uint32_t capabilities) { strip(data).followSeat(capabilities); },
        .name = [](void *, wl_seat *, const char *) {},
    };

    // Enter and leave name their surface and are ignored for one other than the current strip
    // surface. Motion, button and axis events carry no surface; the strip's m_pointerInside flag,
    // set on enter, decides whether they count.
    static constexpr wl_pointer_listener pointer {
        .enter =
            [](void *data, wl_pointer *, uint32_t serial, wl_surface *surface, wl_fixed_t x, wl_fixed_t y) {
                auto &self = strip(data);
                if (surface == self.m_surface)
                    self.pointerEntered(serial, QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
            },
        .leave =
            [](void *data, wl_pointer *, uint32_t, wl_surface *surface) {
                auto &self = strip(data);
                if (surface == self.m_surface)
                    self.pointerLeft();
            },
        .motion =
            [](void *data, wl_pointer *, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                strip(data).pointerMoved(QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
            },
        .button =
            [](void *data, wl_pointer *, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                strip(data).pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
            },
        .axis =
            [](void *data, wl_pointer *, uint32_t, uint32_t axis, wl_fixed_t value) {
                strip(data).pointerScrolled(axis, wl_fixed_to_double(value));
            },
        .frame = [](void *, wl_pointer *) {},
        .axis_source = [](void *, wl_pointer *, uint32_t) {},
        .axis_stop = [](void *, wl_pointer *, uint32_t, uint32_t) {},
        .axis_discrete = [](void *, wl_pointer *, uint32_t, int32_t) {},
        .axis_value120 = nullptr,
    };


    // The descriptor that comes with the keymap belongs to the receiver, and keymapReceived()
    // closes it on each of its paths.
    static constexpr wl_keyboard_listener keyboard {
        .keymap =
            [](void *data, wl_keyboard *, uint32_t format, int32_t descriptor, uint32_t size) {
                strip(data).keymapReceived(format, descriptor, size);
            },
        .enter =
            [](void *data, wl_keyboard *, uint32_t, wl_surface *surface, wl_array *) {
                auto &self = strip(data);
                if (surface == self.m_surface)
                    self.keyboardEntered();
            },
        .leave =
            [](void *data, wl_keyboard *, uint32_t, wl_surface *surface) {
                auto &self = strip(data);
                if (surface == self.m_surface)
                    self.keyboardLeft();
            },
        .key =
            [](void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t key, uint32_t state) {
                strip(data).keyChanged(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
            },
        .modifiers =
            [](void *data, wl_keyboard *, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                uint32_t group) { strip(data).modifiersChanged(depressed, latched, locked, group); },
        .repeat_info =
            [](void *data, wl_keyboard *, int32_t rate, int32_t delay) { strip(data).repeatInfo(rate, delay); },
    };

    static constexpr wl_registry_listener registry {
        .global =
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
                auto &self = strip(data);
                // Binding above the offered version is a protocol error, so the lower number is
                // taken: an output offered at version 3 is bound at 3 although 4 is wanted, and
                // then sends no name.
                const auto bind = [&](const wl_interface *kind, uint32_t wanted) {
                    return wl_registry_bind(registry, name, kind, std::min(version, wanted));
                };
                if (std::strcmp(interface, wl_compositor_interface.name) == 0)
                    self.m_compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, compositorVersion));
                else if (std::strcmp(interface, wl_shm_interface.name) == 0)
                    self.m_shm = static_cast<wl_shm *>(bind(&wl_shm_interface, shmVersion));
                else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
                    self.m_layerShell = static_cast<zwlr_layer_shell_v1 *>(
                        bind(&zwlr_layer_shell_v1_interface, layerShellVersion));
                else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
                    self.m_xdgOutputs = static_cast<zxdg_output_manager_v1 *>(
                        bind(&zxdg_output_manager_v1_interface, xdgOutputVersion));
                    // Globals arrive in no fixed order. Outputs announced before this manager get
                    // their xdg object here; later ones get it as they are added below.
                    for (const auto &output : self.m_outputs)
                        self.followXdgOutput(*output);
                } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
                    self.m_dataDeviceManager = static_cast<wl_data_device_manager *>(
                        bind(&wl_data_device_manager_interface, dataDeviceManagerVersion));
                else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.m_seat) {
                    // The first seat announced is the one followed; further seats are passed over.
                    self.m_seat = static_cast<wl_seat *>(bind(&wl_seat_interface, seatVersion));
                    wl_seat_add_listener(self.m_seat, &seat, &self);
                } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
                    auto output = std::make_unique<Output>();
                    output->owner = &self;
                    output->global = name;
                    output->output = static_cast<wl_output *>(bind(&wl_output_interface, outputVersion));
                    // The listener keeps the Output's address. Moving the unique_ptr into the
                    // vector afterwards leaves that address as it is.
                    wl_output_add_listener(output->output, &outputEvents, output.get());
                    self.followXdgOutput(*output);
                    self.m_outputs.push_back(std::move(output));
                }
            },
        .global_remove = [](void *data, wl_registry *, uint32_t name) { strip(data).outputRemoved(name); },
    };
};

// Returns null when there is no compositor to connect to or when a needed global is not offered.
// The caller's strip is kept by reference and must outlive the result. From its construction the
// object owns the display, so an early return closes the connection through the destructor.
std::unique_ptr<BarLayerShellStrip> BarLayerShellStrip::connect(BarStrip &strip)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    std::unique_ptr<BarLayerShellStrip> layerStrip(new BarLayerShellStrip(strip, display));
    if (!layerStrip->bindGlobals())
        return nullptr;
    layerStrip->watchScreens();
    layerStrip->endWithTheApplication();
    return layerStrip;
}

uint32_t BarLayerShellStrip::protocolValue(Interactivity interactivity)
{
    switch (interactivity) {
    case Interactivity::none:
        return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    case Interactivity::onDemand:
        return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
    case Interactivity::exclusive:
        return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    }
    // Reached just for a value outside the enumeration, which then asks for no keyboard.
    return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
}

BarLayerShellStrip::BarLayerShellStrip(BarStrip &strip, wl_display *display)
    : m_strip(strip)
    , m_screen(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect())
    , m_display(display)
    , m_listeners(std::make_unique<Listeners>())
{
    // What changed in one turn of the main loop goes to the compositor in one commit.
    m_commitTimer.setSingleShot(true);
    // An interval of 0 runs the commit when the event loop next gets to its timers, after the code
    // that is drawing now has returned.
    m_commitTimer.setInterval(0);
    QObject::connect(&m_commitTimer, &QTimer::timeout, [this] { commit(); });
    m_toolTipTimer.setSingleShot(true);
    m_toolTipTimer.setInterval(toolTipDelayMilliseconds);
    // The position is read when the timer fires, so the help event names the place where the
    // pointer came to rest, both within the strip and on the screen.
    QObject::connect(&m_toolTipTimer, &QTimer::timeout, [this] {
        const QPoint local = m_pointerPosition.toPoint();
        QHelpEvent help(QEvent::ToolTip, local, m_strip.geometry().topLeft() + local);
        QCoreApplication::sendEvent(&m_strip, &help);
    });
    m_repeatTimer.setSingleShot(false);
    QObject::connect(&m_repeatTimer, &QTimer::timeout, [this] {
        // The timer is started with the longer first delay and changes to the repeat interval at
        // its first firing. With a delay of 600 ms and an interval of 40 ms, repeats come at 600,
        // 640 and 680 ms.
        m_repeatTimer.setInterval(m_repeatInterval);
        sendKey(m_repeatingKey, true, true);
    });
}

// The order follows dependence: the notifier goes first so that no more events are read, then
// objects before the globals they were made from, and the display last because the other protocol
// objects live on it. The xkb calls accept null, unlike the guarded Wayland ones.
BarLayerShellStrip::~BarLayerShellStrip()
{
    delete m_notifier;
    m_drops.reset();
    m_buffers.clear();
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_surface)
        wl_surface_destroy(m_surface);
    if (m_cursorTheme)
        wl_cursor_theme_destroy(m_cursorTheme);
    if (m_cursorSurface)
        wl_surface_destroy(m_cursorSurface);
    m_outputs.clear();
    if (m_xdgOutputs)
        zxdg_output_manager_v1_destroy(m_xdgOutputs);
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    xkb_state_unref(m_keyState);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_xkbContext);
    if (m_dataDeviceManager)
        wl_data_device_manager_destroy(m_dataDeviceManager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

bool BarLayerShellStrip::bindGlobals()
{
    // Asking for the registry only queues a request. The first round trip brings the announcements
    // and sends the bind requests, and the second brings the first events of the objects bound by
    // them.
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &Listeners::registry, this);
    // The globals, then the outputs' places and scales.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0)
        return false;
    // Without these three no surface can be made, given memory or placed at the edge. A seat,
    // xdg-output and drag support are optional, and the code that uses them tests for null.
    if (!m_compositor || !m_shm || !m_layerShell)
        return false;
    if (m_dataDeviceManager && m_seat)
        m_drops = std::make_unique<BarWaylandDataDevice>(m_strip, m_display, m_dataDeviceManager, m_seat);
    // From here on the display's socket wakes Qt's event loop, which calls dispatch(); no thread
    // is involved.
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { dispatch(); });
    return true;
}

// The strip outlives the application object, whose tear-down still changes it (its items go):
// once the event loop is over, the strip leaves the edge and starts no timer, as none would run.
void BarLayerShellStrip::endWithTheApplication()
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_screenWatch, [this] {
        // Hiding must come before m_ended is set, as setShown() does nothing once that flag
        // stands.
        setShown(false);
        m_ended = true;
    });
}

// Repeated calls with the same value change nothing, so the surface is not rebuilt needlessly.
void BarLayerShellStrip::setShown(bool shown)
{
    if (shown == m_shown || m_ended)
        return;
    m_shown = shown;
    if (shown)
        makeLayerSurface();
    else
        dropLayerSurface();
    flush();
}

// Without a surface the strip keeps no zone and takes no input: the compositor gives the room
// and the keyboard back to the windows.
void BarLayerShellStrip::dropLayerSurface()
{
    // The drop handler is told first, so that it does not keep a pointer to a surface about to be
    // destroyed.
    if (m_drops)
        m_drops->setSurface(nullptr);
    // The layer role has to be destroyed before the surface that carries it.
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_surfaceOutputs.clear();
    // A later surface has to wait for its own configure event before a buffer may be attached to
    // it.
    m_configured = false;
    m_commitTimer.stop();
    m_buffers.clear();
    // Pointer and keyboard state end here instead of waiting for leave events from the compositor.
    // This hides a tool tip, stops key repeat and tells listeners that the focus is gone.
    if (m_pointerInside)
        pointerLeft();
    keyboardLeft();
}

// Also serves to move the strip, since a layer surface keeps the output it was created with. The
// previous surface, if there is one, is dropped first.
void BarLayerShellStrip::makeLayerSurface()
{
    dropLayerSurface();
    m_chosenOutput = primaryOutput();
    // Taking scale and place from the chosen output now lets the first frame fit it. When no
    // output matches the primary screen, the former values stand until the surface enters one.
    for (const auto &output : m_outputs) {
        if (output->output == m_chosenOutput) {
            m_scale = output->scale;
            m_screen = output->layout();
        }
    }
    wl_output *chosen = m_chosenOutput;

    m_surface = wl_compositor_create_surface(m_compositor);
    wl_surface_add_listener(m_surface, &Listeners::surface, this);
    if (m_drops)
        m_drops->setSurface(m_surface);
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(m_layerShell, m_surface, chosen,
        ZWLR_LAYER_SHELL_V1_LAYER_TOP, "app.hollowmarsh.bar");
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &Listeners::layerSurface, this);
    zwlr_layer_surface_v1_set_anchor(m_layerSurface,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Width 0 together with the left and right anchors asks the compositor to stretch the surface
    // across the output and to name the width in configure.
    zwlr_layer_surface_v1_set_size(m_layerSurface, 0, BarStrip::itemHeight);
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, BarStrip::itemHeight);
    // A panel or the strip may want the keyboard already, as when the surface is rebuilt on
    // another output, and the request then goes out with the first commit.
    m_interactivity = keyboardWanted() ? Interactivity::exclusive : restingInteractivity();
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface, protocolValue(m_interactivity));
    wl_surface_set_buffer_scale(m_surface, m_scale);
    // This commit carries no buffer on purpose: the layer shell answers it with the first
    // configure, and attaching pixels before that is a protocol error.
    wl_surface_commit(m_surface);
    flush();
}

// Runs when the socket has something to read. Handlers called from here may queue requests, so the
// queue is flushed afterwards.
void BarLayerShellStrip::dispatch()
{
    if (wl_display_dispatch(m_display) < 0) {
        // The compositor is gone, and the session with it: nothing more to read.
        m_notifier->setEnabled(false);
        return;
    }
    flush();
}

// Requests wait in libwayland's own buffer until this call or a blocking one sends them.
void BarLayerShellStrip::flush()
{
    wl_display_flush(m_display);
}

// The compositor names the size it grants. A width of 0 leaves the choice to the strip, which then
// takes its screen's width. The height is ignored, as the strip keeps its fixed item height.
void BarLayerShellStrip::configure(uint32_t serial, uint32_t width, uint32_t)
{
    // The acknowledgement has to precede the commit that answers this configure.
    zwlr_layer_surface_v1_ack_configure(m_layerSurface, serial);
    const int logicalWidth = width > 0 ? static_cast<int>(width) : m_screen.width();
    // The first configure counts as a resize even at an unchanged width, because a new surface has
    // no buffers and needs a full drawing.
    const bool resized = !m_configured || logicalWidth != m_width;
    m_configured = true;
    m_width = logicalWidth;
    if (!resized) {
        // The compositor wants a commit after every acknowledgement.
        m_commitWaiting = true;
        scheduleCommit();
        return;
    }
    resizeCanvas();
}

// The strip's geometry is in points and the canvas in device pixels: a width of 1920 at scale 2
// gives a canvas 3840 pixels wide. The new image starts with undefined contents and the old
// buffers may have the wrong size, so the buffers go and the strip is asked to draw itself again.
void BarLayerShellStrip::resizeCanvas()
{
    const QPoint origin = m_screen.isValid() ? m_screen.topLeft() : m_strip.geometry().topLeft();
    m_strip.setGeometry(origin.x(), origin.y(), m_width, BarStrip::itemHeight);
    m_canvas = QImage(m_width * m_scale, BarStrip::itemHeight * m_scale, QImage::Format_RGB32);
    m_buffers.clear();
    m_strip.redrawSurface();
}

void BarLayerShellStrip::outputEntered(wl_output *entered)
{
    // An output is held once however often it is reported, since outputLeft() takes it out
    // completely.
    if (std::find(m_surfaceOutputs.begin(), m_surfaceOutputs.end(), entered) == m_surfaceOutputs.end())
        m_surfaceOutputs.push_back(entered);
    followOutputs();
}

void BarLayerShellStrip::outputLeft(wl_output *left)
{
    std::erase(m_surfaceOutputs, left);
    followOutputs();
}

void BarLayerShellStrip::outputChanged(const Output &output)
{
    // A change to an output the strip is not on cannot alter its scale or place.
    if (std::find(m_surfaceOutputs.begin(), m_surfaceOutputs.end(), output.output) != m_surfaceOutputs.end())
        followOutputs();
    // The primary screen's output may have been told of after the screen itself changed.
    followPrimaryScreen();
}

void BarLayerShellStrip::outputRemoved(uint32_t global)
{
    // The number may belong to a global that is no output, in which case nothing matches. For a
    // match, the other references are cleared inside the test, before erase_if destroys the Output
    // they point to.
    std::erase_if(m_outputs, [this, global](const auto &output) {
        if (output->global != global)
            return false;
        std::erase(m_surfaceOutputs, output->output);
        // The compositor closes the surface that was on it.
        if (m_chosenOutput == output->output)
            m_chosenOutput = nullptr;
        return true;
    });
}

// Called both when an output appears and when the manager does; whichever comes second creates the
// object. The second condition keeps an output from getting two.
void BarLayerShellStrip::followXdgOutput(Output &output)
{
    if (!m_xdgOutputs || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &Listeners::xdgOutputEvents, &output);
}

// The strip takes the largest scale of the outputs it is on (sharp on each, scaled down on the
// others), and the place of the first of them, under which its panels open.
void BarLayerShellStrip::followOutputs()
{
    // Zero stands for "on no known output", since real scales start at 1. A strip across outputs
    // of scale 1 and 2 gets 2.
    int scale = 0;
    const Output *shownOn = nullptr;
    for (const auto &output : m_outputs) {
        if (std::find(m_surfaceOutputs.begin(), m_surfaceOutputs.end(), output->output) == m_surfaceOutputs.end())
            continue;
        scale = std::max(scale, output->scale);
        if (!shownOn)
            shownOn = output.get();
    }
    // Between leaving one output and entering another the strip keeps what it had.
    if (!m_surface || scale == 0)
        return;
    const QRect layout = shownOn->layout();
    // A changed place matters even at the same scale, because the strip's geometry, and with it
    // the global position in mouse events, comes from it.
    const bool moved = layout.isValid() && layout.topLeft() != m_screen.topLeft();
    if (layout.isValid())
        m_screen = layout;
    if (scale == m_scale && !moved)
        return;
    qCDebug(stripOutputs, "The strip is on output %s at %d,%d, scale %d",
        qUtf8Printable(shownOn->name.isEmpty() ? QStringLiteral("(unnamed)") : shownOn->name), m_screen.x(),
        m_screen.y(), scale);
    m_scale = scale;
    // The buffer scale is pending state that takes effect with the next commit. resizeCanvas()
    // discards the buffers of the old size, so that commit brings pixels made for the new scale.
    wl_surface_set_buffer_scale(m_surface, m_scale);
    if (m_configured)
        resizeCanvas();
}

// XWayland's screens are named apart from the compositor's outputs, but sit where they do in the
// compositor's layout: the primary screen is the output at its place and of its size.
wl_output *BarLayerShellStrip::primaryOutput() const
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return nullptr;
    // Place and size must both match exactly. An output at 1920,0 of 1920 by 1080 points is found
    // for a screen with that same geometry; a difference of one point finds nothing, and the
    // caller gets null.
    const auto output = std::find_if(m_outputs.begin(), m_outputs.end(),
        [place = primary->geometry()](const auto &candidate) { return candidate->layout() == place; });
    return output != m_outputs.end() ? (*output)->output : nullptr;
}

void BarLayerShellStrip::watchScreens()
{
    // m_screenWatch is the context of these connections, so they end with it and cannot call into
    // a strip that is gone.
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &m_screenWatch, [this] { followPrimaryScreen(); });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &m_screenWatch, [this] { followPrimaryScreen(); });
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &m_screenWatch, [this](QScreen *screen) {
        watchScreen(screen);
        followPrimaryScreen();
    });
    // Screens present now are hooked up here, later ones by the screenAdded handler above.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}

void BarLayerShellStrip::watchScreen(QScreen *screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, &m_screenWatch, [this] { followPrimaryScreen(); });
}

// The surface moves to the primary screen's output once that is known and it is elsewhere; until
// then it stays where it is, one strip on one output.
void BarLayerShellStrip::followPrimaryScreen()
{
    if (!m_surface || !m_shown)
        return;
    // Null here means that the primary screen cannot be matched with an output yet; a later output
    // or screen event asks again.
    wl_output *primary = primaryOutput();
    if (!primary || primary == m_chosenOutput)
        return;
    // The compositor may have picked the primary screen's output by itself when none was named.
    // Recording that choice avoids tearing down a surface that is already in the right place.
    const bool alreadyThere = !m_chosenOutput && m_surfaceOutputs.size() == 1 && m_surfaceOutputs.front() == primary;
    if (alreadyThere) {
        m_chosenOutput = primary;
        return;
    }
    makeLayerSurface();
    flush();
}

// Before the first configure there is no canvas, so drawing is dropped; resizeCanvas() asks for it
// again once there is one.
void BarLayerShellStrip::clear(const QColor &background)
{
    if (m_canvas.isNull())
        return;
    m_canvas.fill(background);
    damage(m_canvas.rect());
}

// `box` is in the strip's points while `pixels` is already in device pixels, so just the corner is
// scaled: a box at x 10 lands at pixel 20 at scale 2.
void BarLayerShellStrip::showItem(const QRect &box, const QImage &pixels)
{
    if (m_canvas.isNull())
        return;
    const QRect target(box.topLeft() * m_scale, pixels.size());
    const QRect inside = target.intersected(m_canvas.rect());
    // The rows are copied as raw bytes, four to a pixel, so an image in another format is refused
    // instead of being converted.
    if (inside.isEmpty() || pixels.format() != QImage::Format_RGB32)
        return;
    // The source offset skips what clipping cut away. With the target at y -2, the visible part
    // starts at canvas row 0 and reading starts at source row 2.
    for (int row = 0; row < inside.height(); ++row) {
        std::memcpy(m_canvas.scanLine(inside.y() + row) + inside.x() * 4,
            pixels.constScanLine(inside.y() - target.y() + row) + (inside.x() - target.x()) * 4,
            static_cast<size_t>(inside.width()) * 4);
    }
    damage(inside);
}

// Two records are kept because they answer different questions. m_frameDamage tells the compositor
// what differs from the last frame, while `stale` tells what a given buffer still lacks. An item
// drawn into buffer A for one frame stays stale in buffer B until B is used.
void BarLayerShellStrip::damage(const QRect &devicePixels)
{
    m_frameDamage += devicePixels;
    for (auto &buffer : m_buffers)
        buffer->stale += devicePixels;
    m_commitWaiting = true;
    scheduleCommit();
}

// Nothing may be attached before the surface is configured, and a timer already running will cover
// this request too.
void BarLayerShellStrip::scheduleCommit()
{
    // A buffer coming back alone asks for nothing: at rest the strip commits only what changed.
    if (m_configured && m_commitWaiting && !m_commitTimer.isActive())
        m_commitTimer.start();
}

// Gives an idle buffer, else makes a new one until the limit is reached. Null means either that
// both are in use or that memory could not be had; commit() then leaves its work waiting.
BarLayerShellStrip::Buffer *BarLayerShellStrip::freeBuffer()
{
    for (auto &buffer : m_buffers) {
        if (!buffer->busy)
            return buffer.get();
    }
    if (static_cast<int>(m_buffers.size()) >= buffersInTurn)
        return nullptr;
    // The buffer takes over the canvas's stride, so rows lie at the same offsets in both. At 3840
    // pixels and four bytes each, a row takes 15360 bytes.
    const int stride = m_canvas.bytesPerLine();
    auto buffer = std::make_unique<Buffer>();
    buffer->bytes = static_cast<size_t>(stride) * static_cast<size_t>(m_canvas.height());
    const int descriptor = memfd_create("tarnwick-bar-strip", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return nullptr;
    // A new memfd has length 0, and touching a mapping beyond the file's end would raise SIGBUS.
    if (ftruncate(descriptor, static_cast<off_t>(buffer->bytes)) != 0) {
        close(descriptor);
        return nullptr;
    }
    buffer->data = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (buffer->data == MAP_FAILED) {
        close(descriptor);
        return nullptr;
    }
    wl_shm_pool *pool = wl_shm_create_pool(m_shm, descriptor, static_cast<int32_t>(buffer->bytes));
    buffer->buffer = wl_shm_pool_create_buffer(
        pool, 0, m_canvas.width(), m_canvas.height(), stride, WL_SHM_FORMAT_XRGB8888);
    // The pool and the descriptor are needed just for creation: the wl_buffer keeps the
    // compositor's side of the memory, and the mapping keeps this one.
    wl_shm_pool_destroy(pool);
    close(descriptor);
    buffer->owner = this;
    wl_buffer_add_listener(buffer->buffer, &Listeners::buffer, buffer.get());
    buffer->pixels = QImage(static_cast<uchar *>(buffer->data), m_canvas.width(), m_canvas.height(),
        stride, QImage::Format_RGB32);
    // New memory holds nothing of the strip yet, so the first commit copies the whole canvas.
    buffer->stale = QRegion(m_canvas.rect());
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

void BarLayerShellStrip::commit()
{
    // Each condition leaves m_commitWaiting as it was, so work that cannot be shown yet is not
    // forgotten.
    if (!m_configured || !m_commitWaiting || m_canvas.isNull())
        return;
    Buffer *buffer = freeBuffer();
    // Both are still on screen: the release of one commits what is waiting.
    if (!buffer)
        return;
    // Copying only what this buffer missed spares a full copy for a small change. The rectangles
    // may include changes from earlier frames that went to the other buffer.
    for (const QRect &rect : buffer->stale) {
        const int bytes = rect.width() * 4;
        // QRect's bottom() is the last row inside the rectangle, hence the comparison with <=.
        for (int row = rect.top(); row <= rect.bottom(); ++row)
            std::memcpy(buffer->pixels.scanLine(row) + rect.x() * 4,
                m_canvas.constScanLine(row) + rect.x() * 4, static_cast<size_t>(bytes));
    }
    buffer->stale = QRegion();
    buffer->busy = true;
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    // Damage is given in buffer pixels, the same unit as the canvas, so it needs no division by
    // the scale.
    for (const QRect &rect : m_frameDamage)
        wl_surface_damage_buffer(m_surface, rect.x(), rect.y(), rect.width(), rect.height());
    m_frameDamage = QRegion();
    // Cleared only after a buffer was found; had it been cleared earlier, a release would have
    // nothing to retry.
    m_commitWaiting = false;
    wl_surface_commit(m_surface);
    flush();
}

// The event gives the seat's full present set of devices, not a change, so it is compared with the
// objects held. Repeating the same set does nothing.
void BarLayerShellStrip::followSeat(uint32_t capabilities)
{
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !m_keyboard) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &Listeners::keyboard, this);
    } else if (!hasKeyboard && m_keyboard) {
        wl_keyboard_release(m_keyboard);
        m_keyboard = nullptr;
        // With the keyboard object gone no leave event will follow, so the focus is ended by hand.
        keyboardLeft();
    }

    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !m_pointer) {
        m_pointer = wl_seat_get_pointer(m_seat);
        wl_pointer_add_listener(m_pointer, &Listeners::pointer, this);
    } else if (!hasPointer && m_pointer) {
        wl_pointer_release(m_pointer);
        m_pointer = nullptr;
    }
}

void BarLayerShellStrip::pointerEntered(uint32_t serial, QPointF position)
{
    m_pointerInside = true;
    m_pointerPosition = position;
    // The cursor image is undefined after an enter, so it must be set anew, and the compositor
    // accepts that only with the serial of the enter.
    showCursor(serial);
    sendMouse(QEvent::MouseMove, Qt::NoButton);
}

// Held buttons are forgotten, as their release may not be reported to this surface. Leftover
// buttons would keep giveKeyboardBackUnlessWanted() from acting.
void BarLayerShellStrip::pointerLeft()
{
    m_pointerInside = false;
    m_buttons = Qt::NoButton;
    m_toolTipTimer.stop();
    QToolTip::hideText();
}

void BarLayerShellStrip::pointerMoved(QPointF position)
{
    if (!m_pointerInside)
        return;
    m_pointerPosition = position;
    // Starting a running timer begins its wait again, so the tip comes after the pointer has
    // rested for 700 ms. While a button is held no new wait is started.
    if (m_buttons == Qt::NoButton)
        m_toolTipTimer.start();
    sendMouse(QEvent::MouseMove, Qt::NoButton);
}

void BarLayerShellStrip::pointerButton(uint32_t code, bool pressed)
{
    const Qt::MouseButton button = qtButton(code);
    if (!m_pointerInside || button == Qt::NoButton)
        return;
    m_toolTipTimer.stop();
    QToolTip::hideText();
    // Updated before the event is sent, to match Qt's convention: a press lists its own button
    // among those held and a release no longer does.
    m_buttons.setFlag(button, pressed);
    sendMouse(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, button);
    // The click may open a panel as its action runs, or in the turn of the loop after.
    if (!pressed && m_buttons == Qt::NoButton)
        QTimer::singleShot(0, [this] { giveKeyboardBackUnlessWanted(); });
}

void BarLayerShellStrip::pointerScrolled(uint32_t axis, double distance)
{
    if (!m_pointerInside)
        return;
    // Wayland counts downward scrolling as positive and Qt upward. One wheel step of 10 units
    // becomes -10 * 12 = -120, which Qt reads as one step down.
    const int angle = static_cast<int>(-distance * angleDeltaPerUnit);
    const QPoint delta = axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? QPoint(angle, 0) : QPoint(0, angle);
    QWheelEvent wheel(m_pointerPosition, m_strip.geometry().topLeft() + m_pointerPosition, QPoint(), delta,
        m_buttons, keyboardModifiers(), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&m_strip, &wheel);
}

void BarLayerShellStrip::sendMouse(int type, Qt::MouseButton button)
{
    // Moves without a button matter to nobody on the strip (its X11 windows track none either).
    if (type == QEvent::MouseMove && m_buttons == Qt::NoButton)
        return;
    const QPointF global = m_strip.geometry().topLeft() + m_pointerPosition;
    QMouseEvent event(static_cast<QEvent::Type>(type), m_pointerPosition, m_pointerPosition, global, button,
        m_buttons, keyboardModifiers());
    QCoreApplication::sendEvent(&m_strip, &event);
}



void BarLayerShellStrip::showCursor(uint32_t serial)
{
    // The theme and its surface are made at the first entry and then reused. A size of 24 at scale
    // 2 asks for images of 48 pixels; a missing, zero or unreadable XCURSOR_SIZE falls back to the
    // default.
    if (!m_cursorTheme) {
        const char *size = std::getenv("XCURSOR_SIZE");
        const int pixels = (size && std::atoi(size) > 0 ? std::atoi(size) : defaultCursorSize) * m_scale;
        m_cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), pixels, m_shm);
        m_cursorSurface = wl_compositor_create_surface(m_compositor);
    }
    wl_cursor *cursor = m_cursorTheme ? wl_cursor_theme_get_cursor(m_cursorTheme, "left_ptr") : nullptr;
    if (!cursor || cursor->image_count == 0) {
        // Setting a null surface hides the pointer over the strip when the theme has no such
        // image.
        wl_pointer_set_cursor(m_pointer, serial, nullptr, 0, 0);
        return;
    }
    wl_cursor_image *image = cursor->images[0];
    wl_surface_set_buffer_scale(m_cursorSurface, m_scale);
    wl_surface_attach(m_cursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
    wl_surface_damage_buffer(m_cursorSurface, 0, 0, static_cast<int32_t>(image->width),
        static_cast<int32_t>(image->height));
    wl_surface_commit(m_cursorSurface);
    // The hotspot is expected in surface points while the theme gives it in pixels: 8 pixels at
    // scale 2 become 4.
    wl_pointer_set_cursor(m_pointer, serial, m_cursorSurface,
        static_cast<int32_t>(image->hotspot_x) / m_scale, static_cast<int32_t>(image->hotspot_y) / m_scale);
}

// The compositor reports modifiers to the surface with keyboard focus. Without focus the strip's
// own key state may be out of date, so Qt is asked instead.
Qt::KeyboardModifiers BarLayerShellStrip::keyboardModifiers() const
{
    return m_keyboardFocused ? BarWaylandKeys::modifiers(m_keyState) : QGuiApplication::queryKeyboardModifiers();
}

// What the surface asks for when nobody wants the keyboard. On demand needs version 4 of the layer
// shell, and it is given up for good once keyboardEntered() finds that the compositor grants the
// focus without a click.
BarLayerShellStrip::Interactivity BarLayerShellStrip::restingInteractivity() const
{
    const bool onDemand = m_layerShell && zwlr_layer_shell_v1_get_version(m_layerShell) >= onDemandKeyboardVersion;
    return onDemand && !m_grantsUnasked ? Interactivity::onDemand : Interactivity::none;
}

void BarLayerShellStrip::setInteractivity(Interactivity interactivity)
{
    if (interactivity == m_interactivity || !m_layerSurface)
        return;
    m_interactivity = interactivity;
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface, protocolValue(interactivity));
    // The setting is pending until a commit. Before the first configure it travels with the commit
    // that shows the first buffer.
    if (m_configured) {
        wl_surface_commit(m_surface);
        flush();
    }
}

// The panel stays owned by its caller. The visibility handler acts only while this panel is still
// the target, so an earlier panel that hides does not take the keyboard from a newer one. The
// destroyed handler likewise acts only when no target is left.
void BarLayerShellStrip::lendKeyboardTo(QWindow &panel)
{
    m_keyboardTarget = &panel;
    QObject::connect(&panel, &QWindow::visibleChanged, &panel, [this, window = &panel](bool visible) {
        if (m_keyboardTarget == window)
            panelVisibilityChanged(visible);
    });
    QObject::connect(&panel, &QObject::destroyed, [this] {
        if (!m_keyboardTarget)
            panelVisibilityChanged(false);
    });
    // A panel already on screen sends no visibleChanged signal for it, so its wish is passed on
    // directly.
    if (panel.isVisible())
        panelVisibilityChanged(true);
}

bool BarLayerShellStrip::panelWantsKeyboard() const
{
    return m_keyboardTarget && m_keyboardTarget->isVisible();
}

bool BarLayerShellStrip::keyboardWanted() const
{
    return panelWantsKeyboard() || m_stripWantsKeyboard;
}

void BarLayerShellStrip::holdKeyboard(bool held)
{
    if (held == m_stripWantsKeyboard || m_ended)
        return;
    m_stripWantsKeyboard = held;
    if (held) {
        // With the focus already here, asking for exclusive would gain nothing and would lock out
        // other windows.
        if (!m_keyboardFocused)
            setInteractivity(Interactivity::exclusive);
        return;
    }
    m_repeatTimer.stop();
    // Deferred by one turn of the loop, so that a panel shown in the same turn can still claim the
    // keyboard.
    QTimer::singleShot(0, [this] { giveKeyboardBackUnlessWanted(); });
}

void BarLayerShellStrip::panelVisibilityChanged(bool visible)
{
    if (m_ended)
        return;
    if (visible) {
        // Taken outright; once the compositor hands it over, on demand keeps it until the user
        // gives another window the keyboard.
        if (!m_keyboardFocused)
            setInteractivity(Interactivity::exclusive);
        return;
    }
    m_repeatTimer.stop();
    // Another panel may show in its place in this same turn of the loop, and keep the keyboard.
    QTimer::singleShot(0, [this] { giveKeyboardBackUnlessWanted(); });
}

void BarLayerShellStrip::giveKeyboardBackUnlessWanted()
{
    // While a button is down the focus stays, as a click or drag is under way; pointerButton()
    // calls this again after the last release.
    if (keyboardWanted() || m_buttons != Qt::NoButton)
        return;
    const Interactivity resting = restingInteractivity();
    if (m_keyboardFocused || m_interactivity == Interactivity::exclusive) {
        // Without interactivity for one commit the compositor gives the keyboard back to the
        // window that had it; then the strip takes it on demand again.
        setInteractivity(Interactivity::none);
    }
    // This is a second commit, separate from the one above. When resting is also none,
    // setInteractivity() sees no change and sends nothing.
    setInteractivity(resting);
}

void BarLayerShellStrip::keymapReceived(uint32_t format, int descriptor, uint32_t size)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(descriptor);
        return;
    }
    void *text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    // The mapping outlives its descriptor, so closing here covers both the success and the failure
    // of mmap.
    close(descriptor);
    if (text == MAP_FAILED)
        return;
    if (!m_xkbContext)
        m_xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The size announced may include a terminating zero, which is not part of the text. strnlen
    // stops at it and does not read past the mapping if there is none.
    xkb_keymap *keymap = m_xkbContext ? xkb_keymap_new_from_buffer(m_xkbContext, static_cast<const char *>(text),
                                            strnlen(static_cast<const char *>(text), size),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                      : nullptr;
    munmap(text, size);
    // A keymap that does not compile leaves the former one in use. The old state and map are
    // released only once the new map exists.
    if (!keymap)
        return;
    xkb_state_unref(m_keyState);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_keyState = xkb_state_new(keymap);
}

void BarLayerShellStrip::keyboardEntered()
{
    m_keyboardFocused = true;
    // Exclusive served to fetch the keyboard; on demand then lets the user move to another window
    // by clicking it.
    if (m_interactivity == Interactivity::exclusive && restingInteractivity() == Interactivity::onDemand)
        setInteractivity(Interactivity::onDemand);
    if (m_interactivity == Interactivity::onDemand && !keyboardWanted()) {
        // A click hands the keyboard over with its press, which comes in the same batch of
        // events. Some compositors (sway before 1.8) hand it to any surface that takes it on
        // demand, and keep it there: the strip then rests without it, and the keys held come
        // from the X server.
        QTimer::singleShot(0, [this] {
            if (!m_keyboardFocused || m_buttons != Qt::NoButton || keyboardWanted())
                return;
            m_grantsUnasked = true;
            qInfo("The compositor hands the strip the keyboard unasked: the strip rests without it, and the keys "
                  "held over a click come from the X server");
            giveKeyboardBackUnlessWanted();
        });
    }
    m_keyboardFocusChanged.emit(true);
}

// Reached from the leave event, from a lost keyboard and from dropping the surface. The first test
// makes a second call harmless, so listeners hear of one loss once.
void BarLayerShellStrip::keyboardLeft()
{
    if (!m_keyboardFocused)
        return;
    m_keyboardFocused = false;
    m_repeatTimer.stop();
    m_keyboardFocusChanged.emit(false);
    // The user gave another window the keyboard while the bar held it.
    if (m_stripWantsKeyboard && !panelWantsKeyboard())
        m_strip.keyboardWentElsewhere();
}

void BarLayerShellStrip::modifiersChanged(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    if (m_keyState)
        xkb_state_update_mask(m_keyState, depressed, latched, locked, 0, 0, group);
}

void BarLayerShellStrip::repeatInfo(int32_t rate, int32_t delay)
{
    // The rate is in repeats per second: 25 gives 40 ms. A rate of 0 turns repeating off, which
    // the interval 0 records, and rates above 1000 are held at 1 ms.
    m_repeatInterval = rate > 0 ? std::max(1, 1000 / rate) : 0;
    m_repeatDelay = std::max(0, delay);
}

// Keys are dropped while no keymap is loaded or while neither a panel nor the strip wants them.
void BarLayerShellStrip::keyChanged(uint32_t code, bool pressed)
{
    if (!m_keyState || !keyboardWanted())
        return;
    sendKey(code, pressed, false);
    // The latest repeating key takes over the timer. Releasing another key leaves it running, and
    // so does pressing a key that the keymap marks as not repeating, such as Shift.
    if (pressed && m_repeatInterval > 0 && xkb_keymap_key_repeats(m_keymap, code + evdevToXkb)) {
        m_repeatingKey = code;
        m_repeatTimer.start(m_repeatDelay);
    } else if (!pressed && code == m_repeatingKey) {
        m_repeatTimer.stop();
    }
}

void BarLayerShellStrip::sendKey(uint32_t code, bool pressed, bool autoRepeat)
{
    // A visible panel comes before the strip when both want the keyboard.
    QObject *target = panelWantsKeyboard() ? static_cast<QObject *>(m_keyboardTarget.data())
        : m_stripWantsKeyboard                ? static_cast<QObject *>(&m_strip)
                                              : nullptr;
    if (!target)
        return;
    // The A key, 30 in evdev's numbering, is 38 for xkb.
    const xkb_keycode_t keycode = code + evdevToXkb;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(m_keyState, keycode);
    // The zeroed array leaves an empty text for a key that types nothing, such as an arrow. Symbol
    // and text both depend on the modifiers held now, so a repeat reflects a Shift pressed since
    // the first press.
    std::array<char, 64> text {};
    xkb_state_key_get_utf8(m_keyState, keycode, text.data(), text.size());
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, BarWaylandKeys::qtKey(keysym),
        BarWaylandKeys::modifiers(m_keyState), keycode, keysym, 0, QString::fromUtf8(text.data()), autoRepeat);
    // To the panel's window, which hands it to its focused widget as it would a key of its own, or
    // to the strip.
    QCoreApplication::sendEvent(target, &event);
}

} // namespace tarnwick
