#pragma once

#include <TarnwickKit/System/MacChip.h>
#include <TarnwickKit/System/SMCReader.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// One fan's speeds, in revolutions per minute.
struct MacFanReading
{
    int index = 0; // the number its SMC keys carry, from 0
    double rpm = 0;
    double minimum = 0;
    double maximum = 0;

    // None unless the speeds are believable: a maximum of 500 to 12000, a speed from 0 to 1.25 ×
    // the maximum, a minimum (0 when absent) from 0 to below the maximum.
    static std::optional<MacFanReading> make(int index, std::optional<double> rpm,
        std::optional<double> minimum, std::optional<double> maximum);

    // The speed as a share of the maximum, 0...1.
    double share() const;
    bool isStopped() const { return rpm < 1; }

    friend bool operator==(const MacFanReading &, const MacFanReading &) = default;
};

// The temperatures, in degrees Celsius, and the fans at one moment; what cannot be read is absent.
struct MacSensorsReading
{
    std::optional<double> cpu;
    std::optional<double> soc;
    std::optional<double> gpu;
    std::optional<double> battery;
    std::vector<MacFanReading> fans; // in fan-index order

    std::optional<double> &operator[](MacSensorPart part);
    const std::optional<double> &operator[](MacSensorPart part) const;
    bool hasProcessorTemperature() const { return cpu || soc; }

    friend bool operator==(const MacSensorsReading &, const MacSensorsReading &) = default;
};

enum class MacTemperatureLevel { normal, warm, hot };

namespace MacTemperatureLevels {

struct Thresholds
{
    double warm;
    double hot;
};

std::string_view toString(MacTemperatureLevel level);
std::optional<MacTemperatureLevel> fromString(std::string_view text);
// As its raw value, a single string.
nlohmann::json toJSON(MacTemperatureLevel level);
std::optional<MacTemperatureLevel> fromJSON(const nlohmann::json &json);

Thresholds thresholds(MacSensorPart part);
// Hot at or above the hot threshold, warm at or above the warm one; a value that is not a
// number is normal.
MacTemperatureLevel level(MacSensorPart part, double celsius);

} // namespace MacTemperatureLevels

namespace MacSensorMath {

// The mean of the finite values within the range; none when none is.
std::optional<double> mean(const std::vector<double> &values, CelsiusRange within);
CelsiusRange gaugeRange(MacSensorPart part);
// Where the temperature stands on the part's gauge, 0...1.
double gaugeFraction(MacSensorPart part, double celsius);

} // namespace MacSensorMath

// Bridges short gaps: a missing value is replaced by the last good one while it is young enough.
struct MacSensorHold
{
    double duration = 0; // seconds
    std::optional<std::pair<double, Date>> last;

    explicit MacSensorHold(double duration)
        : duration(duration)
    {
    }

    std::optional<double> accept(std::optional<double> value, Date now);
};

// What the sensors reader reads through.
class MacSensorsBackend
{
public:
    virtual ~MacSensorsBackend() = default;
    virtual std::optional<double> smcValue(std::string_view key) = 0;
    virtual std::vector<HIDTemperatureSensors::Reading> hidTemperatures(
        const std::vector<std::string> &prefixes)
        = 0;
    // Releases what the backend holds open.
    virtual void close() = 0;
};

// The machine's SMC and HID sensors, each opened on first use and kept until close; a failed
// open is not tried again before then. Used only under its reader's lock.
class MacSensorsLiveBackend final : public MacSensorsBackend
{
public:
    explicit MacSensorsLiveBackend(std::filesystem::path root = "/")
        : m_root(std::move(root))
    {
    }

    std::optional<double> smcValue(std::string_view key) override;
    std::vector<HIDTemperatureSensors::Reading> hidTemperatures(
        const std::vector<std::string> &prefixes) override;
    void close() override;

private:
    std::filesystem::path m_root;
    std::shared_ptr<SMCReader> m_smc;
    bool m_smcOpened = false;
    std::shared_ptr<HIDTemperatureSensors> m_hid;
    bool m_hidOpened = false;
};

// Turns the chip's sensors and fans into one small reading. For each part it chooses a source
// from the chip's candidates and the hardware monitors' once, averages its believable values on every read and bridges
// short gaps with the last good value. Safe from any thread.
class MacSensorsReader
{
public:
    // How long after a pick an uncovered part makes the reader look again.
    static constexpr double relookInterval = 60;
    static constexpr double holdDuration = 10;

    // Without a backend the reader reads the machine's own sensors.
    static std::shared_ptr<MacSensorsReader> make(
        MacChip chip, std::shared_ptr<MacSensorsBackend> backend = nullptr);

    MacSensorsReading read(Date now);
    // Closes the backend and forgets every choice; the next read picks again.
    void reset();
    std::map<MacSensorPart, MacSensorSource> chosenSources();
    const MacChip &chip() const { return m_chip; }
    // Lines describing what the reader reads, after one read.
    std::vector<std::string> diagnostics(Date now);

private:
    MacSensorsReader(MacChip chip, std::shared_ptr<MacSensorsBackend> backend);

    bool isCovered() const;
    void pick(Date now);
    std::optional<MacSensorSource> choose(MacSensorPart part);
    std::vector<double> valuesOf(const MacSensorSource &source);
    std::vector<MacFanReading> readFans();
    std::string describe(MacSensorPart part, std::optional<double> value);

    const MacChip m_chip;
    const std::shared_ptr<MacSensorsBackend> m_backend;
    std::map<MacSensorPart, MacSensorSource> m_chosen;
    std::optional<int> m_fanCount;
    std::optional<Date> m_lastLook;
    std::map<MacSensorPart, MacSensorHold> m_holds;
    std::mutex m_lock;
};

} // namespace tarnwick
