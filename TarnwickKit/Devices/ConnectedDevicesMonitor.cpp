/*
 * Keeps a published list of connected devices up to date while some client key asks for it and no
 * demo list replaces it. setWanted and setDemo decide through reconcile, start and stop whether to
 * watch; notices, timer ticks and wakes meet in scheduleRead, which leads to readNow, a read on
 * the environment's queue and apply back on the main queue. start and stop both raise the
 * generation, and a read that comes back with an older number is dropped.
 */
#include <TarnwickKit/Devices/ConnectedDevicesMonitor.h>

#include <TarnwickKit/Devices/ConnectedDeviceSources.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>
#include <TarnwickPlatform/Devices/BluetoothDevices.h>
#include <TarnwickPlatform/Power/PowerSources.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::vector<ConnectedDevice> readConnectedDevices()
{
    const auto bluetooth = BluetoothDevices::system()->devices();
    std::vector<AudioDevice> audio;
    // Without a sound server, or when its device list cannot be had, the list stays empty and the
    // other sources still count.
    if (const auto server = AudioServer::connect())
        audio = server->devices().value_or(std::vector<AudioDevice> {});
    return ConnectedDeviceSources::merge(ConnectedDeviceSources::audioRoutes(audio, bluetooth),
        ConnectedDeviceSources::peripherals(bluetooth),
        ConnectedDeviceSources::accessoryReadings(*PowerSources::system(), bluetooth));
}

// The power supplies' device events and UPower's signals stand for the accessory power-source
// notices, the Bluetooth daemon's object and property signals for the input-device registry's.
std::vector<Subscription> observeDeviceNotices(std::function<void()> handler)
{
    std::vector<Subscription> notices;
    if (auto sources = PowerSources::system()->observeSources(handler))
        notices.push_back(std::move(*sources));
    if (auto bluetooth = BluetoothDevices::system()->observe(handler))
        notices.push_back(std::move(*bluetooth));
    return notices;
}

} // namespace

ConnectedDevicesMonitor &ConnectedDevicesMonitor::shared()
{
    // Never released: reads in flight and the wake handler may still refer to it at exit.
    static const auto *const monitor = new std::shared_ptr<ConnectedDevicesMonitor>(make({
        readConnectedDevices,
        observeDeviceNotices,
        [](std::function<void()> handler) {
            return AudioPropertyWatch::make(AudioProperties::deviceList, Queue::main(), std::move(handler));
        },
        std::make_shared<SerialQueue>(std::string(queueLabel)),
        &TarnwickActivity::shared(),
    }));
    return **monitor;
}

std::shared_ptr<ConnectedDevicesMonitor> ConnectedDevicesMonitor::make(Environment environment)
{
    std::shared_ptr<ConnectedDevicesMonitor> monitor(new ConnectedDevicesMonitor(std::move(environment)));
    if (monitor->m_environment.activity) {
        // The weak pointer keeps this handler from holding the monitor alive. A wake while nothing
        // is being watched does nothing, as scheduleRead returns early.
        monitor->m_environment.activity->onWake([weak = std::weak_ptr<ConnectedDevicesMonitor>(monitor)] {
            if (const auto strong = weak.lock())
                strong->scheduleRead(noticeDelay);
        });
    }
    return monitor;
}

ConnectedDevicesMonitor::ConnectedDevicesMonitor(Environment environment) : m_environment(std::move(environment)) { }

Subscription ConnectedDevicesMonitor::subscribeToDevices(Published<std::vector<ConnectedDevice>>::Handler handler)
{
    return m_devices.subscribe(std::move(handler));
}

Subscription ConnectedDevicesMonitor::subscribeToHasRead(Published<bool>::Handler handler)
{
    return m_hasRead.subscribe(std::move(handler));
}

void ConnectedDevicesMonitor::setWanted(bool wanted, const std::string &key)
{
    m_wanted.set(key, wanted);
    reconcile();
}

void ConnectedDevicesMonitor::setDemo(std::optional<std::vector<ConnectedDevice>> demo)
{
    if (demo) {
        // Stopping first raises the generation, so a read in flight cannot replace the demo list.
        stop();
        m_demo = std::move(demo);
        m_devices.set(*m_demo);
        m_hasRead.set(true);
        return;
    }
    if (!m_demo)
        return;
    // The demo must be gone before reconcile, which does not start while one is set. Clearing the
    // list and the read flag keeps demo devices from passing for real ones until the next read.
    m_demo.reset();
    m_devices.set({});
    m_hasRead.set(false);
    reconcile();
}

void ConnectedDevicesMonitor::reconcile()
{
    if (!m_wanted.keys().empty() && !m_demo) {
        if (!m_isWatching)
            start();
    } else if (m_isWatching) {
        stop();
    }
}

std::function<void()> ConnectedDevicesMonitor::noticeHandler(std::int64_t generation)
{
    // The generation is fixed at creation: a handler made at 1 goes quiet once stop makes it 2,
    // even if a restart then makes it 3.
    return [weak = weak_from_this(), generation] {
        const auto monitor = weak.lock();
        if (monitor && monitor->m_generation == generation)
            monitor->scheduleRead(noticeDelay);
    };
}

void ConnectedDevicesMonitor::start()
{
    // Set before the scheduleRead below, which returns at once while this is false.
    m_isWatching = true;
    const std::int64_t generation = ++m_generation;
    if (m_environment.makeAudioWatch)
        registerAudioWatch(generation);
    if (m_environment.observeChanges)
        m_notices = m_environment.observeChanges(noticeHandler(generation));
    if (m_environment.activity) {
        m_safetyTimer = TarnwickActivity::scheduledTimer(safetyInterval, safetyTolerance,
            [weak = weak_from_this()] {
                if (const auto monitor = weak.lock())
                    monitor->scheduleRead(noticeDelay);
            },
            *m_environment.activity);
    }
    scheduleRead(0);
}

// Registering connects to the sound server, which may be slow to answer: the watch is made on the
// read queue and handed back here, or cancelled when the monitor has stopped meanwhile.
void ConnectedDevicesMonitor::registerAudioWatch(std::int64_t generation)
{
    m_environment.queue->async([weak = weak_from_this(), generation, make = m_environment.makeAudioWatch,
                                   handler = noticeHandler(generation)] {
        std::shared_ptr<AudioPropertyWatch> watch = make(handler);
        if (!watch)
            return;
        Queue::main().async([weak, generation, watch] {
            const auto monitor = weak.lock();
            // A restart meanwhile also fails this test, and the late watch is cancelled rather
            // than displacing the newer one.
            if (monitor && monitor->m_generation == generation)
                monitor->m_audioWatch = watch;
            else
                watch->cancel();
        });
    });
}

void ConnectedDevicesMonitor::stop()
{
    m_isWatching = false;
    ++m_generation;
    if (m_audioWatch) {
        m_audioWatch->cancel();
        m_audioWatch.reset();
    }
    m_notices.clear();
    if (m_safetyTimer) {
        m_safetyTimer->invalidate();
        m_safetyTimer.reset();
    }
    // Only a read still waiting for its delay is cancelled here; one already handed to the queue
    // runs on, and its result is dropped by generation.
    if (m_readWork) {
        m_readWork->cancel();
        m_readWork.reset();
    }
}

void ConnectedDevicesMonitor::scheduleRead(double delay)
{
    if (!m_isWatching)
        return;
    // Each request replaces the waiting one: notices at 0, 0.1 and 0.2 s give a single read at
    // 0.45 s.
    if (m_readWork)
        m_readWork->cancel();
    m_readWork = Queue::main().asyncAfter(delay, [weak = weak_from_this()] {
        if (const auto monitor = weak.lock())
            monitor->readNow();
    });
}

void ConnectedDevicesMonitor::readNow()
{
    m_readWork.reset();
    // Without an activity monitor the machine counts as in use. A read held back here is not
    // remembered; a later wake, notice or timer tick asks again.
    const bool isActive = !m_environment.activity || m_environment.activity->isActive();
    if (!m_isWatching || !isActive)
        return;
    const std::int64_t generation = m_generation;
    m_environment.queue->async([weak = weak_from_this(), generation, read = m_environment.read] {
        auto devices = read();
        Queue::main().async([weak, generation, devices = std::move(devices)]() mutable {
            const auto monitor = weak.lock();
            if (monitor && monitor->m_generation == generation && !monitor->m_demo)
                monitor->apply(std::move(devices));
        });
    });
}

void ConnectedDevicesMonitor::apply(std::vector<ConnectedDevice> devices)
{
    const auto &shown = m_devices.value();
    // Compared by id with the list still shown, so this must come before setIfChanged. A changed
    // battery level does not make a device new, whereas against an empty list every device is.
    const bool someDeviceIsNew = std::any_of(devices.begin(), devices.end(), [&shown](const ConnectedDevice &device) {
        return std::none_of(shown.begin(), shown.end(), [&](const ConnectedDevice &old) { return old.id == device.id; });
    });
    if (!m_hasRead.value())
        m_hasRead.set(true);
    m_devices.setIfChanged(std::move(devices));
    // A device that has just connected often reports its batteries a moment later.
    if (someDeviceIsNew) {
        // The reread starts about 2.25 s from here, 2.0 s plus the 0.25 s notice delay. It leads
        // to no further one unless another id appears, and does nothing if the watch has stopped.
        Queue::main().asyncAfter(newDeviceRereadDelay, [weak = weak_from_this()] {
            if (const auto monitor = weak.lock())
                monitor->scheduleRead(noticeDelay);
        });
    }
}

} // namespace tarnwick
