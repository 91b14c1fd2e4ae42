/*
 * Checks which route a haptic tap takes: dropped after a recent press, played on the multitouch
 * actuators, or passed to the general feedback call. A scripted set of devices counts scans and
 * function lookups and logs what was played, and the tests read the route from those records after
 * calling tap. Its state can be changed at any point because the haptics object shares ownership
 * of it. Time comes from the test loop's clock, which advance moves forward.
 */
#include <TarnwickKit/NowPlaying/HapticTap.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

class FakeActuator final : public HapticActuator
{
public:
    FakeActuator(bool works, std::vector<std::int32_t> &played) : m_works(works), m_played(played) { }
    bool actuate(std::int32_t actuation) override
    {
        // Logged before the outcome is returned, so a device that fails to actuate still leaves an
        // entry.
        m_played.push_back(actuation);
        return m_works;
    }

private:
    bool m_works;
    // Refers to the list in the FakeHapticDevices that opened this actuator, so that object has to
    // outlive it.
    std::vector<std::int32_t> &m_played;
};

class FakeHapticDevices final : public HapticDevices
{
public:
    std::optional<UserInputEvent> currentEvent() override { return event; }
    double systemUptime() override { return uptime; }
    bool resolveActuatorFunctions() override
    {
        ++resolutions;
        return functions;
    }
    std::vector<std::uint64_t> multitouchDeviceIDs() override
    {
        ++scans;
        std::vector<std::uint64_t> ids;
        // The IDs are indexes into devices, which openActuator uses to look the kind up again:
        // three devices give 0, 1 and 2.
        for (std::size_t i = 0; i < devices.size(); ++i)
            ids.push_back(i);
        return ids;
    }
    std::unique_ptr<HapticActuator> openActuator(std::uint64_t id) override
    {
        const auto kind = devices[id];
        if (kind == Device::failsToOpen)
            return nullptr;
        return std::make_unique<FakeActuator>(kind == Device::works, played);
    }
    void performFeedback(HapticPattern pattern) override { fallbacks.push_back(pattern); }

    enum class Device { works, failsToActuate, failsToOpen };

    std::optional<UserInputEvent> event;
    double uptime = 100;
    bool functions = true;
    std::vector<Device> devices;
    int resolutions = 0;
    int scans = 0;
    std::vector<std::int32_t> played;
    std::vector<HapticPattern> fallbacks;
};

class HapticTap : public test::VirtualTimeTest
{
protected:
    // Declared before haptics, whose initialiser reads it.
    std::shared_ptr<FakeHapticDevices> devices = std::make_shared<FakeHapticDevices>();
    TarnwickHaptics haptics { devices, loop.clock() };
};

struct EventCase
{
    const char *name;
    int type;
    // How long before the tap the event happened. With an uptime of 100, 0.05 puts the event at
    // 99.95.
    double ago;
    bool dropped;
};

class HapticTapAfterInput : public HapticTap, public testing::WithParamInterface<EventCase> { };

TEST_P(HapticTapAfterInput, IsDroppedRightAfterTheUsersOwnPress)
{
    const auto &c = GetParam();
    devices->event = UserInputEvent { c.type, devices->uptime - c.ago };
    haptics.tap(HapticPattern::alignment);
    EXPECT_EQ(devices->fallbacks.empty(), c.dropped);
    // The device list is empty here, so a tap that gets through scans once and then falls back.
    EXPECT_EQ(devices->scans, c.dropped ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HapticTapAfterInput, testing::Values(
    EventCase { "mouseUpJustBefore", UserInputEvent::leftMouseUp, 0.05, true },
    EventCase { "otherMouseDown", UserInputEvent::otherMouseDown, 0.01, true },
    EventCase { "keyLongBefore", UserInputEvent::keyDown, 0.15, false },
    EventCase { "scrollIsNoPress", 22, 0.01, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HapticTap, WithoutDevicesItScansOnceInFiveSecondsAndFallsBack)
{
    haptics.tap(HapticPattern::levelChange);
    advance(4);
    haptics.tap(HapticPattern::generic);
    EXPECT_EQ(devices->scans, 1);
    EXPECT_EQ(devices->fallbacks, (std::vector<HapticPattern> { HapticPattern::levelChange, HapticPattern::generic }));
    // 4 + 1.5 puts this tap 5.5 seconds after the first scan, past the five-second limit.
    advance(1.5);
    haptics.tap(HapticPattern::generic);
    EXPECT_EQ(devices->scans, 2);
}

TEST_F(HapticTap, OneWorkingActuatorIsEnoughAndAllAreActuated)
{
    using Device = FakeHapticDevices::Device;
    devices->devices = { Device::failsToActuate, Device::failsToOpen, Device::works };
    haptics.tap(HapticPattern::alignment);
    EXPECT_TRUE(devices->fallbacks.empty());
    // The device that fails to open never gets an actuator, so three devices leave two entries.
    EXPECT_EQ(devices->played, (std::vector<std::int32_t> { 3, 3 }));
    haptics.tap(HapticPattern::levelChange);
    EXPECT_EQ(devices->scans, 1);
    EXPECT_EQ(devices->played.back(), 4);
}

TEST_F(HapticTap, MissingFunctionsAreResolvedOnceAndNeverScan)
{
    devices->functions = false;
    // With a working device present, zero scans can only come from the missing functions.
    devices->devices = { FakeHapticDevices::Device::works };
    haptics.tap(HapticPattern::alignment);
    haptics.tap(HapticPattern::alignment);
    EXPECT_EQ(devices->resolutions, 1);
    EXPECT_EQ(devices->scans, 0);
    EXPECT_EQ(devices->fallbacks.size(), 2u);
}

TEST(HapticTapPatterns, MapToActuations)
{
    EXPECT_EQ(TarnwickHaptics::actuationIdentifier(HapticPattern::alignment), 3);
    EXPECT_EQ(TarnwickHaptics::actuationIdentifier(HapticPattern::levelChange), 4);
    EXPECT_EQ(TarnwickHaptics::actuationIdentifier(HapticPattern::generic), 6);
}

} // namespace
} // namespace tarnwick
