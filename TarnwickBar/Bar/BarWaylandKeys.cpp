/*
 * Translates xkbcommon's keyboard state and keysyms into Qt's modifier flags and key codes. The
 * two functions are independent and keep no state: modifiers() asks about four modifier names,
 * while qtKey() tries a fixed table, then the function key range, then the character a keysym
 * types. That order matters, since a keysym claimed by an earlier step does not reach the later
 * ones.
 */
#include <TarnwickBar/Bar/BarWaylandKeys.h>

#include <QChar>

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace tarnwick::BarWaylandKeys {

namespace {

// Searched before the character conversion, because xkbcommon turns keys such as Return, Tab and
// BackSpace into control characters, which qtKey() refuses.
constexpr std::array<std::pair<uint32_t, int>, 37> namedKeys { {
    { XKB_KEY_Escape, Qt::Key_Escape },
    { XKB_KEY_Tab, Qt::Key_Tab },
    { XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab },
    { XKB_KEY_BackSpace, Qt::Key_Backspace },
    { XKB_KEY_Return, Qt::Key_Return },
    { XKB_KEY_KP_Enter, Qt::Key_Enter },
    { XKB_KEY_Insert, Qt::Key_Insert },
    { XKB_KEY_Delete, Qt::Key_Delete },
    { XKB_KEY_KP_Delete, Qt::Key_Delete },
    { XKB_KEY_Pause, Qt::Key_Pause },
    { XKB_KEY_Print, Qt::Key_Print },
    { XKB_KEY_Home, Qt::Key_Home },
    { XKB_KEY_KP_Home, Qt::Key_Home },
    { XKB_KEY_End, Qt::Key_End },
    { XKB_KEY_KP_End, Qt::Key_End },
    { XKB_KEY_Left, Qt::Key_Left },
    { XKB_KEY_KP_Left, Qt::Key_Left },
    { XKB_KEY_Up, Qt::Key_Up },
    { XKB_KEY_KP_Up, Qt::Key_Up },
    { XKB_KEY_Right, Qt::Key_Right },
    { XKB_KEY_KP_Right, Qt::Key_Right },
    { XKB_KEY_Down, Qt::Key_Down },
    { XKB_KEY_KP_Down, Qt::Key_Down },
    { XKB_KEY_Prior, Qt::Key_PageUp },
    { XKB_KEY_Next, Qt::Key_PageDown },
    { XKB_KEY_Shift_L, Qt::Key_Shift },
    { XKB_KEY_Shift_R, Qt::Key_Shift },
    { XKB_KEY_Control_L, Qt::Key_Control },
    { XKB_KEY_Control_R, Qt::Key_Control },
    { XKB_KEY_Alt_L, Qt::Key_Alt },
    { XKB_KEY_Alt_R, Qt::Key_Alt },
    { XKB_KEY_Super_L, Qt::Key_Meta },
    { XKB_KEY_Super_R, Qt::Key_Meta },
    { XKB_KEY_Caps_Lock, Qt::Key_CapsLock },
    { XKB_KEY_Num_Lock, Qt::Key_NumLock },
    { XKB_KEY_Menu, Qt::Key_Menu },
    { XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr },
} };

// F35 is the last function keysym and Shift_L follows it directly, so a larger count would run
// into the modifier keysyms.
constexpr int functionKeys = 35;

} // namespace

Qt::KeyboardModifiers modifiers(xkb_state *state)
{
    constexpr std::array<std::pair<const char *, Qt::KeyboardModifier>, 4> names { {
        { XKB_MOD_NAME_SHIFT, Qt::ShiftModifier },
        { XKB_MOD_NAME_CTRL, Qt::ControlModifier },
        { XKB_MOD_NAME_ALT, Qt::AltModifier },
        { XKB_MOD_NAME_LOGO, Qt::MetaModifier },
    } };
    Qt::KeyboardModifiers active;
    if (!state)
        return active;
    for (const auto &[name, modifier] : names) {
        // The call gives -1 for a name the keymap does not have, so a plain truth test would
        // report that modifier as held.
        if (xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0)
            active |= modifier;
    }
    return active;
}

int qtKey(uint32_t keysym)
{
    for (const auto &[named, key] : namedKeys) {
        if (named == keysym)
            return key;
    }
    // F5 lies 4 past F1 in both numberings, so it becomes Qt::Key_F1 + 4.
    if (keysym >= XKB_KEY_F1 && keysym < XKB_KEY_F1 + functionKeys)
        return Qt::Key_F1 + static_cast<int>(keysym - XKB_KEY_F1);
    // A keysym without a character gives 0 and is refused below with the control characters; 'a'
    // gives 0x61 and ends as 0x41, Qt::Key_A.
    const char32_t character = xkb_keysym_to_utf32(keysym);
    // Control characters have named keys or none.
    if (character < 0x20 || character == 0x7f)
        return Qt::Key_unknown;
    return static_cast<int>(QChar::toUpper(character));
}

} // namespace tarnwick::BarWaylandKeys
