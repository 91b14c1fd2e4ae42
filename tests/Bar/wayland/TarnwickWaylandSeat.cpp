// Gives a compositor's seat a pointer and a keyboard of its own, as a headless compositor has
// none: while this runs, `swaymsg seat - cursor ...` reaches clients, and each line "key CODE"
// read from the standard input presses and releases that evdev key on the keyboard. Prints
// "ready" once both devices exist; ends at the end of its input. For the tests only.

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// What the registry must offer before any device can be made; whatever stays null after main()'s
// roundtrip was not announced.
struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *pointers = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboards = nullptr;
};

// Takes the first seat announced and binds everything at version 1, so the version announced need
// not be looked at.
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
bool sendKeymap(zwp_virtual_keyboard_v1 *keyboard)
{
    // Each step runs only if the one before gave something, so any failure leaves `text` null and
    // the function returns false.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Null names select xkbcommon's default rules, model and layout.
    xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool sent = false;
    if (text) {
        // The size counts the terminating null, which is written to the file along with the text.
        const size_t size = std::strlen(text) + 1;
        const int descriptor = memfd_create("keymap", MFD_CLOEXEC);
        if (descriptor >= 0 && write(descriptor, text, size) == static_cast<ssize_t>(size)) {
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, descriptor,
                static_cast<uint32_t>(size));
            // Says that the request was queued, not that the compositor has accepted the keymap.
            sent = true;
        }
        // The queued request holds a duplicate of the descriptor, so this one can be closed at
        // once.
        if (descriptor >= 0)
            close(descriptor);
        // The string is the caller's to free; the unrefs below accept null, so they need no check.
        std::free(text);
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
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
    // The pointer's proxy is not kept, as nothing is sent through it here; the device lasts as
    // long as the connection.
    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    zwp_virtual_keyboard_v1 *keyboard
        = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards, globals.seat);
    // The keymap has to come before the first key: the protocol makes a key without one an error.
    if (!sendKeymap(keyboard)) {
        std::cerr << "no keymap to give the keyboard\n";
        return 1;
    }
    // Returns once the compositor has handled the requests above, so "ready" is not said ahead of
    // the devices.
    wl_display_roundtrip(display);
    std::cout << "ready" << std::endl;

    // A made-up clock in milliseconds that only moves forward: the first key is pressed at 10 and
    // released at 20, the next at 30 and 40.
    uint32_t time = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        unsigned code = 0;
        // "key 30" yields code 30; an empty line, another word or a missing number is skipped
        // without ending the program.
        if (std::sscanf(line.c_str(), "key %u", &code) != 1)
            continue;
        zwp_virtual_keyboard_v1_key(keyboard, time += 10, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, time += 10, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        // Sends the press and release and waits until they are handled before the next line is
        // read; fails when the connection is lost.
        if (wl_display_roundtrip(display) < 0)
            return 1;
    }
    // Reached at the end of the input; closing the connection takes both devices from the seat.
    wl_display_disconnect(display);
    return 0;
}
