#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <memory>
#include <string_view>

namespace tarnwick {

class AccessoryBatteryMonitor;
class BarEveryday;

// Keeps the state's devices and first-read flag in step with the accessory battery monitor
// while the module is wanted, holding a demand on the monitor meanwhile.
class BarDeviceBatteriesEngine final : public BarEverydayEngine
{
public:
    static constexpr std::string_view demandKey = "bar.deviceBatteries";

    // Over the process's monitor.
    BarDeviceBatteriesEngine();
    explicit BarDeviceBatteriesEngine(AccessoryBatteryMonitor &monitor);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

private:
    AccessoryBatteryMonitor &m_monitor;
    SubscriptionSet m_watch;
};

} // namespace tarnwick
