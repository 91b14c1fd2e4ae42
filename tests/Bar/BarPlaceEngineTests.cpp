/*
 * Checks how the engine turns the chosen place, a city, the time zone or the current location,
 * into the place and status held in the hub's state. The tests choose a place through the hub,
 * then play the location service by setting the fake's status and calling its delegate with fixes,
 * errors or authorisation changes. What the engine did is read back from the hub's state and from
 * the fake's counts of requests and managers. Virtual time decides when a fix has grown stale.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <Support/FakeLocation.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>
#include "EverydaySetup.h"

#include <utility>

namespace tarnwick {
namespace {

using Status = LocationAuthorization;

class BarPlaceEngineTest : public test::VirtualTimeTest
{
protected:
    BarPlaceEngineTest()
    {
        auto setup = test::everydaySetup(clock(), location);
        // The zone is read through the fixture each time it is asked for, so a test can change it
        // after the hub is built.
        setup.place.currentTimeZone = [this] { return zone; };
        hub = BarEveryday::make(std::move(setup));
    }

    void choose(BarPlace place, bool force = false)
    {
        // The hub is handed over with each call. The engine must not keep a shared pointer to it,
        // since the hub owns the engine and the two would then keep each other alive.
        hub->place().update(place, hub, force);
    }

    void fix(std::vector<LocationFix> fixes)
    {
        // A failed ASSERT leaves this helper but not the test that called it. It stops an empty
        // callback from being called, as would happen if no location manager had set the delegate.
        ASSERT_TRUE(location->delegate.didUpdateLocations);
        location->delegate.didUpdateLocations(fixes);
    }

    void fail()
    {
        ASSERT_TRUE(location->delegate.didFail);
        location->delegate.didFail();
    }

    std::optional<BarResolvedPlace> shownPlace() const { return hub->state().place; }
    BarPlaceStatus shownStatus() const { return hub->state().placeStatus; }

    static constexpr LocationFix nearParis { 48.8566, 2.3522 };

    std::string zone = "Europe/London";
    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarPlaceEngineTest, ACityOrTheZoneIsResolvedByThePlaceRules)
{
    struct Case
    {
        BarPlace place;
        std::optional<std::string> name;
        BarPlaceStatus status;
    };
    // The cases share one hub and run in order, so the unknown city is chosen while Tokyo is shown
    // and must clear it. No case here may create a location manager.
    const std::vector<Case> cases {
        { BarPlace::automatic(), "London", BarPlaceStatus::known },
        { BarPlace::city("Tokyo, Japan"), "Tokyo", BarPlaceStatus::known },
        { BarPlace::city("Atlantis, Nowhere"), std::nullopt, BarPlaceStatus::noCity },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.place.title());
        choose(entry.place);
        EXPECT_EQ(shownPlace() ? std::optional(shownPlace()->name) : std::nullopt, entry.name);
        EXPECT_EQ(shownStatus(), entry.status);
        EXPECT_FALSE(hub->place().hasManager());
    }
}

// Each row starts either with nothing shown or with London shown, then chooses the current
// location under a status and, where it says, answers with a fix or an error.
TEST_F(BarPlaceEngineTest, TheCurrentLocationFollowsTheStatusTable)
{
    enum class Answer { none, fix, error };
    struct Case
    {
        const char *event;
        Status status;
        bool placeShownBefore;
        Answer answer;
        std::optional<std::string> place;
        BarPlaceStatus placeStatus;
        int requests;
    };
    // An authorised service keeps the old place on show until a fix replaces it, so London stays
    // known while one request is out. An undecided or refused status clears London at once and
    // sends no request. An error under a granted status changes nothing.
    const std::vector<Case> cases {
        { "not determined", Status::notDetermined, true, Answer::none, std::nullopt,
            BarPlaceStatus::locating, 0 },
        { "authorised, no place yet", Status::authorizedAlways, false, Answer::none,
            std::nullopt, BarPlaceStatus::locating, 1 },
        { "authorised while in use, no place yet", Status::authorizedWhenInUse, false,
            Answer::none, std::nullopt, BarPlaceStatus::locating, 1 },
        { "authorised, a place shown", Status::authorizedAlways, true, Answer::none, "London",
            BarPlaceStatus::known, 1 },
        { "fix arrives", Status::authorizedAlways, true, Answer::fix, "Near Paris",
            BarPlaceStatus::known, 1 },
        { "fix arrives while in use", Status::authorizedWhenInUse, false, Answer::fix,
            "Near Paris", BarPlaceStatus::known, 1 },
        { "denied at locate", Status::denied, true, Answer::none, std::nullopt,
            BarPlaceStatus::locationDenied, 0 },
        { "no location service at locate", Status::restricted, false, Answer::none, std::nullopt,
            BarPlaceStatus::noLocationService, 0 },
        { "error, not refused, no place", Status::authorizedAlways, false, Answer::error,
            std::nullopt, BarPlaceStatus::locating, 1 },
        { "error, not refused, a place shown", Status::authorizedWhenInUse, true, Answer::error,
            "London", BarPlaceStatus::known, 1 },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.event);
        // A new fake and hub for each row start the request count at 0 and leave no place or
        // manager from the row before.
        location = std::make_shared<test::FakeLocation>();
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.place = { test::FakeLocation::factory(location), &clock(), [this] { return zone; } };
        hub = BarEveryday::make(std::move(setup));
        if (entry.placeShownBefore)
            choose(BarPlace::automatic());
        // The status is set after London is shown and before the current location is chosen, so
        // the engine meets it at the moment it locates.
        location->status = entry.status;

        choose(BarPlace::currentLocation());
        if (entry.answer == Answer::fix)
            fix({ nearParis });
        if (entry.answer == Answer::error)
            fail();

        EXPECT_EQ(shownPlace() ? std::optional(shownPlace()->name) : std::nullopt, entry.place);
        EXPECT_EQ(shownStatus(), entry.placeStatus);
        EXPECT_EQ(location->requests, entry.requests);
    }
}

TEST_F(BarPlaceEngineTest, AnErrorWhileRefusedClearsTheFoundPlace)
{
    // A service that went away (uninstalled) is told apart from a refusal.
    for (const auto &[refusal, status] : { std::pair { Status::denied, BarPlaceStatus::locationDenied },
             std::pair { Status::restricted, BarPlaceStatus::noLocationService } }) {
        SCOPED_TRACE(static_cast<int>(refusal));
        location->status = Status::authorizedAlways;
        // Choosing the automatic place in between makes the second pass a new choice of the
        // current location. The same place chosen twice without force is not resolved again.
        choose(BarPlace::automatic());
        choose(BarPlace::currentLocation());
        fix({ nearParis });
        ASSERT_TRUE(shownPlace());

        // The status changes without the authorisation callback being called, so it is the error
        // that makes the engine look at the status again and drop the place.
        location->status = refusal;
        fail();

        EXPECT_FALSE(shownPlace());
        EXPECT_EQ(shownStatus(), status);
    }
}

TEST_F(BarPlaceEngineTest, AFixIsNamedAfterItsLastLocationAndRounded)
{
    location->status = Status::authorizedAlways;
    choose(BarPlace::currentLocation());

    // The first location is in Tokyo and must be ignored in favour of the last. Its coordinates
    // are rounded to two decimals: 48.85661 becomes 48.86 and 2.35222 becomes 2.35.
    fix({ { 35.6762, 139.6503 }, { 48.85661, 2.35222 } });

    ASSERT_TRUE(shownPlace());
    EXPECT_EQ(shownPlace()->name, "Near Paris");
    EXPECT_DOUBLE_EQ(shownPlace()->latitude, 48.86);
    EXPECT_DOUBLE_EQ(shownPlace()->longitude, 2.35);
    EXPECT_EQ(hub->place().lastFix(), clock().now());

    // An empty list has no last location to read, so it must leave the place as it was.
    fix({});
    EXPECT_EQ(shownPlace()->name, "Near Paris");
}

TEST_F(BarPlaceEngineTest, TheSamePlaceIsResolvedAgainOnlyWhenForced)
{
    choose(BarPlace::automatic());
    // The shown place is wiped behind the engine's back, so any new resolving would be visible.
    // The unforced choice leaves it empty, and the forced one reads the changed zone and shows
    // Tokyo.
    hub->update([](BarEverydayState &state) { state.place.reset(); });
    zone = "Asia/Tokyo";

    choose(BarPlace::automatic());
    EXPECT_FALSE(shownPlace());

    choose(BarPlace::automatic(), true);
    ASSERT_TRUE(shownPlace());
    EXPECT_EQ(shownPlace()->name, "Tokyo");
}

TEST_F(BarPlaceEngineTest, LeavingTheCurrentLocationDropsTheManagerAndLateFixes)
{
    location->status = Status::authorizedAlways;
    choose(BarPlace::currentLocation());
    fix({ nearParis });
    // The callback is copied because the manager is about to go. Calling the copy afterwards plays
    // a fix that was already on its way, and it must not replace Tokyo.
    const auto lateFix = location->delegate.didUpdateLocations;

    choose(BarPlace::city("Tokyo, Japan"));
    EXPECT_EQ(location->managersAlive, 0);
    EXPECT_FALSE(hub->place().lastFix());
    lateFix({ nearParis });

    EXPECT_EQ(shownPlace()->name, "Tokyo");

    choose(BarPlace::currentLocation());
    // Coming back makes a second manager. Tokyo stays on show because the service is authorised
    // and no new fix has arrived.
    EXPECT_EQ(location->managersMade, 2);
    EXPECT_EQ(shownPlace()->name, "Tokyo");
}

TEST_F(BarPlaceEngineTest, AStaleFixIsAskedForAgain)
{
    location->status = Status::authorizedAlways;
    choose(BarPlace::currentLocation());
    fix({ nearParis });
    ASSERT_EQ(location->requests, 1);

    hub->place().refreshIfStale();
    EXPECT_EQ(location->requests, 1);

    // One past the age limit makes the fix stale and brings the second request. With a city
    // chosen, the same wait must not bring a third.
    advance(BarPlaceEngine::staleFixAge + 1);
    hub->place().refreshIfStale();
    EXPECT_EQ(location->requests, 2);

    choose(BarPlace::city("Tokyo, Japan"));
    advance(BarPlaceEngine::staleFixAge + 1);
    hub->place().refreshIfStale();
    EXPECT_EQ(location->requests, 2);
}

TEST_F(BarPlaceEngineTest, AnAuthorisationChangeLocatesAgain)
{
    choose(BarPlace::currentLocation());
    EXPECT_EQ(shownStatus(), BarPlaceStatus::locating);

    // The fake's status alone tells the engine nothing. The callback makes it locate again: a
    // grant sends the first request, and a refusal replaces the locating status.
    location->status = Status::authorizedWhenInUse;
    location->delegate.didChangeAuthorization();
    EXPECT_EQ(location->requests, 1);

    location->status = Status::denied;
    location->delegate.didChangeAuthorization();
    EXPECT_EQ(shownStatus(), BarPlaceStatus::locationDenied);
}

TEST_F(BarPlaceEngineTest, TheEngineNeverKeepsTheHubAlive)
{
    location->status = Status::authorizedAlways;
    choose(BarPlace::currentLocation());
    std::weak_ptr<BarEveryday> weak = hub;

    // This releases the fixture's only shared pointer. If the engine held another, the weak
    // pointer would stay valid and the manager would stay alive.
    hub.reset();

    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(location->managersAlive, 0);
}

} // namespace
} // namespace tarnwick
