// Gives a compositor's seat a pointer and a keyboard of its own, as a headless compositor has
// none: while this runs, `swaymsg seat - cursor ...` reaches clients, and each line "key CODE"
// read from the standard input presses and releases that evdev key on the keyboard ("down CODE"
// and "up CODE" press or release it alone, to hold a modifier over a click; "move DX DY" moves
// the pointer as a mouse would, "press" and "release" its left button). Prints
// "ready" once both devices exist; ends at the end of its input. For the tests only.

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <linux/input-event-codes.h>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *pointers = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboards = nullptr;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto &globals = *static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat)
        globals.seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals.pointers = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals.keyboards = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void globalRemoved(void *, wl_registry *, uint32_t) { }

constexpr wl_registry_listener registryListener { .global = global, .global_remove = globalRemoved };

// The default layout's keymap, handed over in a sealed-size memory file.
bool sendKeymap(zwp_virtual_keyboard_v1 *keyboard, xkb_keymap *keymap)
{
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool sent = false;
    if (text) {
        const size_t size = std::strlen(text) + 1;
        const int descriptor = memfd_create("keymap", MFD_CLOEXEC);
        if (descriptor >= 0 && write(descriptor, text, size) == static_cast<ssize_t>(size)) {
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, descriptor,
                static_cast<uint32_t>(size));
            sent = true;
        }
        if (descriptor >= 0)
            close(descriptor);
        std::free(text);
    }
    return sent;
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::cerr << "no Wayland compositor to connect to\n";
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.pointers || !globals.keyboards) {
        std::cerr << "the compositor offers no virtual pointer or keyboard\n";
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    zwp_virtual_keyboard_v1 *keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    // A virtual keyboard's keys leave the compositor's modifiers alone: they are sent as they change.
    xkb_state *state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state || !sendKeymap(keyboard, keymap)) {
        std::cerr << "no keymap to give the keyboard\n";
        return 1;
    }
    wl_display_roundtrip(display);
    std::cout << "ready" << std::endl;

    uint32_t time = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        char action[8] = {};
        int dx = 0;
        int dy = 0;
        if (std::sscanf(line.c_str(), "move %d %d", &dx, &dy) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, time += 10, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (line == "press" || line == "release") {
            zwlr_virtual_pointer_v1_button(pointer, time += 10, BTN_LEFT,
                line == "press" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        unsigned code = 0;
        if (std::sscanf(line.c_str(), "%7s %u", action, &code) != 2) {
            if (wl_display_roundtrip(display) < 0)
                return 1;
            continue;
        }
        const std::string what(action);
        const auto send = [&](bool pressed) {
            zwp_virtual_keyboard_v1_key(keyboard, time += 10, code,
                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            // evdev key codes are X11 key codes less 8.
            if (xkb_state_update_key(state, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP) != 0) {
                zwp_virtual_keyboard_v1_modifiers(keyboard,
                    xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                    xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
            }
        };
        if (what == "key" || what == "down")
            send(true);
        if (what == "key" || what == "up")
            send(false);
        if (wl_display_roundtrip(display) < 0)
            return 1;
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
