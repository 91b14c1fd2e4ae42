/*
 * Turns two signals of the battery monitor into one state update: either signal runs the same
 * step, which reads both values afresh, so the state gets them together.
 */
#include <TarnwickBarCore/Everyday/BarDeviceBatteriesEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

namespace tarnwick {

BarDeviceBatteriesEngine::BarDeviceBatteriesEngine()
    : BarDeviceBatteriesEngine(AccessoryBatteryMonitor::shared())
{
}

BarDeviceBatteriesEngine::BarDeviceBatteriesEngine(AccessoryBatteryMonitor &monitor)
    : m_monitor(monitor)
{
}

void BarDeviceBatteriesEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    std::weak_ptr<BarEveryday> weakHub = hub;
    // The callbacks keep this reference and not the engine, so the monitor must outlive the
    // subscriptions.
    AccessoryBatteryMonitor &monitor = m_monitor;
    // Either value's change delivers the latest pair; the current pair goes in at once.
    const auto deliver = [weakHub, &monitor] {
        const auto live = weakHub.lock();
        if (!live)
            return;
        live->update(
            [devices = monitor.devices(), read = monitor.hasRead()](BarEverydayState &state) {
                state.devices = devices;
                state.devicesRead = read;
            });
    };
    // Starting again drops the earlier subscriptions, so a change is not delivered twice.
    m_watch.clear();
    m_watch.insert(m_monitor.subscribeToDevices([deliver](const auto &) { deliver(); }));
    m_watch.insert(m_monitor.subscribeToHasRead([deliver](bool) { deliver(); }));
    deliver();
    // Raised last, so that a change it causes at once already finds both subscriptions in place.
    m_monitor.setDemand(std::string(demandKey), true);
}

void BarDeviceBatteriesEngine::stop()
{
    m_watch.clear();
    m_monitor.setDemand(std::string(demandKey), false);
}

} // namespace tarnwick
