/*
 * Plays a short haptic tap through whatever HapticDevices provides. A tap first has to pass the
 * check against the user's latest input event, then goes to the opened actuators, and reaches the
 * performer only when none of them played it. The answer about the actuator functions is kept for
 * good, while an empty set of actuators is looked up again after a pause.
 */
#include <TarnwickKit/NowPlaying/HapticTap.h>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

constexpr std::array<int, 8> directInputTypes {
    UserInputEvent::leftMouseDown, UserInputEvent::leftMouseUp,
    UserInputEvent::rightMouseDown, UserInputEvent::rightMouseUp,
    UserInputEvent::otherMouseDown, UserInputEvent::otherMouseUp,
    UserInputEvent::keyDown, UserInputEvent::keyUp,
};

// The Linux machine: no actuator library, no trackpads to drive, no haptic performer.
class UnavailableHapticDevices final : public HapticDevices
{
public:
    std::optional<UserInputEvent> currentEvent() override { return std::nullopt; }
    double systemUptime() override { return 0; }
    bool resolveActuatorFunctions() override { return false; }
    std::vector<std::uint64_t> multitouchDeviceIDs() override { return {}; }
    std::unique_ptr<HapticActuator> openActuator(std::uint64_t) override { return nullptr; }
    void performFeedback(HapticPattern) override { }
};

} // namespace

TarnwickHaptics &TarnwickHaptics::shared()
{
    static TarnwickHaptics haptics(std::make_shared<UnavailableHapticDevices>());
    return haptics;
}

TarnwickHaptics::TarnwickHaptics(std::shared_ptr<HapticDevices> devices, const Clock &clock)
    : m_devices(std::move(devices)), m_clock(clock)
{
}

void TarnwickHaptics::tap(HapticPattern pattern)
{
    if (followsUserEvent())
        return;
    if (actuate(actuationIdentifier(pattern)))
        return;
    m_devices->performFeedback(pattern);
}

bool TarnwickHaptics::followsUserEvent()
{
    const auto event = m_devices->currentEvent();
    if (!event || std::ranges::find(directInputTypes, event->type) == directInputTypes.end())
        return false;
    // With the 0.1 s window, a click 0.05 s ago drops the tap and one 0.2 s ago lets it through.
    return m_devices->systemUptime() - event->timestamp < userEventWindow;
}

bool TarnwickHaptics::actuate(std::int32_t actuation)
{
    if (!hasActuatorFunctions())
        return false;
    scanIfDue();
    bool played = false;
    for (const auto &actuator : m_actuators)
        played = actuator->actuate(actuation) || played;
    return played;
}

std::int32_t TarnwickHaptics::actuationIdentifier(HapticPattern pattern)
{
    switch (pattern) {
    case HapticPattern::alignment: return 3;
    case HapticPattern::levelChange: return 4;
    case HapticPattern::generic: break;
    }
    return 6;
}

bool TarnwickHaptics::hasActuatorFunctions()
{
    if (!m_functions)
        m_functions = m_devices->resolveActuatorFunctions();
    return *m_functions;
}

void TarnwickHaptics::scanIfDue()
{
    const Date now = m_clock.now();
    // Once an actuator is open there are no more scans; after a scan that opened none, the next
    // has to wait more than 5 s.
    if (!m_actuators.empty() || (m_lastScan && now.secondsSince(*m_lastScan) <= rescanInterval))
        return;
    m_lastScan = now;
    std::vector<std::unique_ptr<HapticActuator>> opened;
    for (const auto deviceID : m_devices->multitouchDeviceIDs()) {
        if (auto actuator = m_devices->openActuator(deviceID))
            opened.push_back(std::move(actuator));
    }
    m_actuators = std::move(opened);
}

} // namespace tarnwick
