/*
 * Publishes the accessory batteries and refreshes them while the demands call for it. Change
 * events and a timer both lead to refresh, which reads on the environment's queue and hands the
 * result to the main queue, where apply publishes it. One current read runs at a time, and a
 * generation number marks results that have become outdated. The state is changed without a lock
 * and apply runs on the main queue, so the other calls belong there too. Demo devices replace the
 * readings for as long as they are set.
 */
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

#include <TarnwickKit/System/AccessoryBatteryReader.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>
#include <TarnwickPlatform/Power/PowerSources.h>

namespace tarnwick {

namespace {

// The power supplies' device events stand for the accessory power-source notifications, the
// Bluetooth daemon's object and property signals for the attach notifications.
std::vector<Subscription> observeThisMachine(std::function<void()> handler)
{
    std::vector<Subscription> tokens;
    if (auto sources = PowerSources::system()->observeSources(handler))
        tokens.push_back(std::move(*sources));
    if (auto bluetooth = BluetoothDevices::system()->observe(handler))
        tokens.push_back(std::move(*bluetooth));
    return tokens;
}

} // namespace

AccessoryBatteryMonitor &AccessoryBatteryMonitor::shared()
{
    // Never released: queued reads and events may still refer to it while the process ends.
    static const auto *const monitor = new std::shared_ptr<AccessoryBatteryMonitor>(make({
        [] { return AccessoryBatteryReader::read(); },
        observeThisMachine,
        std::make_shared<SerialQueue>(std::string(queueLabel)),
        &TarnwickActivity::shared(),
    }));
    return **monitor;
}

// The monitor has to be owned by a shared_ptr, because start and refresh call weak_from_this.
std::shared_ptr<AccessoryBatteryMonitor> AccessoryBatteryMonitor::make(Environment environment)
{
    return std::shared_ptr<AccessoryBatteryMonitor>(
        new AccessoryBatteryMonitor(std::move(environment)));
}

AccessoryBatteryMonitor::AccessoryBatteryMonitor(Environment environment)
    : m_environment(std::move(environment))
{
}

Subscription AccessoryBatteryMonitor::subscribeToDevices(
    Published<std::vector<AccessoryBattery>>::Handler handler)
{
    return m_devices.subscribe(std::move(handler));
}

Subscription AccessoryBatteryMonitor::subscribeToHasRead(Published<bool>::Handler handler)
{
    return m_hasRead.subscribe(std::move(handler));
}

Subscription AccessoryBatteryMonitor::subscribeToIsRunning(Published<bool>::Handler handler)
{
    return m_isRunning.subscribe(std::move(handler));
}

void AccessoryBatteryMonitor::setDemo(std::optional<std::vector<AccessoryBattery>> demo)
{
    m_demo = std::move(demo);
    demoChanged();
}

void AccessoryBatteryMonitor::setDemand(const std::string &key, bool on)
{
    // Repeated calls do no harm, as start and stop return at once when the state already fits.
    if (m_demands.set(key, on))
        start();
    else
        stop();
}

void AccessoryBatteryMonitor::start()
{
    if (isRunning())
        return;
    // Must come before refresh, which does nothing while the monitor is not running.
    m_isRunning.set(true);
    // The monitor holds the tokens and the timer, so a strong reference in their handler could
    // keep it alive through itself.
    const std::weak_ptr<AccessoryBatteryMonitor> weak = weak_from_this();
    const auto refreshIfAlive = [weak] {
        if (const auto monitor = weak.lock())
            monitor->refresh();
    };
    m_notifyTokens = m_environment.observeChanges(refreshIfAlive);
    m_timer = TarnwickActivity::scheduledTimer(
        interval, tolerance, refreshIfAlive, *m_environment.activity);
    refresh();
}

void AccessoryBatteryMonitor::stop()
{
    if (!isRunning())
        return;
    m_isRunning.set(false);
    // A read under way is not cancelled. If it began at generation 3, this makes it 4 and apply
    // drops the result, even after a new start.
    ++m_generation;
    m_notifyTokens.clear();
    m_timer.reset();
    // Cleared here because the dropped result will not clear it, and a later start could otherwise
    // never read.
    m_reading = false;
    m_readAgain = false;
}

void AccessoryBatteryMonitor::refresh()
{
    if (!isRunning() || m_demo)
        return;
    if (m_reading) {
        // However many requests arrive during a read, they lead to one further read.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const std::int64_t generation = m_generation;
    const std::weak_ptr<AccessoryBatteryMonitor> weak = weak_from_this();
    // The task takes a copy of the read function, so the read itself does not touch the monitor.
    m_environment.queue->async([weak, generation, read = m_environment.read] {
        auto devices = read();
        Queue::main().async([weak, generation, devices = std::move(devices)]() mutable {
            if (const auto monitor = weak.lock())
                monitor->apply(std::move(devices), generation);
        });
    });
}

void AccessoryBatteryMonitor::apply(std::vector<AccessoryBattery> devices, std::int64_t generation)
{
    // Returns before m_reading is cleared, since that flag may by now belong to a newer read.
    if (generation != m_generation)
        return;
    m_reading = false;
    m_devices.setIfChanged(std::move(devices));
    if (!hasRead())
        m_hasRead.set(true);
    if (m_readAgain) {
        m_readAgain = false;
        refresh();
    }
}

void AccessoryBatteryMonitor::demoChanged()
{
    // Keeps a read that is still under way from overwriting the demo devices, or the cleared list
    // after them.
    ++m_generation;
    m_reading = false;
    if (m_demo) {
        m_devices.set(*m_demo);
        m_hasRead.set(true);
        return;
    }
    // The demo devices go at once, and hasRead stays false until a real read has been applied.
    m_devices.set({});
    m_hasRead.set(false);
    if (isRunning())
        refresh();
}

} // namespace tarnwick
