#pragma once

#include <TarnwickKit/Foundation/DemandKeys.h>
#include <TarnwickKit/Devices/AudioPropertyWatch.h>
#include <TarnwickKit/Devices/ConnectedDevice.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/Signal.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// The shared owner of the connected devices and their batteries. While some client wants them
// (and no demo list is set) it watches the sound server's device list, the power supplies'
// and UPower's change events and the Bluetooth daemon's signals, plus a slow safety timer;
// each notice asks for a read 0.25 s later, so a burst makes one read. Reads run on a queue of
// the monitor's own and hold back while the machine is not in use; a wake reads again. Work
// begun before a start or stop is dropped by its generation. Main thread only.
class ConnectedDevicesMonitor : public std::enable_shared_from_this<ConnectedDevicesMonitor>
{
public:
    static constexpr std::string_view queueLabel = "app.hollowmarsh.devices";
    static constexpr double noticeDelay = 0.25;
    static constexpr double newDeviceRereadDelay = 2.0;
    static constexpr double safetyInterval = 300;
    static constexpr double safetyTolerance = 60;

    struct Environment
    {
        // Reads and merges the sources now; runs on `queue`.
        std::function<std::vector<ConnectedDevice>()> read;
        // Registers the handler (called on the main queue) with each source of change notices
        // but the audio watch; a source that cannot be registered is left out.
        std::function<std::vector<Subscription>(std::function<void()>)> observeChanges;
        // The watch on the audio device list, its handler run on the main queue; none when no
        // sound server lets it register. Runs on `queue`; the watch is then kept on the main
        // thread.
        std::function<std::unique_ptr<AudioPropertyWatch>(std::function<void()>)> makeAudioWatch;
        std::shared_ptr<Queue> queue;
        TarnwickActivity *activity = nullptr;
    };

    static ConnectedDevicesMonitor &shared();
    // Idle until a demand arrives; its wake handler is registered with the activity monitor.
    static std::shared_ptr<ConnectedDevicesMonitor> make(Environment environment);

    const std::vector<ConnectedDevice> &devices() const { return m_devices.value(); }
    [[nodiscard]] Subscription subscribeToDevices(Published<std::vector<ConnectedDevice>>::Handler handler);
    bool hasRead() const { return m_hasRead.value(); }
    [[nodiscard]] Subscription subscribeToHasRead(Published<bool>::Handler handler);
    bool isWatching() const { return m_isWatching; }
    bool hasAudioWatch() const { return m_audioWatch != nullptr; }

    void setWanted(bool wanted, const std::string &key);
    const std::set<std::string> &wanted() const { return m_wanted.keys(); }
    const std::optional<std::vector<ConnectedDevice>> &demo() const { return m_demo; }
    void setDemo(std::optional<std::vector<ConnectedDevice>> demo);

private:
    explicit ConnectedDevicesMonitor(Environment environment);

    void reconcile();
    void start();
    void stop();
    void scheduleRead(double delay);
    void readNow();
    void apply(std::vector<ConnectedDevice> devices);
    void registerAudioWatch(std::int64_t generation);
    // A handler that asks for a read while the monitor lives and `generation` is still current.
    std::function<void()> noticeHandler(std::int64_t generation);

    Environment m_environment;
    Published<std::vector<ConnectedDevice>> m_devices;
    Published<bool> m_hasRead { false };
    std::optional<std::vector<ConnectedDevice>> m_demo;
    DemandKeys m_wanted;
    bool m_isWatching = false;
    std::shared_ptr<AudioPropertyWatch> m_audioWatch;
    std::vector<Subscription> m_notices;
    std::unique_ptr<RepeatingTimer> m_safetyTimer;
    WorkItemHandle m_readWork;
    std::int64_t m_generation = 0;
};

} // namespace tarnwick
