/*
 * Turns device-manager events for one subsystem into handler calls through a relay. The reader
 * watches the monitor's descriptor; when it is readable, the queued devices are drained and the
 * relay posted at most once. The returned subscription keeps monitor and reader alive, and
 * cancelling it tears both down.
 */
#include <TarnwickPlatform/Devices/UdevWatcher.h>

#include <TarnwickPlatform/Support/DescriptorWatcher.h>
#include <TarnwickPlatform/Support/MainQueueRelay.h>

#include <libudev.h>
#include <memory>

namespace tarnwick::UdevWatcher {

namespace {

// The monitor and the thread that reads it; the thread stops before the monitor goes.
struct Watch
{
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    std::unique_ptr<DescriptorWatcher> reader;

    ~Watch()
    {
        reader.reset();
        udev_monitor_unref(monitor);
        udev_unref(context);
    }
};

bool drained(udev_monitor *monitor)
{
    bool any = false;
    while (udev_device *device = udev_monitor_receive_device(monitor)) {
        udev_device_unref(device);
        any = true;
    }
    return any;
}

} // namespace

std::optional<Subscription> watch(const std::string &subsystem, std::function<void()> handler)
{
    auto watch = std::make_shared<Watch>();
    watch->context = udev_new();
    if (!watch->context)
        return std::nullopt;
    // "udev" selects events sent after the udev rules have run, not the raw kernel ones.
    watch->monitor = udev_monitor_new_from_netlink(watch->context, "udev");
    if (!watch->monitor
        || udev_monitor_filter_add_match_subsystem_devtype(
               watch->monitor, subsystem.c_str(), nullptr)
            < 0
        || udev_monitor_enable_receiving(watch->monitor) < 0)
        return std::nullopt;
    auto relay = std::make_shared<MainQueueRelay>(std::move(handler));
    udev_monitor *monitor = watch->monitor;
    // The callback takes the bare monitor pointer: holding the shared Watch, which owns the
    // reader, would form a cycle.
    watch->reader = DescriptorWatcher::start(udev_monitor_get_fd(monitor), [monitor, relay] {
        if (drained(monitor))
            relay->post();
    });
    if (!watch->reader)
        return std::nullopt;
    return Subscription([watch, relay]() mutable {
        // Stopping the reader first means no post can come after the cancel.
        watch.reset();
        relay->cancel();
    });
}

} // namespace tarnwick::UdevWatcher
