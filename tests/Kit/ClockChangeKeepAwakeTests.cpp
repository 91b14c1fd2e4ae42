/*
 * Checks how a keep-awake share reacts when the wall clock is set. The fixture's share reads its
 * time from the test clock plus an offset, so a test can jump ahead, signal the change through the
 * shared watch and then drain the loop.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickPlatform/Time/ClockChangeWatch.h>

using namespace tarnwick;

namespace {

class ClockChangeKeepAwakeTest : public test::SharedStoreTest
{
protected:
    std::shared_ptr<KeepAwakeShare> makeShare()
    {
        return KeepAwakeShare::make([this] { return clock().now().adding(shift); },
            [] { return std::optional<Date> { Date { 1'700'000'000 } }; },
            [] { return std::vector<RunningApplication> {}; }, clockChanges);
    }

    ClockChangeWatch clockChanges;
    double shift = 0;
};

TEST_F(ClockChangeKeepAwakeTest, SettingTheClockPastTheEndEndsTheSessionAtOnce)
{
    const auto share = makeShare();
    share->start(10, SharedKeepAwake::Mode::display);
    // Eleven minutes passes the ten-minute end, yet draining the loop leaves the session in place
    // until the watch signals.
    shift = 11 * 60;
    loop.runUntilIdle();
    EXPECT_TRUE(share->session().value());

    clockChanges.clockWasSet();
    loop.runUntilIdle();
    EXPECT_FALSE(share->session().value());
    EXPECT_FALSE(share->document().value().session);
}

TEST_F(ClockChangeKeepAwakeTest, AChangeAfterTheShareIsGoneReachesNothing)
{
    std::weak_ptr<KeepAwakeShare> weak;
    {
        const auto share = makeShare();
        share->start(10, SharedKeepAwake::Mode::system);
        weak = share;
    }
    clockChanges.clockWasSet();
    loop.runUntilIdle();
    EXPECT_TRUE(weak.expired());
    // A fresh document still holds the session, so neither the share's destruction nor the later
    // signal ended it.
    SharedDocument<SharedKeepAwake> document(std::string(SharedKeepAwake::documentName), {});
    EXPECT_TRUE(document.value().session);
}

} // namespace
