#pragma once

#include <TarnwickKit/Foundation/DemandKeys.h>

#include <TarnwickKit/System/AccessoryBattery.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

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

// Keeps the connected accessories and their batteries up to date while some client asks for
// them: it reads at once, again when the system announces a change of the accessories, and
// every minute while the machine is in use. Reads run on a queue of their own, one at a time;
// a result is applied, on the main thread, only in the run that asked for it.
class AccessoryBatteryMonitor : public std::enable_shared_from_this<AccessoryBatteryMonitor>
{
public:
    static constexpr double interval = 60;
    static constexpr double tolerance = 12;
    static constexpr std::string_view queueLabel = "app.hollowmarsh.kit.accessory-batteries";

    // What the monitor reads and listens to.
    struct Environment
    {
        // Reads the devices now; runs on `queue`.
        std::function<std::vector<AccessoryBattery>()> read;
        // Registers the handler (called on the main queue) with each source of change
        // announcements; a source that cannot be registered is left out.
        std::function<std::vector<Subscription>(std::function<void()>)> observeChanges;
        std::shared_ptr<Queue> queue;
        TarnwickActivity *activity = nullptr;
    };

    // The process's monitor, made on first use and kept.
    static AccessoryBatteryMonitor &shared();
    // Stopped until a demand arrives. Main thread only.
    static std::shared_ptr<AccessoryBatteryMonitor> make(Environment environment);

    const std::vector<AccessoryBattery> &devices() const { return m_devices.value(); }
    [[nodiscard]] Subscription subscribeToDevices(
        Published<std::vector<AccessoryBattery>>::Handler handler);
    bool hasRead() const { return m_hasRead.value(); }
    [[nodiscard]] Subscription subscribeToHasRead(Published<bool>::Handler handler);
    bool isRunning() const { return m_isRunning.value(); }
    [[nodiscard]] Subscription subscribeToIsRunning(Published<bool>::Handler handler);

    const std::optional<std::vector<AccessoryBattery>> &demo() const { return m_demo; }
    // A list shown instead of live readings while set; every assignment applies the demo rule.
    void setDemo(std::optional<std::vector<AccessoryBattery>> demo);

    void setDemand(const std::string &key, bool on);
    const std::set<std::string> &demands() const { return m_demands.keys(); }

private:
    explicit AccessoryBatteryMonitor(Environment environment);

    void start();
    void stop();
    void refresh();
    void apply(std::vector<AccessoryBattery> devices, std::int64_t generation);
    void demoChanged();

    Environment m_environment;
    Published<std::vector<AccessoryBattery>> m_devices;
    Published<bool> m_hasRead { false };
    Published<bool> m_isRunning { false };
    std::optional<std::vector<AccessoryBattery>> m_demo;
    DemandKeys m_demands;
    std::unique_ptr<RepeatingTimer> m_timer;
    std::vector<Subscription> m_notifyTokens;
    bool m_reading = false;
    bool m_readAgain = false;
    std::int64_t m_generation = 0;
};

} // namespace tarnwick
