#pragma once

#include <TarnwickKit/Foundation/DemandKeys.h>

#include <TarnwickPlatform/Runtime/Published.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

class PowerSources;

// The battery symbol for a charge, in quarter steps.
std::string batteryLevelSymbol(std::int64_t percent);

// The machine's own battery and power source at one moment.
struct MacBatteryStatus
{
    enum class Tone { lowPower, low, power, battery };

    // A charge of this or less is low.
    static constexpr int lowPercent = 20;

    bool hasBattery = false;
    int percent = 0; // 0 to 100
    bool isCharging = false;
    bool isPluggedIn = false;
    bool isFullyCharged = false;
    std::optional<int> minutesToFull; // only while charging and known
    std::optional<int> minutesToEmpty; // only on battery and known
    bool isEstimating = false; // the system is still working out the time
    bool isLowPowerMode = false;
    std::optional<int> adapterWatts; // only on external power and known

    // No battery, every flag off, no times: where every reading starts.
    static const MacBatteryStatus noBattery;

    MacBatteryStatus() = default;
    // Stores every value as given, but the percent clamped to 0...100.
    MacBatteryStatus(bool hasBattery, int percent, bool isCharging, bool isPluggedIn,
        bool isFullyCharged, std::optional<int> minutesToFull, std::optional<int> minutesToEmpty,
        bool isEstimating, bool isLowPowerMode, std::optional<int> adapterWatts);

    // Reads the status now, from any thread; whatever cannot be read takes its fallback.
    static MacBatteryStatus current();
    static MacBatteryStatus read(PowerSources &sources);

    Tone tone() const;
    std::string symbolName() const;
    std::string stateText() const;
    // Plugged in, yet neither charging nor full: the system holds the charge.
    bool isHolding() const;
    std::optional<int> minutesLeft() const;
    // Short texts; `locale` is an ICU locale identifier, empty for the user's own.
    std::string timeText(std::string_view locale) const;
    std::optional<std::string> detailText(std::string_view locale) const;
    std::string summary() const;

    friend bool operator==(const MacBatteryStatus &, const MacBatteryStatus &) = default;
};

// Publishes the battery status on the main thread whenever the power sources or the low power
// mode change, while some client asks for it. Nothing is read on a timer.
class MacBatteryMonitor : public std::enable_shared_from_this<MacBatteryMonitor>
{
public:
    // The process's monitor over this machine's power sources, made on first use and kept.
    static MacBatteryMonitor &shared();
    // Starts from a live reading of the sources; idle until a demand arrives. Main thread only.
    static std::shared_ptr<MacBatteryMonitor> make(std::shared_ptr<PowerSources> sources);

    const MacBatteryStatus &status() const { return m_status.value(); }
    [[nodiscard]] Subscription subscribeToStatus(Published<MacBatteryStatus>::Handler handler);
    bool isRunning() const { return m_isRunning.value(); }
    [[nodiscard]] Subscription subscribeToIsRunning(Published<bool>::Handler handler);

    const std::optional<MacBatteryStatus> &demo() const { return m_demo; }
    // A status shown instead of the live one while set; clearing it shows a live reading.
    void setDemo(std::optional<MacBatteryStatus> demo);

    // Adds (on) or withdraws (off) a client's key; runs while any key is there.
    void setDemand(const std::string &key, bool on);
    const std::set<std::string> &demands() const { return m_demands.keys(); }

private:
    explicit MacBatteryMonitor(std::shared_ptr<PowerSources> sources);

    void start();
    void stop();
    void refresh();

    std::shared_ptr<PowerSources> m_sources;
    Published<MacBatteryStatus> m_status;
    Published<bool> m_isRunning { false };
    std::optional<MacBatteryStatus> m_demo;
    DemandKeys m_demands;
    // The power-source change events and the low-power-mode observer while running.
    std::optional<Subscription> m_powerSourceObservation;
    std::optional<Subscription> m_powerStateObservation;
};

} // namespace tarnwick
