#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnwick {

// The one key the program takes from the whole X11 display: pressed anywhere, it puts the keyboard
// on the bar. None of openbox, i3, mutter, KWin and xfwm4 binds it by default. Another program
// that holds it already keeps it: that is said once on the error stream, and the bar is still
// reached through the command line.
class BarKeyboardShortcut final : public QAbstractNativeEventFilter
{
public:
    // What the user presses, as the help and the manual name it.
    static constexpr std::string_view name = "Ctrl+Alt+B";
    // X11's keysym of the key and the modifiers held with it.
    static constexpr std::uint32_t keysym = 0x62; // XK_b
    static constexpr std::uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

    // Takes the shortcut on the root window of the program's display; none off X11, or when
    // another program holds it.
    static std::unique_ptr<BarKeyboardShortcut> take(std::function<void()> pressed);
    ~BarKeyboardShortcut() override;
    BarKeyboardShortcut(const BarKeyboardShortcut &) = delete;
    BarKeyboardShortcut &operator=(const BarKeyboardShortcut &) = delete;

    // Caps Lock and Num Lock change nothing: the key is taken with each of them on or off.
    static std::vector<std::uint16_t> modifierVariants(std::uint16_t numLockMask);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    BarKeyboardShortcut(
        xcb_window_t root, std::vector<xcb_keycode_t> keycodes, std::uint16_t numLockMask, std::function<void()> pressed);

    xcb_window_t m_root;
    std::vector<xcb_keycode_t> m_keycodes;
    std::uint16_t m_numLockMask;
    std::function<void()> m_pressed;
};

} // namespace tarnwick
