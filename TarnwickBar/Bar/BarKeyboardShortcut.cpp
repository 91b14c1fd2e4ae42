/*
 * Takes one key combination from the X11 server by grabbing it on the root window, and calls a
 * callback when it is pressed. take() looks up the keycodes that type the key and the modifier bit
 * of Num Lock, grabs the combinations, and hands both results to the object it returns. That
 * object sits in Qt's native event filter chain, where it compares incoming key presses with the
 * same keycodes and mask. Failure at any stage gives a null pointer, with a message on the error
 * stream where the key is missing or held elsewhere.
 */
#include <TarnwickBar/Bar/BarKeyboardShortcut.h>

#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickBar/Bar/BarXcbCalls.h>
#include <TarnwickPlatform/Program/CommandLine.h>
#include <TarnwickPlatform/Program/RunningProgram.h>

#include <QCoreApplication>

#include <algorithm>
#include <iostream>
#include <string>

namespace tarnwick {

namespace {

constexpr std::uint32_t numLockKeysym = 0xff7f; // XK_Num_Lock
constexpr std::uint8_t eightModifiers = 8;
// Shift, Lock, Control and Mod1 to Mod5: a key's state also holds the pointer buttons down.
constexpr std::uint16_t keyModifiers = 0xff;

const std::string focusBarAdvice = "Bind a key to '" + std::string(RunningProgram::installedName) + " "
    + std::string(CommandLine::focusBarOption) + "' instead.\n";

// The keycodes that type `keysym` in the first two columns of the keyboard's map (the key alone
// and with Shift).
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t *connection, const BarXcbCalls &calls, std::uint32_t keysym)
{
    // The server states its range of keycodes at connection time. With 8 to 255 the count is 248,
    // which still fits the request's one-byte field.
    const xcb_setup_t *setup = calls.getSetup(connection);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const BarXcbReply<xcb_get_keyboard_mapping_reply_t> reply(calls.getKeyboardMappingReply(
        connection, calls.getKeyboardMapping(connection, setup->min_keycode, count), nullptr));
    std::vector<xcb_keycode_t> found;
    if (!reply || reply->keysyms_per_keycode == 0)
        return found;
    // The keysyms follow the fixed part of the reply directly in memory, one row of
    // keysyms_per_keycode entries for each keycode.
    const auto *keysyms = reinterpret_cast<const xcb_keysym_t *>(reply.get() + 1);
    const int perKeycode = reply->keysyms_per_keycode;
    const int columns = std::min(perKeycode, 2);
    // The reply's length counts units of four bytes, the size of one keysym. A length of 1736 with
    // 7 keysyms per keycode therefore means 248 keycodes.
    const int keycodes = static_cast<int>(reply->length) / perKeycode;
    for (int index = 0; index < keycodes; ++index) {
        for (int column = 0; column < columns; ++column) {
            if (keysyms[index * perKeycode + column] == keysym) {
                found.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + index));
                // Leaving the row at its first match keeps a keycode from being listed twice when
                // both columns hold the keysym.
                break;
            }
        }
    }
    return found;
}

// The modifier Num Lock sets, which the server adds to every key's state while it is on.
std::uint16_t numLockMaskOf(xcb_connection_t *connection, const BarXcbCalls &calls)
{
    const std::vector<xcb_keycode_t> numLocks = keycodesOf(connection, calls, numLockKeysym);
    const BarXcbReply<xcb_get_modifier_mapping_reply_t> reply(
        calls.getModifierMappingReply(connection, calls.getModifierMapping(connection), nullptr));
    if (!reply || numLocks.empty())
        return 0;
    const auto *keycodes = reinterpret_cast<const xcb_keycode_t *>(reply.get() + 1);
    // The reply lists eight rows, from Shift to Mod5, so the row number is the bit number. Num
    // Lock found in row 4 gives the mask 1 << 4, or 16. A result of 0 means that no modifier
    // carries it.
    for (std::uint8_t modifier = 0; modifier < eightModifiers; ++modifier) {
        for (int index = 0; index < reply->keycodes_per_modifier; ++index) {
            const xcb_keycode_t keycode = keycodes[modifier * reply->keycodes_per_modifier + index];
            if (std::find(numLocks.begin(), numLocks.end(), keycode) != numLocks.end())
                return static_cast<std::uint16_t>(1U << modifier);
        }
    }
    return 0;
}

} // namespace

// The server matches a grab's modifiers exactly, so each lock state needs its own entry. Control
// and Mod1 make 12; with Caps Lock (2) and a Num Lock mask of 16 the variants are 12, 14, 28 and
// 30. A mask of 0 leaves the first two, without duplicates.
std::vector<std::uint16_t> BarKeyboardShortcut::modifierVariants(std::uint16_t numLockMask)
{
    std::vector<std::uint16_t> variants { modifiers, static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK) };
    if (numLockMask != 0) {
        variants.push_back(static_cast<std::uint16_t>(modifiers | numLockMask));
        variants.push_back(static_cast<std::uint16_t>(modifiers | numLockMask | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

std::unique_ptr<BarKeyboardShortcut> BarKeyboardShortcut::take(std::function<void()> pressed)
{
    BarX11Windows *windows = BarX11Windows::current();
    const BarXcbCalls *calls = BarXcbCalls::load();
    if (!windows || !calls)
        return nullptr;
    xcb_connection_t *connection = windows->connection();
    const std::vector<xcb_keycode_t> keycodes = keycodesOf(connection, *calls, keysym);
    const std::uint16_t numLockMask = numLockMaskOf(connection, *calls);
    if (keycodes.empty()) {
        std::cerr << "TarnwickBar: " << name << " does not reach the bar: no key of this keyboard types B. "
                  << focusBarAdvice;
        return nullptr;
    }
    bool held = true;
    for (const xcb_keycode_t keycode : keycodes) {
        for (const std::uint16_t variant : modifierVariants(numLockMask)) {
            // Reported to the root window even while one of the program's own windows has the
            // keyboard, so that the shortcut works from a panel or the settings too.
            const std::uint8_t ownerEvents = 0;
            // The checked request waits for the server's answer, so a refusal is known here. The
            // loop goes on after one, and the error, which the caller owns, is freed either way.
            xcb_generic_error_t *error = calls->requestCheck(connection,
                calls->grabKeyChecked(connection, ownerEvents, windows->root(), variant, keycode, XCB_GRAB_MODE_ASYNC,
                    XCB_GRAB_MODE_ASYNC));
            held = held && !error;
            std::free(error);
        }
    }
    // A partial grab would work under some lock states and not under others, so one refusal gives
    // up the combinations already won.
    if (!held) {
        for (const xcb_keycode_t keycode : keycodes)
            calls->ungrabKey(connection, keycode, windows->root(), XCB_MOD_MASK_ANY);
        calls->flush(connection);
        std::cerr << "TarnwickBar: " << name << " does not reach the bar: another program holds it. " << focusBarAdvice;
        return nullptr;
    }
    auto shortcut = std::unique_ptr<BarKeyboardShortcut>(
        new BarKeyboardShortcut(windows->root(), keycodes, numLockMask, std::move(pressed)));
    // The filter chain keeps a plain pointer, which the destructor takes out again.
    QCoreApplication::instance()->installNativeEventFilter(shortcut.get());
    return shortcut;
}

BarKeyboardShortcut::BarKeyboardShortcut(
    xcb_window_t root, std::vector<xcb_keycode_t> keycodes, std::uint16_t numLockMask, std::function<void()> pressed)
    : m_root(root)
    , m_keycodes(std::move(keycodes))
    , m_numLockMask(numLockMask)
    , m_pressed(std::move(pressed))
{
}

BarKeyboardShortcut::~BarKeyboardShortcut()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// The mask 0x7F drops the bit that marks events sent by other clients. From the state go the
// pointer buttons, Caps Lock and Num Lock: 28 becomes 12 and matches, while 13, with Shift held,
// does not. Returning true keeps Qt from handling the press further.
bool BarKeyboardShortcut::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const auto ignored = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask);
    const bool ours = key->event == m_root
        && std::find(m_keycodes.begin(), m_keycodes.end(), key->detail) != m_keycodes.end()
        && (key->state & keyModifiers & ~ignored) == modifiers;
    if (ours && m_pressed)
        m_pressed();
    return ours;
}

} // namespace tarnwick
