#include "SoundServer.h"

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Devices/AudioPropertyWatch.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;

namespace {

const std::string audioNowhere = "unix:/nonexistent/tarnwick/native";

class AudioPropertyWatchTest : public test::VirtualTimeTest
{
};

TEST_F(AudioPropertyWatchTest, withoutASoundServerNothingIsMade)
{
    int runs = 0;
    EXPECT_EQ(AudioPropertyWatch::make(AudioProperties::deviceList, Queue::main(), [&] { ++runs; }, audioNowhere), nullptr);
    EXPECT_EQ(audioObjectIDs(AudioProperties::systemObject, AudioProperties::devices,
                  AudioProperties::scopeGlobal, audioNowhere),
        std::nullopt);
    advance(5);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(AudioProperties::devices, 0x64657623u);
}

TEST_F(AudioPropertyWatchTest, everyListenerCallQueuesOneRun)
{
    int runs = 0;
    AudioPropertyWatch::Target target { Queue::main(), [&] { ++runs; } };
    AudioPropertyWatch::listener(nullptr);
    for (int call = 0; call < 3; ++call)
        AudioPropertyWatch::listener(&target);
    EXPECT_EQ(runs, 0) << "never on the listener's own thread";
    advance(0);
    EXPECT_EQ(runs, 3);
}

class AudioPropertyWatchOverServer : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        if (!server.isRunning())
            GTEST_SKIP() << "pulseaudio cannot run on this machine: no sound server to watch";
    }

    std::optional<std::vector<std::uint32_t>> identifiers() const
    {
        return audioObjectIDs(AudioProperties::systemObject, AudioProperties::devices,
            AudioProperties::scopeGlobal, server.address());
    }

    test::SoundServer server { test::testHome() / "pulse" };
};

TEST_F(AudioPropertyWatchOverServer, loadingAndUnloadingAnOutputRunsTheHandler)
{
    const auto before = identifiers();
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->empty()) << "the null output";

    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> alive = sentinel;
    int runs = 0;
    auto watch = AudioPropertyWatch::make(
        AudioProperties::deviceList, Queue::main(), [&runs, sentinel] { ++runs; }, server.address());
    sentinel.reset();
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isRegistered());
    EXPECT_EQ(watch->object(), AudioProperties::systemObject);

    const std::string module = server.control({ "load-module", "module-null-sink", "sink_name=tarnwick_second" });
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(runUntil([&] { return runs > 0; }));
    EXPECT_EQ(identifiers()->size(), before->size() + 1);

    const int afterLoading = runs;
    ASSERT_FALSE(server.control({ "unload-module", module.substr(0, module.find('\n')) }).empty());
    ASSERT_TRUE(runUntil([&] { return runs > afterLoading; }));
    EXPECT_EQ(identifiers(), before);

    watch->cancel();
    watch->cancel();
    EXPECT_FALSE(watch->isRegistered());
    watch.reset();
    // Notices of the unloading already queued may still run; only new ones must not.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    const int afterCancel = runs;
    server.control({ "load-module", "module-null-sink", "sink_name=tarnwick_third" });
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(runs, afterCancel) << "no handler runs once cancelled";

    EXPECT_FALSE(alive.expired()) << "the target outlives the removal";
    advance(1.9);
    EXPECT_FALSE(alive.expired());
    advance(0.1);
    EXPECT_TRUE(alive.expired()) << "and is freed two seconds after it";
}

TEST_F(AudioPropertyWatchOverServer, onlyTheDeviceListCanBeWatched)
{
    EXPECT_EQ(AudioPropertyWatch::make({ AudioProperties::fourCharacterCode("tran"), AudioProperties::scopeGlobal, 0 },
                  Queue::main(), [] { }, server.address()),
        nullptr);
    EXPECT_EQ(audioObjectIDs(2, AudioProperties::devices, AudioProperties::scopeGlobal, server.address()), std::nullopt);
}

} // namespace
