#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/System/ExternalDrives.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <memory>
#include <string_view>

namespace tarnwick {

class BarEveryday;

// Copies the monitor's drives, the drives being ejected and the refused ones into the state
// while the module is wanted, holding the monitor's watch meanwhile.
class BarEjectEngine final : public BarEverydayEngine
{
public:
    static constexpr std::string_view demandKey = "bar.eject";

    // Over the process's monitor.
    BarEjectEngine();
    explicit BarEjectEngine(ExternalDrivesMonitor &monitor);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;

private:
    ExternalDrivesMonitor &m_monitor;
    SubscriptionSet m_watch;
};

} // namespace tarnwick
