#pragma once

#include <TarnwickPlatform/Runtime/Clock.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The feedback patterns a tap can play, by their raw values.
enum class HapticPattern { generic = 0, alignment = 1, levelChange = 2 };

// The application's current input event: its raw type and when it happened on the uptime clock.
struct UserInputEvent
{
    // Mouse buttons down and up (left, right, other) and keys down and up.
    enum Type : int {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        keyDown = 10,
        keyUp = 11,
        otherMouseDown = 25,
        otherMouseUp = 26,
    };

    int type = 0;
    double timestamp = 0; // seconds of system uptime
};

// One opened trackpad actuator.
class HapticActuator
{
public:
    virtual ~HapticActuator() = default;
    // True when it played the actuation.
    virtual bool actuate(std::int32_t actuation) = 0;
};

// What the tap needs from the machine: the input event, the actuators and the fallback performer.
class HapticDevices
{
public:
    virtual ~HapticDevices() = default;

    virtual std::optional<UserInputEvent> currentEvent() = 0;
    virtual double systemUptime() = 0;
    // Whether the three actuator functions resolve (asked once).
    virtual bool resolveActuatorFunctions() = 0;
    virtual std::vector<std::uint64_t> multitouchDeviceIDs() = 0;
    // Creates and opens the actuator of a device; nothing when either step fails.
    virtual std::unique_ptr<HapticActuator> openActuator(std::uint64_t deviceID) = 0;
    virtual void performFeedback(HapticPattern pattern) = 0;
};

// One short haptic tap on the trackpad, dropped when it follows the user's own click or key
// press by less than 0.1 s, played by the actuators when there are any, else by the fallback.
class TarnwickHaptics
{
public:
    static constexpr double userEventWindow = 0.1;
    static constexpr double rescanInterval = 5.0;

    // Linux has no trackpad actuators and no haptic performer: every tap plays nothing.
    static TarnwickHaptics &shared();
    explicit TarnwickHaptics(std::shared_ptr<HapticDevices> devices,
                             const Clock &clock = Clock::system());

    void tap(HapticPattern pattern);
    bool followsUserEvent();
    // True when at least one actuator played the actuation.
    bool actuate(std::int32_t actuation);

    static std::int32_t actuationIdentifier(HapticPattern pattern);

private:
    bool hasActuatorFunctions();
    void scanIfDue();

    std::shared_ptr<HapticDevices> m_devices;
    const Clock &m_clock;
    std::optional<bool> m_functions;
    std::vector<std::unique_ptr<HapticActuator>> m_actuators;
    std::optional<Date> m_lastScan; // none: the distant past
};

} // namespace tarnwick
