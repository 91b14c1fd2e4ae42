// A Wayland program that drags files, as a file manager would: it shows a window titled
// "tarnwick-drag-source", and when its left button is pressed there it starts a drag offering
// the URI list given as its one argument (as text/uri-list, to be copied or moved). Whoever takes
// the drop is sent the list. Prints what the drag goes through ("ready", "dragging", "target
// TYPE", "action N", "sent", "dropped", and last "finished" or "cancelled") and ends with the
// drag: 0 when the drop was taken and finished. For the tests only.

#include <xdg-shell-client-protocol.h>

#include <wayland-client.h>

#include <cstring>
#include <iostream>
#include <linux/input-event-codes.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// The window's size wherever the compositor leaves the choice to the client, which it does by
// configuring a width or height of 0.
constexpr int defaultWidth = 640;
constexpr int defaultHeight = 480;

// All the state of the one drag, handed to the listeners as their user data. main() fills it, the
// callbacks change it while main() dispatches, and a set `status` is what ends that loop and
// becomes the exit code.
struct Source
{
    std::string list;
    wl_display *display = nullptr;
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    wl_seat *seat = nullptr;
    xdg_wm_base *shell = nullptr;
    wl_data_device_manager *dataDevices = nullptr;
    wl_data_device *dataDevice = nullptr;
    wl_pointer *pointer = nullptr;
    wl_surface *surface = nullptr;
    wl_buffer *buffer = nullptr;
    // Set by the first left press and not cleared again, so one run starts at most one drag.
    wl_data_source *drag = nullptr;
    wl_data_offer *dragOffer = nullptr;
    bool ready = false;
    // Empty while the drag may still go on; 0 once it finished, 1 when the window was closed or
    // the drag cancelled first.
    std::optional<int> status;
};

void say(const std::string &line)
{
    // std::endl flushes, so a test reading through a pipe sees each step as it happens rather than
    // when the program ends.
    std::cout << line << std::endl;
}

// Called for each global the compositor announces, during main()'s first roundtrip; what it does
// not recognise is passed over, and main() checks afterwards that nothing needed is still null.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto &source = *static_cast<Source *>(data);
    // Binding above the version announced is a protocol error, hence the lesser of the two: a
    // compositor announcing 6 where 4 is wanted is bound at 4. The versions wanted also bound
    // which events can arrive, which the null entries in the listeners below rely on.
    const auto bind = [&](const wl_interface *kind, uint32_t wanted) {
        return wl_registry_bind(registry, name, kind, std::min(version, wanted));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        source.compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        source.shm = static_cast<wl_shm *>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !source.seat)
        source.seat = static_cast<wl_seat *>(bind(&wl_seat_interface, 5));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        source.shell = static_cast<xdg_wm_base *>(bind(&xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
        source.dataDevices = static_cast<wl_data_device_manager *>(bind(&wl_data_device_manager_interface, 3));
}

void globalRemoved(void *, wl_registry *, uint32_t) { }

constexpr wl_registry_listener registryListener { .global = global, .global_remove = globalRemoved };

// A client that leaves pings unanswered may be treated as hung by the compositor.
constexpr xdg_wm_base_listener shellListener {
    .ping = [](void *, xdg_wm_base *shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); },
};

// A white buffer of the given size, for the window to have something to show.
wl_buffer *whiteBuffer(wl_shm *shm, int width, int height)
{
    // Four bytes a pixel without padding between rows: 640 × 480 gives a stride of 2560 and
    // 1228800 bytes in all.
    const int stride = width * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const int descriptor = memfd_create("drag-source", MFD_CLOEXEC);
    if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(bytes)) != 0)
        return nullptr;
    void *pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (pixels == MAP_FAILED) {
        close(descriptor);
        return nullptr;
    }
    // Every byte 0xff makes each XRGB8888 pixel white; its X byte is ignored.
    std::memset(pixels, 0xff, bytes);
    munmap(pixels, bytes);
    // The request carries its own duplicate of the descriptor, and the buffer keeps the pool's
    // memory alive, so both the pool and the descriptor can go before the buffer is used.
    wl_shm_pool *pool = wl_shm_create_pool(shm, descriptor, static_cast<int32_t>(bytes));
    wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(descriptor);
    return buffer;
}

// The two null entries belong to later versions of xdg_toplevel than the shell's version 1 allows,
// so they are not called.
constexpr xdg_toplevel_listener toplevelListener {
    .configure =
        [](void *data, xdg_toplevel *, int32_t width, int32_t height, wl_array *) {
            auto &source = *static_cast<Source *>(data);
            if (source.buffer)
                wl_buffer_destroy(source.buffer);
            // Only makes the buffer. The xdg_surface configure that closes the same sequence
            // attaches it, so `buffer` has to be replaced here, before that handler runs.
            source.buffer = whiteBuffer(source.shm, width > 0 ? width : defaultWidth, height > 0 ? height : defaultHeight);
        },
    .close = [](void *data, xdg_toplevel *) { static_cast<Source *>(data)->status = 1; },
    .configure_bounds = nullptr,
    .wm_capabilities = nullptr,
};

constexpr xdg_surface_listener xdgSurfaceListener {
    .configure =
        [](void *data, xdg_surface *surface, uint32_t serial) {
            auto &source = *static_cast<Source *>(data);
            // The acknowledgement must come before the commit, which then counts as the answer to
            // this configure.
            xdg_surface_ack_configure(surface, serial);
            wl_surface_attach(source.surface, source.buffer, 0, 0);
            // Damage reaching past the buffer is clipped to it, so the largest extent covers a
            // window of any size. The request needs wl_surface version 4, the version wanted for
            // the compositor.
            wl_surface_damage_buffer(source.surface, 0, 0, INT32_MAX, INT32_MAX);
            wl_surface_commit(source.surface);
            // Later configures redraw the window but do not say "ready" again.
            if (!source.ready) {
                source.ready = true;
                say("ready");
            }
        },
};

// What the drag reports back once started. The drop, finish and action events exist from version 3
// on, which is why the data device manager is wanted at 3.
constexpr wl_data_source_listener dragListener {
    .target = [](void *, wl_data_source *, const char *type) { say(std::string("target ") + (type ? type : "none")); },
    .send =
        [](void *data, wl_data_source *, const char *, int32_t descriptor) {
            // The type asked for is not looked at, since the list is the one thing offered. A
            // write that takes fewer bytes than the list has is not continued but reported as "not
            // sent".
            const std::string &list = static_cast<Source *>(data)->list;
            const bool written = write(descriptor, list.data(), list.size()) == static_cast<ssize_t>(list.size());
            // The receiver reads up to the end of the file, which it reaches only when this end is
            // closed.
            close(descriptor);
            say(written ? "sent" : "not sent");
        },
    // A compositor may tell a source it is cancelled as it lets it go after the drop finished.
    .cancelled =
        [](void *data, wl_data_source *) {
            say("cancelled");
            auto &source = *static_cast<Source *>(data);
            // Keeps a result already there: after "finished" set 0 this stays 0, while a cancel
            // with no result yet gives 1.
            source.status = source.status.value_or(1);
        },
    .dnd_drop_performed = [](void *, wl_data_source *) { say("dropped"); },
    .dnd_finished =
        [](void *data, wl_data_source *) {
            say("finished");
            static_cast<Source *>(data)->status = 0;
        },
    .action = [](void *, wl_data_source *, uint32_t action) { say("action " + std::to_string(action)); },
};

// The press's serial is what lets a drag start.
void startDrag(Source &source, uint32_t serial)
{
    // The type and the actions must be set before the drag starts; setting actions on a source
    // already in use is a protocol error.
    source.drag = wl_data_device_manager_create_data_source(source.dataDevices);
    wl_data_source_add_listener(source.drag, &dragListener, &source);
    wl_data_source_offer(source.drag, "text/uri-list");
    wl_data_source_set_actions(
        source.drag, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY | WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE);
    // The surface must be the one the press landed on, and the null argument means that no icon
    // follows the pointer.
    wl_data_device_start_drag(source.dataDevice, source.drag, source.surface, nullptr, serial);
    say("dragging");
}

// libwayland aborts on an event whose handler is null, so even ignored events get an empty one.
// axis_value120 can stay null: it came with version 8 and the seat is bound at 5 at most.
constexpr wl_pointer_listener pointerListener {
    .enter = [](void *, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t) {},
    .leave = [](void *, wl_pointer *, uint32_t, wl_surface *) {},
    .motion = [](void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {},
    .button =
        [](void *data, wl_pointer *, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
            auto &source = *static_cast<Source *>(data);
            // A press while `drag` is set is ignored, as are releases and other buttons.
            if (button == BTN_LEFT && state == WL_POINTER_BUTTON_STATE_PRESSED && !source.drag)
                startDrag(source, serial);
        },
    .axis = [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void *, wl_pointer *) {},
    .axis_source = [](void *, wl_pointer *, uint32_t) {},
    .axis_stop = [](void *, wl_pointer *, uint32_t, uint32_t) {},
    .axis_discrete = [](void *, wl_pointer *, uint32_t, int32_t) {},
    .axis_value120 = nullptr,
};

// Its own drag comes over its window too. The offer is kept until the drag leaves: a compositor
// may take an offer let go while its drag goes on for the drag's end.
constexpr wl_data_device_listener dataDeviceListener {
    .data_offer = [](void *, wl_data_device *, wl_data_offer *) {},
    .enter =
        [](void *data, wl_data_device *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t, wl_data_offer *offer) {
            static_cast<Source *>(data)->dragOffer = offer;
        },
    .leave =
        [](void *data, wl_data_device *) {
            auto &source = *static_cast<Source *>(data);
            if (source.dragOffer)
                wl_data_offer_destroy(std::exchange(source.dragOffer, nullptr));
        },
    .motion = [](void *, wl_data_device *, uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void *, wl_data_device *) {},
    .selection =
        [](void *, wl_data_device *, wl_data_offer *offer) {
            // Clipboard offers are of no use here and are let go at once; the offer is null when
            // the clipboard is empty.
            if (offer)
                wl_data_offer_destroy(offer);
        },
};

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage ends with 2, apart from the 1 of a drag or a setup that failed.
    if (argc != 2) {
        std::cerr << "usage: TarnwickWaylandDragSource URI-LIST\n";
        return 2;
    }
    Source source;
    source.list = argv[1];
    source.display = wl_display_connect(nullptr);
    if (!source.display) {
        std::cerr << "no Wayland compositor to connect to\n";
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(source.display);
    wl_registry_add_listener(registry, &registryListener, &source);
    // Waits until the compositor has announced its globals; before that the pointers checked next
    // are all null.
    wl_display_roundtrip(source.display);
    if (!source.compositor || !source.shm || !source.seat || !source.shell || !source.dataDevices) {
        std::cerr << "the compositor lacks what a drag needs\n";
        return 1;
    }
    xdg_wm_base_add_listener(source.shell, &shellListener, nullptr);
    source.pointer = wl_seat_get_pointer(source.seat);
    wl_pointer_add_listener(source.pointer, &pointerListener, &source);
    source.dataDevice = wl_data_device_manager_get_data_device(source.dataDevices, source.seat);
    wl_data_device_add_listener(source.dataDevice, &dataDeviceListener, &source);

    source.surface = wl_compositor_create_surface(source.compositor);
    xdg_surface *window = xdg_wm_base_get_xdg_surface(source.shell, source.surface);
    xdg_surface_add_listener(window, &xdgSurfaceListener, &source);
    xdg_toplevel *toplevel = xdg_surface_get_toplevel(window);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &source);
    xdg_toplevel_set_title(toplevel, "tarnwick-drag-source");
    xdg_toplevel_set_app_id(toplevel, "tarnwick-drag-source");
    // A commit without a buffer asks for the first configure. Content may be attached only after
    // that, so the drawing is left to xdgSurfaceListener.
    wl_surface_commit(source.surface);

    // Each dispatch sends the waiting requests, then blocks for events and runs the listeners. A
    // lost connection ends the loop with `status` empty, which returns 1.
    while (!source.status && wl_display_dispatch(source.display) >= 0) { }
    wl_display_disconnect(source.display);
    return source.status.value_or(1);
}
