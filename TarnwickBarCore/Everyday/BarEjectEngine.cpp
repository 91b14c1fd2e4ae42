/*
 * Joins three published values of the drives monitor into one state update, subscribed in start()
 * and dropped in stop(), with the monitor wanted under one key in between.
 */
#include <TarnwickBarCore/Everyday/BarEjectEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

namespace tarnwick {

BarEjectEngine::BarEjectEngine()
    : BarEjectEngine(ExternalDrivesMonitor::shared())
{
}

BarEjectEngine::BarEjectEngine(ExternalDrivesMonitor &monitor)
    : m_monitor(monitor)
{
}

void BarEjectEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    std::weak_ptr<BarEveryday> weakHub = hub;
    ExternalDrivesMonitor &monitor = m_monitor;
    // Any of the three changing delivers the latest three; the current ones go in at once.
    const auto deliver = [weakHub, &monitor] {
        const auto live = weakHub.lock();
        if (!live)
            return;
        live->update([drives = monitor.drives().value(), ejecting = monitor.ejecting().value(),
                         refused = monitor.refused().value()](BarEverydayState &state) {
            state.drives = drives;
            state.ejecting = ejecting;
            state.refused = refused;
        });
    };
    m_watch.clear();
    m_watch.insert(m_monitor.drives().subscribe([deliver](const auto &) { deliver(); }));
    m_watch.insert(m_monitor.ejecting().subscribe([deliver](const auto &) { deliver(); }));
    m_watch.insert(m_monitor.refused().subscribe([deliver](const auto &) { deliver(); }));
    // If subscribing already delivered these values, this repeat costs nothing:
    // BarEveryday::update() drops a change that leaves the state equal.
    deliver();
    m_monitor.setWanted(true, std::string(demandKey));
}

void BarEjectEngine::stop()
{
    // The hub clears this module's fields right after stop(), and a later delivery would fill them
    // again.
    m_watch.clear();
    m_monitor.setWanted(false, std::string(demandKey));
}

} // namespace tarnwick
