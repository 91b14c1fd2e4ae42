/*
 * Runs the stopwatch engine inside a real hub, from a click to the shared document and back to the
 * hub's state, the options view and the item's label. Time is virtual, so elapsed times are exact.
 * Tests read the outcome twice: from the hub, which is what the interface shows, and from a
 * separately opened document, which is what was saved. The engine works only while the hub is told
 * that the stopwatch module is wanted, so most tests start with startStopwatch().
 */
#include <TarnwickBar/Everyday/BarStopwatchModule.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <Support/FakeLocation.h>
#include <Support/FileFailures.h>
#include <Support/VirtualTime.h>
#include <TarnwickBarCore/Everyday/BarEverydayItems.h>

#include <gtest/gtest.h>
#include "EverydaySetup.h"

namespace tarnwick {
namespace {

// What the stopwatches file holds now, read as a sibling app would.
SharedStopwatches stored()
{
    // Opened anew on each call, so an expectation sees what was written and not the engine's own
    // copy.
    SharedDocument<SharedStopwatches> document(
        std::string(SharedStopwatches::documentName), BarStopwatchEngine::defaultValue());
    return document.value();
}

// Picks the entry with this program's fixed stopwatch id; entries taken over from elsewhere have
// other ids. Nothing is returned once a reset has removed the entry.
std::optional<SharedStopwatch> own(const SharedStopwatches &value)
{
    for (const auto &stopwatch : value.stopwatches) {
        if (stopwatch.id == BarStopwatchText::stopwatchID())
            return stopwatch;
    }
    return std::nullopt;
}

// The real hub and engine in virtual time; clicks act at the loop's time.
class BarStopwatchTest : public test::VirtualTimeTest
{
protected:
    BarStopwatchTest()
    {
        auto setup = test::everydaySetup(clock(), location);
        hub = BarEveryday::make(std::move(setup));
    }
    // Stops the hub while the base class's clock and loop still exist, since the derived
    // destructor runs first.
    ~BarStopwatchTest() override { hub->stop(); }

    std::shared_ptr<BarStopwatchEngine> startStopwatch()
    {
        // Wanting the module is what brings the engine up; calling setWanted with empty sets takes
        // it down again.
        hub->setWanted({ BarModuleID::stopwatch }, {});
        return BarStopwatchEngine::of(hub.get());
    }

    // The result tells whether the answer was carried out: it is false for answers that are not
    // the stopwatch's, when no engine runs, and when the start could not be saved.
    bool click(BarClick answer) { return BarStopwatchEngine::performClick(hub.get(), answer, clock().now()); }

    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarStopwatchTest, aFirstStartBeginsAtZero)
{
    const auto engine = startStopwatch();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->document(), nullptr);
    EXPECT_EQ(engine->document()->value(), SharedStopwatches {});
    EXPECT_EQ(hub->state().stopwatch, std::nullopt);

    BarStopwatchOptions options(hub, clock());
    // The model holds the detail text, the toggle button's title and whether there is anything to
    // reset.
    EXPECT_EQ(options.model(), (BarStopwatchOptionsModel { "At zero", "Start", false }));
    EXPECT_FALSE(options.resetButton().isEnabled());
}

TEST_F(BarStopwatchTest, aFirstStartTakesOverTheSiblingsStopwatchWidgetsButNotAsItsOwn)
{
    // Written before the engine starts, because the takeover happens on its first start. Of the
    // three widgets, two are stopwatches and the note is skipped, hence two entries below.
    UserDefaults(UserDefaults::fileForDomain(JettyWidgetRecord::jettyDefaultsDomain))
        .setData("widgets",
            R"([{"id":"11111111-1111-4111-8111-111111111111","kind":"stopwatch","options":{"run":"{\"banked\":12}"}},)"
            R"({"id":"22222222-2222-4222-8222-222222222222","kind":"stopwatch","options":{"run":"{\"banked\":3}"}},)"
            R"({"id":"33333333-3333-4333-8333-333333333333","kind":"note","options":{}}])");

    startStopwatch();

    const SharedStopwatches value = stored();
    EXPECT_EQ(value.stopwatches.size(), 2u);
    EXPECT_EQ(value.imported, std::vector<std::string> { "app.hollowmarsh.jetty" });
    EXPECT_EQ(hub->state().stopwatch, std::nullopt);
}

TEST_F(BarStopwatchTest, aClickStartsItAndASecondOne42SecondsLaterPausesIt)
{
    startStopwatch();
    BarStopwatchOptions options(hub, clock());
    const Date started = clock().now();

    ASSERT_TRUE(click(BarClick::toggleStopwatch));
    ASSERT_TRUE(hub->state().stopwatch.has_value());
    EXPECT_EQ(hub->state().stopwatch->startedAt, started);
    EXPECT_EQ(own(stored())->startedAt, started);
    // The display drops the fraction: 5.5 seconds reads 0:05.
    advance(5.5);
    EXPECT_EQ(options.model(), (BarStopwatchOptionsModel { "Running at 0:05", "Pause", true }))
        << "the hub's second ticks redraw it";

    // 5.5 + 36.5 = 42 seconds since the start, which the pause moves into the banked time.
    advance(36.5);
    ASSERT_TRUE(click(BarClick::toggleStopwatch));
    const auto paused = own(stored());
    ASSERT_TRUE(paused.has_value());
    EXPECT_FALSE(paused->isRunning());
    EXPECT_EQ(paused->banked, 42);
    EXPECT_EQ(options.model(), (BarStopwatchOptionsModel { "Paused at 0:42", "Start", true }));
}

TEST_F(BarStopwatchTest, resetWhileRunningTakesItOutOfTheDocument)
{
    startStopwatch();
    BarStopwatchOptions options(hub, clock());
    options.toggleButton().click();
    // 3600 + 300 + 3.5 = 3903.5 seconds, shown as 1:05:03 now that there is an hour to show.
    advance(3600 + 5 * 60 + 3.5);
    EXPECT_EQ(options.model().detail, "Running at 1:05:03");
    const auto written = stored();

    options.resetButton().click();
    EXPECT_EQ(own(stored()), std::nullopt);
    EXPECT_EQ(hub->state().stopwatch, std::nullopt);
    EXPECT_EQ(options.model(), (BarStopwatchOptionsModel { "At zero", "Start", false }));

    // The revision shows whether the document was touched: a reset at zero is still answered with
    // true but must not write.
    const auto revision = BarStopwatchEngine::of(hub.get())->document()->revision();
    EXPECT_TRUE(click(BarClick::resetStopwatch)) << "at zero already: nothing to write";
    EXPECT_EQ(BarStopwatchEngine::of(hub.get())->document()->revision(), revision);
}

// A press held half a second reaches the engine as the reset answer (the menu bar's gesture).
TEST_F(BarStopwatchTest, theHoldToResetAnswerPausesAndResetsAtThatMoment)
{
    startStopwatch();
    click(BarClick::toggleStopwatch);
    advance(9);
    // The static reset works on a copy in memory, so the saved run is still there for the click
    // below to reset through the engine.
    SharedStopwatches value = stored();
    BarStopwatchEngine::reset(value, clock().now());
    EXPECT_EQ(own(value), std::nullopt);

    ASSERT_TRUE(click(BarClick::resetStopwatch));
    EXPECT_EQ(own(stored()), std::nullopt);
    // These answers belong to other parts of the bar, and the stopwatch engine declines them.
    EXPECT_FALSE(click(BarClick::panel));
    EXPECT_FALSE(click(BarClick::toggleKeepAwake));
}

TEST_F(BarStopwatchTest, aSiblingStartingTheSameStopwatchShowsAtOnce)
{
    startStopwatch();
    BarStopwatchOptions options(hub, clock());
    // A second document on the same name plays the sibling. Its toggle is dated seven seconds
    // back, so the run already reads 0:07 when it is noticed.
    SharedDocument<SharedStopwatches>(std::string(SharedStopwatches::documentName), SharedStopwatches {})
        .update([&](SharedStopwatches &value) { BarStopwatchEngine::toggle(value, clock().now().adding(-7)); });
    // Lets the change reach the hub without moving the clock, which keeps the reading at exactly
    // 0:07.
    loop.runUntilIdle();

    ASSERT_TRUE(hub->state().stopwatch.has_value());
    EXPECT_TRUE(hub->state().stopwatch->isRunning());
    EXPECT_EQ(options.model().detail, "Running at 0:07");
    EXPECT_TRUE(hub->hasSecondTimer());
}

// The clock was set back since a run began: the program's engine reads the clock its clicks are
// dated on, so the start it finds ahead is a start now, and a click pauses what it counted.
TEST_F(BarStopwatchTest, aStartFoundAheadOfTheClockCountsAsJustStarted)
{
    // The start lies two hours ahead and is saved before the engine comes up, so the engine finds
    // it on loading.
    SharedDocument<SharedStopwatches>(std::string(SharedStopwatches::documentName), SharedStopwatches {})
        .update([&](SharedStopwatches &value) { BarStopwatchEngine::toggle(value, clock().now().adding(7200)); });
    startStopwatch();
    BarStopwatchOptions options(hub, clock());
    advance(5.5);
    EXPECT_EQ(options.model().detail, "Running at 0:05");

    ASSERT_TRUE(click(BarClick::toggleStopwatch));
    // The banked time is the 5.5 seconds since the engine found the run; the 7200 seconds ahead
    // must not enter it as a negative amount.
    const auto paused = own(stored());
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->banked, 5.5);
}

TEST_F(BarStopwatchTest, withoutARunningEngineClicksAndButtonsDoNothing)
{
    BarStopwatchOptions options(hub, clock());
    EXPECT_FALSE(click(BarClick::toggleStopwatch));
    options.toggleButton().click();
    EXPECT_EQ(hub->state().stopwatch, std::nullopt);

    // The engine is held here so that it can still be asked for its document, now null, after the
    // hub has dropped the module.
    const auto engine = startStopwatch();
    hub->setWanted({}, {});
    EXPECT_EQ(engine->document(), nullptr);
    EXPECT_FALSE(click(BarClick::toggleStopwatch));
    EXPECT_EQ(own(stored()), std::nullopt);
}

} // namespace
} // namespace tarnwick

namespace tarnwick {
namespace {

// The stopwatch has no panel: a start the disk refused says so in its item's label, which is
// its tooltip, until a retry saves it.
TEST_F(BarStopwatchTest, aStartTheDiskRefusedSaysNotSavedInItsItemUntilARetrySavesIt)
{
    startStopwatch();
    // Builds the item's content afresh from the hub's state on each call, so it can be compared
    // before and after the retry.
    const auto label = [&] {
        BarItemComposer::Context context;
        context.now = clock().now();
        context.locale = "en_US";
        context.everyday = hub->state();
        return BarEverydayItems::content(BarModuleID::stopwatch, BarItemStyle::value, context)
            .accessibilityLabel;
    };
    {
        // The disk counts as full just inside this block; the retry below needs it to have room
        // again.
        test::FullDisk full;
        EXPECT_FALSE(click(BarClick::toggleStopwatch)) << "not saved";
    }
    EXPECT_TRUE(hub->state().stopwatch.has_value()) << "it runs all the same";
    EXPECT_EQ(hub->state().stopwatchNotSaved, AtomicFile::Failure::diskFull);
    EXPECT_NE(label().find("Not saved: the disk is full"), std::string::npos) << label();

    // Moves the clock by exactly the first retry delay, which is enough for the save to go through
    // and the failure to be cleared.
    advance(SharedDocument<SharedStopwatches>::firstRetry);
    EXPECT_TRUE(own(stored()).has_value());
    EXPECT_EQ(hub->state().stopwatchNotSaved, std::nullopt);
    EXPECT_EQ(label().find("Not saved"), std::string::npos) << label();
}

} // namespace
} // namespace tarnwick
