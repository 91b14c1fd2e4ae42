/*
 * Iconifies the windows of other processes and later brings back just those. hide adds each window
 * it iconifies to m_hidden; showAll empties that list and activates the entries that are still
 * iconic, so a window restored by other means in between is left alone. Both send their requests
 * with one flush after the loop.
 */
#include <TarnwickBar/Bar/BarOtherWindows.h>

#include <TarnwickBar/Bar/BarX11Windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <unistd.h>

namespace tarnwick {

BarOtherWindows *BarOtherWindows::shared()
{
    // Decided once, on the first call: a null result found then stays for the rest of the process.
    static const std::unique_ptr<BarOtherWindows> others = []() -> std::unique_ptr<BarOtherWindows> {
        BarX11Windows *windows = BarX11Windows::current();
        if (!windows || !isOffered(*windows))
            return nullptr;
        return std::make_unique<BarOtherWindows>(*windows, static_cast<std::uint32_t>(::getpid()));
    }();
    return others.get();
}

BarOtherWindows::BarOtherWindows(const BarX11Windows &windows, std::uint32_t ownProcess)
    : m_windows(windows)
    , m_ownProcess(ownProcess)
{
}

bool BarOtherWindows::isOffered(const BarX11Windows &windows)
{
    return windows.supports("_NET_CLIENT_LIST");
}

bool BarOtherWindows::isOther(xcb_window_t window) const
{
    return m_windows.processID(window) != m_ownProcess && !m_windows.isDesktopPart(window);
}

void BarOtherWindows::hide()
{
    for (const xcb_window_t window : m_windows.clients()) {
        if (!isOther(window) || m_windows.isIconic(window))
            continue;
        m_windows.iconify(window);
        // A window that was hidden, restored by the user and hidden again is already listed and
        // keeps its one entry.
        if (std::find(m_hidden.begin(), m_hidden.end(), window) == m_hidden.end())
            m_hidden.push_back(window);
    }
    m_windows.flush();
}

void BarOtherWindows::showAll()
{
    const auto hidden = std::exchange(m_hidden, {});
    if (!m_windows.supports("_NET_ACTIVE_WINDOW"))
        return;
    // In stacking order, so that the topmost comes back on top; clients gone meanwhile are left.
    auto order = m_windows.stacking();
    // Without a stacking list, the order in which hide iconified the windows serves instead.
    if (order.empty())
        order = hidden;
    for (const xcb_window_t window : order) {
        if (std::find(hidden.begin(), hidden.end(), window) != hidden.end() && m_windows.isIconic(window))
            m_windows.activate(window);
    }
    m_windows.flush();
}

} // namespace tarnwick
