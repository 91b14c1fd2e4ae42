/*
 * Provides fakes and a fixture with which tests drive a real NowPlayingMonitor without players, a
 * trackpad or real waiting. The fixture fills the monitor's environment with the fakes, its
 * virtual clock and a queue on the same loop, and makes a fake stream the monitor's control. Tests
 * fill the public tables and flags to choose the answers, act on the monitor, and then read the
 * public counters.
 */
#pragma once

#include <TarnwickKit/NowPlaying/HapticTap.h>
#include <TarnwickKit/NowPlaying/NowPlayingMonitor.h>
#include <TarnwickKit/NowPlaying/ScriptedPlayers.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <Support/VirtualTime.h>

#include <map>

namespace tarnwick::test {

// A stream that only says whether a bridge input is open.
class FakeStreamControl final : public NowPlayingStreamControl
{
public:
    void start() override { ++starts; }
    void stop() override
    {
        // Stopping also closes the bridge input, but start() does not open it: a test sets the
        // flag itself.
        ++stops;
        bridgeInput = false;
    }
    bool hasBridgeInput() const override { return bridgeInput; }

    bool bridgeInput = false;
    int starts = 0;
    int stops = 0;
};

// Scripted players answering from a table; every call counted.
class FakeScriptedPlayers final : public ScriptedPlayerBackend
{
public:
    std::set<std::string> runningBundleIdentifiers() override
    {
        ++runningCalls;
        return running;
    }
    std::optional<bool> permission(const std::string &bundleIdentifier) override
    {
        // A bundle missing from the table counts as permitted. An entry may also hold no value,
        // which is passed on as it is, so a test can give yes, no or undecided.
        const auto found = permissions.find(bundleIdentifier);
        return found == permissions.end() ? std::optional(true) : found->second;
    }
    Reply read(const std::string &bundleIdentifier) override
    {
        // Noted before the lookup, so a read that finds no answer is in the list too. The name in
        // the reply is the same for each bundle.
        reads.push_back(bundleIdentifier);
        const auto found = answers.find(bundleIdentifier);
        return { found == answers.end() ? std::nullopt : std::optional(found->second), "Player.app" };
    }

    std::set<std::string> running;
    std::map<std::string, std::optional<bool>> permissions;
    std::map<std::string, std::string> answers;
    std::vector<std::string> reads;
    int runningCalls = 0;
};

// Counts the taps that reached the fallback performer.
class CountingHaptics final : public HapticDevices
{
public:
    std::optional<UserInputEvent> currentEvent() override { return std::nullopt; }
    double systemUptime() override { return 0; }
    // With no functions, no device IDs and no actuator on offer, a tap is left with
    // performFeedback(), where it is counted.
    bool resolveActuatorFunctions() override { return false; }
    std::vector<std::uint64_t> multitouchDeviceIDs() override { return {}; }
    std::unique_ptr<HapticActuator> openActuator(std::uint64_t) override { return nullptr; }
    void performFeedback(HapticPattern) override { ++feedbacks; }

    int feedbacks = 0;
};

// A monitor in virtual time whose scripts and decoding run on the same loop.
class NowPlayingMonitorTest : public VirtualTimeTest
{
protected:
    std::shared_ptr<NowPlayingMonitor> makeMonitor(std::shared_ptr<ScriptedPlayerBackend> scripted = nullptr)
    {
        NowPlayingMonitor::Environment environment;
        // The environment takes plain pointers to members of the fixture, so the monitor must not
        // be used once the fixture is gone. A monitor held by a derived fixture is released before
        // these members.
        environment.activity = &activity;
        environment.clock = &clock();
        environment.haptics = &haptics;
        environment.scriptedPlayers = std::move(scripted);
        environment.workQueue = &workQueue;
        environment.findIcon = [this](const std::string &bundleIdentifier) -> std::optional<ApplicationIcon> {
            // Counted before the search, so misses count as well. The table is read at each call,
            // and a test may still add icons after the monitor is made.
            ++iconLookups;
            const auto found = iconFiles.find(bundleIdentifier);
            if (found == iconFiles.end())
                return std::nullopt;
            return ApplicationIcon { found->second };
        };
        auto monitor = NowPlayingMonitor::make(std::move(environment));
        monitor->setStreamControl(stream);
        return monitor;
    }

    TarnwickActivity activity { nullptr };
    // Declared before `haptics`, which is built from it; members are initialised in the order of
    // their declaration.
    std::shared_ptr<CountingHaptics> hapticDevices = std::make_shared<CountingHaptics>();
    TarnwickHaptics haptics { hapticDevices, loop.clock() };
    LoopQueue workQueue { "test.nowplaying.work", loop };
    std::shared_ptr<FakeStreamControl> stream = std::make_shared<FakeStreamControl>();
    std::map<std::string, std::string> iconFiles;
    int iconLookups = 0;
};

// The app ID is the key up to its first colon: "org.example.Player:12" gives "org.example.Player".
// A key without a colon is taken whole.
inline NowPlayingSource playerSource(const std::string &key, bool playing, const std::string &title = "Song")
{
    NowPlayingSource source;
    source.origin = NowPlayingSource::Origin::player(key);
    source.appID = key.substr(0, key.find(':'));
    source.title = title;
    source.isPlaying = playing;
    return source;
}

// Keeps the order of the list, so comparing the result also checks how the sources are sorted.
inline std::vector<std::string> idsOf(const std::vector<NowPlayingSource> &sources)
{
    std::vector<std::string> ids;
    for (const auto &source : sources)
        ids.push_back(source.id());
    return ids;
}

} // namespace tarnwick::test
