#include <TarnwickBar/Welcome/BarKeyboardPlace.h>

#include <TarnwickBar/Bar/BarDesktopWindows.h>
#include <TarnwickBar/Bar/BarX11Windows.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>

#include <QApplication>

#include <algorithm>

namespace tarnwick {

namespace {

bool isOtherProgramsWindow(const BarX11Windows &windows, std::uint32_t window)
{
    return window != XCB_WINDOW_NONE && !BarX11Windows::isOwnWindow(window) && !windows.isDesktopPart(window)
        && !windows.isIconic(window);
}

} // namespace

BarKeyboardPlace BarKeyboardPlace::now()
{
    BarKeyboardPlace place;
    QWidget *own = QApplication::activeWindow();
    if (own && !BarAppActivation::isNonActivating(*own))
        place.ownWindow = own;
    const BarX11Windows *windows = BarX11Windows::current();
    if (!windows)
        return place;
    const auto active = windows->activeWindow();
    const bool programHasIt = place.ownWindow || (active && BarX11Windows::isOwnWindow(*active));
    if (!programHasIt) {
        if (active && *active != XCB_WINDOW_NONE)
            place.otherWindow = *active;
        return place;
    }
    // The program has the keyboard: the window before its own is the one to go back to once the
    // program's window has closed.
    place.otherWindow = lastOtherWindow(
        windows->stacking(), [windows](std::uint32_t window) { return isOtherProgramsWindow(*windows, window); });
    return place;
}

std::optional<std::uint32_t> BarKeyboardPlace::lastOtherWindow(
    const std::vector<std::uint32_t> &bottomToTop, const std::function<bool(std::uint32_t)> &isOtherProgramsWindow)
{
    const auto found = std::find_if(bottomToTop.rbegin(), bottomToTop.rend(), isOtherProgramsWindow);
    if (found == bottomToTop.rend())
        return std::nullopt;
    return *found;
}

QWidget *BarKeyboardPlace::shownOwnWindow() const
{
    return ownWindow && ownWindow->isVisible() ? ownWindow.data() : nullptr;
}

// Hands the keyboard back as a pager would: the window manager may not, when the program's window
// goes.
void BarKeyboardPlace::giveBack() const
{
    if (QWidget *own = shownOwnWindow()) {
        own->activateWindow();
        return;
    }
    const BarX11Windows *windows = BarX11Windows::current();
    if (otherWindow && windows) {
        windows->activate(*otherWindow);
        windows->flush();
    }
}

} // namespace tarnwick
