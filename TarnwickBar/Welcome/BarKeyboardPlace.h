// Where the keyboard was as one of the program's windows came forward, and giving it back there.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// Where the keyboard was as a window of the program came: one of the program's windows, and the
// window of another program that had it before (X11). It goes back to the program's window while
// that still shows, else to the other program's; a window of the program that has closed is not
// opened again for it. Main thread only.
struct BarKeyboardPlace
{
    QPointer<QWidget> ownWindow;
    std::optional<std::uint32_t> otherWindow;

    static BarKeyboardPlace now();
    // The other program's window that had the keyboard before the program's own took it: window
    // managers raise the window they give the keyboard to, so it is the top one of `bottomToTop`
    // that `isOtherProgramsWindow` (another program's, shown, of the user's own) accepts.
    static std::optional<std::uint32_t> lastOtherWindow(const std::vector<std::uint32_t> &bottomToTop,
        const std::function<bool(std::uint32_t)> &isOtherProgramsWindow);
    // The program's window the keyboard goes back to: `ownWindow` while it shows, else none.
    QWidget *shownOwnWindow() const;
    void giveBack() const;
};

} // namespace tarnwick
