/*
 * Checks how changes of the sound server's device list reach a handler, and how devices are
 * numbered. A listener call only queues a run of the handler on the main queue, so the tests cause
 * a change, let the queue run with advance or runUntil, and then count. The first tests need no
 * sound server; those with the server fixture are skipped where PulseAudio cannot run.
 */
#include "SoundServer.h"

#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Devices/AudioPropertyWatch.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;

namespace {

// An address in PulseAudio's form for local sockets, with a path at which no server listens.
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
    // Lets five seconds of virtual time pass, so that a run queued for later would be noticed too.
    advance(5);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(AudioProperties::devices, 0x64657623u);
}

TEST_F(AudioPropertyWatchTest, everyListenerCallQueuesOneRun)
{
    int runs = 0;
    AudioPropertyWatch::Target target { Queue::main(), [&] { ++runs; } };
    // A null target is ignored and adds no run. The three calls after it are not merged into one,
    // and `target` must stay alive until the queue has run them.
    AudioPropertyWatch::listener(nullptr);
    for (int call = 0; call < 3; ++call)
        AudioPropertyWatch::listener(&target);
    EXPECT_EQ(runs, 0) << "never on the listener's own thread";
    advance(0);
    EXPECT_EQ(runs, 3);
}

// Inputs are told from outputs by the top bit: index 7 gives 7 for an output and 0x80000007 for an
// input. An index that needs that bit itself gets no identifier, since output 0x80000000 would
// equal input 0.
TEST(AudioObjectID, OutputsAndInputsNeverShareAnIdentifier)
{
    using D = AudioDevice::Direction;
    struct Row
    {
        D direction;
        std::uint32_t index;
        std::optional<std::uint32_t> identifier;
    };
    const Row rows[] = {
        { D::output, 0, 0u },
        { D::input, 0, 0x8000'0000u },
        { D::output, 7, 7u },
        { D::input, 7, 0x8000'0007u },
        { D::output, 0x7FFF'FFFFu, 0x7FFF'FFFFu },
        { D::input, 0x7FFF'FFFFu, 0xFFFF'FFFFu },
        { D::output, 0x8000'0000u, std::nullopt },
        { D::input, 0x8000'0001u, std::nullopt },
    };
    for (const auto &row : rows)
        EXPECT_EQ(audioObjectID(AudioDevice { row.direction, row.index, "", "", "" }), row.identifier)
            << (row.direction == D::input ? "input " : "output ") << row.index;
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

    // Constructed with the fixture and so before SetUp, which asks whether it is running.
    test::SoundServer server { test::testHome() / "pulse" };
};

TEST_F(AudioPropertyWatchOverServer, loadingAndUnloadingAnOutputRunsTheHandler)
{
    const auto before = identifiers();
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->empty()) << "the null output";

    // The handler holds a copy of this pointer. Once the local one is reset, `alive` expires
    // exactly when the last copy of the handler is destroyed.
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

    // One change may queue more than one run, so the tests wait for the count to rise instead of
    // expecting an exact number.
    const int afterLoading = runs;
    // The server answers load-module with the new module's number and a line break, which is cut
    // off before the number is passed back.
    ASSERT_FALSE(server.control({ "unload-module", module.substr(0, module.find('\n')) }).empty());
    ASSERT_TRUE(runUntil([&] { return runs > afterLoading; }));
    EXPECT_EQ(identifiers(), before);

    watch->cancel();
    // Cancelling a second time must do no harm.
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
    // The handler stays alive until two full seconds after cancelling: still there at 1.9, gone at
    // 2.0.
    advance(1.9);
    EXPECT_FALSE(alive.expired());
    advance(0.1);
    EXPECT_TRUE(alive.expired()) << "and is freed two seconds after it";
}

TEST_F(AudioPropertyWatchOverServer, anOutputAndAnInputOfTheSameIndexKeepTwoIdentifiers)
{
    // The null output is output 0 and its monitor input 0; a new input then takes input index 1,
    // and a second output output index 1.
    ASSERT_FALSE(server.control({ "load-module", "module-null-source", "source_name=tarnwick_input" }).empty());
    ASSERT_FALSE(server.control({ "load-module", "module-null-sink", "sink_name=tarnwick_second" }).empty());
    const auto connection = AudioServer::connect(server.address());
    ASSERT_TRUE(connection);
    const auto devices = connection->devices();
    ASSERT_TRUE(devices);
    const auto sharesAnIndex = [&](const AudioDevice &input) {
        return input.direction == AudioDevice::Direction::input
            && std::any_of(devices->begin(), devices->end(), [&](const AudioDevice &output) {
                   return output.direction == AudioDevice::Direction::output && output.index == input.index;
               });
    };
    // Without an index used by both an input and an output, the check below would pass even if the
    // two kinds shared their numbers.
    ASSERT_TRUE(std::any_of(devices->begin(), devices->end(), sharesAnIndex)) << "no index in both spaces to tell apart";

    auto ids = identifiers();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), devices->size());
    // Sorting puts equal identifiers side by side, which adjacent_find needs to see a repeat.
    std::sort(ids->begin(), ids->end());
    EXPECT_EQ(std::adjacent_find(ids->begin(), ids->end()), ids->end()) << "an identifier repeats";
}

// The server is running here, so the refusals come from the request itself: first another property
// than the device list, then another object than the system one.
TEST_F(AudioPropertyWatchOverServer, onlyTheDeviceListCanBeWatched)
{
    EXPECT_EQ(AudioPropertyWatch::make({ AudioProperties::fourCharacterCode("tran"), AudioProperties::scopeGlobal, 0 },
                  Queue::main(), [] { }, server.address()),
        nullptr);
    EXPECT_EQ(audioObjectIDs(2, AudioProperties::devices, AudioProperties::scopeGlobal, server.address()), std::nullopt);
}

} // namespace
