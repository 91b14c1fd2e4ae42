/*
 * Drives a weather engine through its hub on virtual time, against a fake service that holds a
 * request until the test answers it. A test states the wanted modules and place, runs the loop so
 * that the resolved place reaches the engine, then answers or advances the clock and reads the
 * hub's state and the engine's timer. The rules checked are 1800 s after a success, 300 s after a
 * failed try, one fetch at a time, and no result shown under another place. A second fixture
 * repeats the path with the real HTTP client and a local server.
 */
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarWeatherEngine.h>

#include <Core/FakeWeatherService.h>
#include <Support/FakeLocation.h>
#include <Support/LocalHttpServer.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarnwick {
namespace {

// Puts the same temperature into the present and the hours, so a test can tell by one number which
// answer arrived. Days span five degrees either way: 7 gives a low of 2 and a high of 12. Hours
// step by 3600 s and days by 86400 s from the loop's default start.
WeatherForecast forecastAt(double temperature, std::size_t hours = 2, std::size_t days = 2)
{
    WeatherForecast forecast { temperature, "cloud.fill", "Cloudy", {}, {} };
    for (std::size_t index = 0; index < hours; ++index)
        forecast.hours.push_back({ ManualLoop::defaultStart.adding(3600.0 * double(index)),
            temperature, "cloud.fill", 0.1 });
    for (std::size_t index = 0; index < days; ++index)
        forecast.days.push_back({ ManualLoop::defaultStart.adding(86400.0 * double(index)),
            temperature - 5, temperature + 5, "sun.max.fill", 0.2 });
    return forecast;
}

BarEverydayOptions placed(BarPlace place)
{
    BarEverydayOptions options;
    options.place = std::move(place);
    return options;
}

// The choice carries city and country, while the resolved place that the engine asks for is named
// just "Berlin".
const BarEverydayOptions berlin = placed(BarPlace::city("Berlin, Germany"));
const BarEverydayOptions paris = placed(BarPlace::city("Paris, France"));

// The setup lambdas capture this and read the members when called, so a test can change the zone
// after the hub exists.
class BarWeatherEngineTest : public test::VirtualTimeTest
{
protected:
    BarWeatherEngineTest()
    {
        BarEveryday::Setup setup;
        setup.clock = &clock();
        // A fixed UTC calendar keeps results independent of the time zone of the machine that runs
        // the tests.
        setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
        setup.activity = &activity;
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            // Other modules get a clock-only engine, so a test can switch weather off by wanting
            // another module without starting a second service.
            if (id != BarModuleID::weather)
                return std::make_shared<BarClockOnlyEngine>();
            return std::make_shared<BarWeatherEngine>(
                BarWeatherEngine::Setup { service, &clock(), &activity });
        };
        // The zone is read through this at each call. Changing it before an automatic place is
        // wanted therefore changes which city, if any, the place resolves to.
        setup.place = { test::FakeLocation::factory(location), &clock(), [this] { return zone; } };
        hub = BarEveryday::make(std::move(setup));
    }

    // The destructor body runs before the members are destroyed, so the hub stops while the
    // service, location and activity it uses still exist.
    ~BarWeatherEngineTest() override { hub->stop(); }

    // Wants the weather module at a place and lets the place reach the engine.
    void wantWeather(const BarEverydayOptions &options)
    {
        hub->setWanted({ BarModuleID::weather }, options);
        loop.runUntilIdle();
    }

    // Looks the engine up in the hub on each call, so the result is empty once weather is no
    // longer wanted. Keep a copy to inspect an engine after it was stopped.
    std::shared_ptr<BarWeatherEngine> engine() const { return BarWeatherEngine::of(*hub); }
    BarEverydayState state() const { return hub->state(); }
    Date now() const { return clock().now(); }

    std::string zone = "Europe/Berlin";
    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    std::shared_ptr<test::FakeWeatherService> service = std::make_shared<test::FakeWeatherService>();
    TarnwickActivity activity { nullptr };
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarWeatherEngineTest, aSuccessAtTLoadsTheReportAndFetchesAgainAtTPlus1800)
{
    const Date start = now();
    wantWeather(berlin);
    ASSERT_EQ(service->pending.size(), 1u);
    EXPECT_EQ(service->pending.front().place.name, "Berlin");
    // The try is stamped when the request goes out. No timer is armed while the fetch is pending;
    // the answer sets the next one.
    EXPECT_EQ(engine()->lastTry(), start);
    EXPECT_FALSE(engine()->timerDue());

    // Four seconds between request and answer separate the two times: the report's stamp and the
    // 1800 s count from the answer, not from the try.
    advance(4);
    const Date answered = now();
    service->answer(forecastAt(12));
    ASSERT_TRUE(state().weather);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::loaded);
    EXPECT_EQ(state().weather->fetched, answered);
    EXPECT_EQ(state().weather->temperature, 12);
    EXPECT_EQ(engine()->timerDue(), answered.adding(1800));
    EXPECT_EQ(engine()->attribution(), service->credit);

    // Checks both sides of the due time: nothing goes out at 1799 s, and the second request goes
    // out at exactly 1800 s.
    advance(1799);
    EXPECT_EQ(service->requests, 1);
    advance(1);
    EXPECT_EQ(service->requests, 2);
}

TEST_F(BarWeatherEngineTest, aFailureKeepsTheLastReportAndRetriesFromTheTryAtTPlus300)
{
    wantWeather(berlin);
    service->answer(forecastAt(12));
    const auto report = state().weather;

    advance(1800);
    const Date tried = now();
    ASSERT_EQ(service->pending.size(), 1u);
    // The failure arrives 7 s after the try. With the retry due 300 s after the try, 293 s are
    // left, which is the later advance that brings the third request.
    advance(7);
    service->answer(std::nullopt);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::failed);
    EXPECT_EQ(state().weather, report);
    // The retry counts from the try, not from the report's 1800 s.
    EXPECT_EQ(engine()->timerDue(), tried.adding(300));
    EXPECT_EQ(engine()->attribution(), service->credit);

    advance(293);
    ASSERT_EQ(service->requests, 3);
    service->answer(forecastAt(14));
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::loaded);
    EXPECT_EQ(state().weather->temperature, 14);
}

// Before a first success there is neither a report to keep nor a credit to show. The clock doesn't
// move between try and failure here, so the retry is due at start plus 300 s.
TEST_F(BarWeatherEngineTest, withNoServiceAnswerTheFirstFetchFailsAndRetriesEvery300Seconds)
{
    const Date start = now();
    wantWeather(berlin);
    service->answer(std::nullopt);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::failed);
    EXPECT_FALSE(state().weather);
    EXPECT_FALSE(engine()->attribution());
    EXPECT_EQ(engine()->timerDue(), start.adding(300));
}

TEST_F(BarWeatherEngineTest, aFetchThatOutlivesItsPlaceIsDroppedAndTheNewPlaceIsFetchedAtOnce)
{
    wantWeather(berlin);
    service->answer(forecastAt(12));
    // Lets Berlin's refresh fall due, so that a request for the old place is under way when the
    // place changes.
    advance(1800);
    ASSERT_EQ(service->pending.size(), 1u);

    hub->setWanted({ BarModuleID::weather }, paris);
    loop.runUntilIdle();
    EXPECT_FALSE(state().weather) << "the old place's weather is cleared at once";
    EXPECT_EQ(service->pending.size(), 1u) << "one fetch at a time";

    // The late answer carries 30 degrees to make it recognisable. It ends Berlin's request without
    // being written to the state, and that ending starts the request for Paris.
    service->answer(forecastAt(30));
    EXPECT_FALSE(state().weather) << "Berlin's weather must not show under Paris";
    EXPECT_EQ(state().place->name, "Paris");
    EXPECT_EQ(engine()->fetchedFor()->name, "Berlin");
    ASSERT_EQ(service->pending.size(), 1u);
    EXPECT_EQ(service->pending.front().place.name, "Paris");

    service->answer(forecastAt(20));
    EXPECT_EQ(state().weather->temperature, 20);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::loaded);
}

// Berlin's failure says nothing about Paris: the status stays waiting, and Paris is asked for at
// once instead of after a 300 s retry delay.
TEST_F(BarWeatherEngineTest, aFailureForAPlaceNoLongerCurrentLeavesTheStatusAlone)
{
    wantWeather(berlin);
    hub->setWanted({ BarModuleID::weather }, paris);
    loop.runUntilIdle();
    service->answer(std::nullopt);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::waiting);
    ASSERT_EQ(service->pending.size(), 1u);
    EXPECT_EQ(service->pending.front().place.name, "Paris");
}

TEST_F(BarWeatherEngineTest, aChangeOfPlaceFetchesAtOnceWhateverTheOldPlaceHeld)
{
    wantWeather(berlin);
    service->answer(std::nullopt);
    // Berlin's retry would still be 240 s away. The new place doesn't inherit that delay, so its
    // try is stamped now.
    advance(60);
    hub->setWanted({ BarModuleID::weather }, paris);
    loop.runUntilIdle();
    ASSERT_EQ(service->pending.size(), 1u);
    EXPECT_EQ(service->pending.front().place.name, "Paris");
    EXPECT_EQ(engine()->lastTry(), now());
}

TEST_F(BarWeatherEngineTest, noPlaceMeansNoFetchAndNoTimerUntilOneArrives)
{
    // This zone has no city in the list, so an automatic place resolves to nothing and the engine
    // has nothing to ask for.
    zone = "Etc/GMT+5";
    wantWeather(placed(BarPlace::automatic()));
    EXPECT_EQ(state().placeStatus, BarPlaceStatus::noCity);
    EXPECT_EQ(service->requests, 0);
    EXPECT_FALSE(engine()->timerDue());

    wantWeather(berlin);
    EXPECT_EQ(service->requests, 1);
}

TEST_F(BarWeatherEngineTest, losingThePlaceClearsTheWeatherAndDropsTheTimer)
{
    wantWeather(berlin);
    service->answer(forecastAt(12));
    ASSERT_TRUE(engine()->timerDue());

    zone = "Etc/GMT+5";
    wantWeather(placed(BarPlace::automatic()));
    EXPECT_FALSE(state().weather);
    EXPECT_FALSE(engine()->timerDue());
    // 7200 s is four refresh periods, so a timer left armed would show up as further requests.
    advance(7200);
    EXPECT_EQ(service->requests, 1);
}

// Places are compared by what they resolve to, not by how they were chosen. Berlin through the
// time zone equals Berlin chosen as a city, so the report and due time stay.
TEST_F(BarWeatherEngineTest, aPlaceThatComesBackToTheLastFetchedOneKeepsItsSchedule)
{
    wantWeather(berlin);
    service->answer(forecastAt(12));
    const auto due = engine()->timerDue();
    // The same city again through another choice: equal places, nothing cleared or fetched.
    zone = "Europe/Berlin";
    wantWeather(placed(BarPlace::automatic()));
    EXPECT_TRUE(state().weather);
    EXPECT_EQ(engine()->timerDue(), due);
    EXPECT_EQ(service->requests, 1);
}

TEST_F(BarWeatherEngineTest, aFetchFallingDueWhileLockedWaitsForTheLockToEnd)
{
    wantWeather(berlin);
    service->answer(forecastAt(12));
    activity.pause(Pause::locked);
    // The refresh falls due halfway through the lock. The timer is disarmed meanwhile, and
    // unlocking brings one request for the missed time.
    advance(3600);
    EXPECT_EQ(service->requests, 1);
    EXPECT_FALSE(engine()->timerDue());

    activity.resume(Pause::locked);
    loop.runUntilIdle();
    EXPECT_EQ(service->requests, 2);
}

TEST_F(BarWeatherEngineTest, stoppingWhileAFetchRunsCancelsItAndItWritesNothing)
{
    wantWeather(berlin);
    ASSERT_EQ(service->pending.size(), 1u);
    // The handle is copied so that its cancellation can be checked after the hub has let go of the
    // weather engine.
    const auto handle = service->pending.front().handle;
    hub->setWanted({ BarModuleID::sunMoon }, berlin);
    EXPECT_TRUE(handle->isCancelled());
    EXPECT_FALSE(BarWeatherEngine::of(*hub));
    // The fake delivers an answer even after the cancellation, which shows that a late result
    // can't write to the state.
    service->answer(forecastAt(12));
    EXPECT_FALSE(state().weather);
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::waiting);
}

TEST_F(BarWeatherEngineTest, aStoppedEngineForgetsItsHubAndArmsNothing)
{
    wantWeather(berlin);
    // Holding the pointer keeps the engine alive after the hub drops it, so its timer can still be
    // asked about.
    const auto kept = engine();
    service->answer(forecastAt(12));
    hub->setWanted({}, berlin);
    EXPECT_FALSE(kept->timerDue());
    advance(7200);
    EXPECT_EQ(service->requests, 1);
}

TEST(BarWeatherReport, keepsAtMost30HoursAnd6DaysInTheServicesOrder)
{
    const Date fetched { 1'800'000'000 };
    // Twelve hours are under the limit and stay whole, while ten days are cut to six. The last day
    // kept has index 5, hence five days after the start: the cut is made at the end.
    const auto few = BarWeatherEngine::report(forecastAt(3, 12, 10), fetched);
    EXPECT_EQ(few.hours.size(), 12u);
    EXPECT_EQ(few.days.size(), 6u);
    EXPECT_EQ(few.fetched, fetched);
    EXPECT_EQ(few.days.back().date, ManualLoop::defaultStart.adding(5 * 86400.0));
    EXPECT_EQ(BarWeatherEngine::report(forecastAt(3, 48, 2), fetched).hours.size(), 30u);

    const auto fields = BarWeatherEngine::report(forecastAt(7, 1, 1), fetched);
    EXPECT_EQ(fields.temperature, 7);
    EXPECT_EQ(fields.symbol, "cloud.fill");
    EXPECT_EQ(fields.condition, "Cloudy");
    EXPECT_EQ(fields.hours.at(0).precipitationChance, 0.1);
    EXPECT_EQ(fields.days.at(0).low, 2);
    EXPECT_EQ(fields.days.at(0).high, 12);
}

// Reads the recorded reply anew at each call. A file that can't be opened gives an empty string,
// not an error here.
std::string osloReply()
{
    std::ifstream file(TARNWICK_FIXTURES_DIR "/metnorway/complete-oslo.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The engine with the real client, against a local server replaying the service's answer.
class BarWeatherServiceTest : public BarWeatherEngineTest
{
protected:
    // Replaces the hub built by the base fixture. Call it before wanting weather, since the new
    // hub starts with nothing wanted. The factory ignores the module id, so these tests want
    // weather alone.
    void useService(std::string base)
    {
        metNorway = std::make_shared<MetNorwayWeatherService>(
            MetNorway::Session { std::move(base), "TestAgent/1 (+test)", 5 }, clock());
        // The base destructor stops just the hub held at the end, so the first one must be stopped
        // before it is replaced.
        hub->stop();
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.activity = &activity;
        setup.makeEngine = [this](BarModuleID) -> std::shared_ptr<BarEverydayEngine> {
            return std::make_shared<BarWeatherEngine>(
                BarWeatherEngine::Setup { metNorway, &clock(), &activity });
        };
        setup.place = { test::FakeLocation::factory(location), &clock(), [this] { return zone; } };
        hub = BarEveryday::make(std::move(setup));
    }

    test::LocalHttpServer server { [](const test::HttpRequestSeen &) {
        return test::HttpReply { 200, { { "Content-Type", "application/json" } }, osloReply() };
    } };
    std::shared_ptr<MetNorwayWeatherService> metNorway;
};

TEST_F(BarWeatherServiceTest, aRecordedAnswerBecomesTheReportWithTheServicesCredit)
{
    useService(server.url("/complete"));
    wantWeather(placed(BarPlace::city("Oslo, Norway")));
    // A real reply doesn't come with virtual time, so the loop runs until the status leaves
    // waiting. Success and failure both end the wait, and the next check tells them apart.
    ASSERT_TRUE(runUntil([this] { return state().weatherStatus != BarWeatherStatus::waiting; }));
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::loaded);
    ASSERT_TRUE(state().weather);
    // Both counts come from the recorded reply and lie below the limits of 6 days and 30 hours.
    EXPECT_EQ(state().weather->days.size(), 3u);
    EXPECT_EQ(state().weather->hours.size(), 10u);
    EXPECT_EQ(engine()->attribution(),
        (BarWeatherAttribution { "MET Norway", "https://api.met.no/doc/License" }));
    EXPECT_EQ(server.requests().at(0).target, "/complete?lat=59.914&lon=10.752");
}

TEST_F(BarWeatherServiceTest, withNoNetworkTheFetchFailsAndIsTriedAgainIn300Seconds)
{
    // Nothing listens on this port, so the connection fails and the real client's error takes the
    // same path as an empty answer from the fake.
    useService(test::closedPortURL() + "complete");
    const Date start = now();
    wantWeather(placed(BarPlace::city("Oslo, Norway")));
    ASSERT_TRUE(runUntil([this] { return state().weatherStatus != BarWeatherStatus::waiting; }));
    EXPECT_EQ(state().weatherStatus, BarWeatherStatus::failed);
    EXPECT_EQ(engine()->timerDue(), start.adding(300));
}

} // namespace
} // namespace tarnwick
