/*
 * Checks how plain state becomes the texts of the weather panel and of the place settings, without
 * an engine or a loop. Builders make a state around a report of a chosen age, and the panel model
 * turns it into either a report or a message that says why there is none. Time, calendar and
 * locale are passed in, so the expected texts are fixed. The later tests cover the place choices,
 * the location row and the city search.
 */
#include <Support/VirtualTime.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Panels/BarWeatherPanelModel.h>
#include <TarnwickBarCore/Settings/BarPlaceOptionsModel.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

using Model = BarWeatherPanelModel;

// With UTC and the fixed start, the hour labels can be written out: the present hour is 8 and the
// next is "9 AM".
const IcuCalendar utc = IcuCalendar::gregorian("UTC");

const Date now = ManualLoop::defaultStart; // 08:00 UTC

BarResolvedPlace berlin() { return { "Berlin", 52.52, 13.405, "Europe/Berlin" }; }

// A report fetched `age` seconds ago: hours from the present one on, days from today on.
BarWeatherReport reportAged(double age, std::vector<double> dayChances = { 0.1, 0.2, 0.29, 1.0 })
{
    // A negative age gives a report stamped in the future. Eight hours are more than the panel
    // lists. Temperatures rise by one per hour and per day, so a wrong index shows in the text:
    // hour 5 has 25, and day 1 has 11 and 21.
    BarWeatherReport report { 21.4, "cloud.sun.fill", "Partly Cloudy", {}, {}, now.adding(-age) };
    for (int hour = 0; hour < 8; ++hour)
        report.hours.push_back({ now.adding(3600.0 * hour), 20.0 + hour, "cloud.fill", 0 });
    // Days start at midnight, not at the present time, so the first one counts as today.
    const Date today = utc.startOfDay(now);
    for (std::size_t day = 0; day < dayChances.size(); ++day)
        report.days.push_back({ today.adding(86400.0 * double(day)), 10.0 + double(day),
            20.0 + double(day), "sun.max.fill", dayChances[day] });
    return report;
}

// The defaults describe the normal case of a known place and a loaded report. A test overrides
// just the part it is about, and passes an empty place where none was resolved.
BarEverydayState stateWith(std::optional<BarWeatherReport> report,
    BarWeatherStatus status = BarWeatherStatus::loaded,
    BarPlaceStatus placeStatus = BarPlaceStatus::known,
    std::optional<BarResolvedPlace> place = berlin())
{
    BarEverydayState state;
    state.place = std::move(place);
    state.placeStatus = placeStatus;
    state.weather = std::move(report);
    state.weatherStatus = status;
    return state;
}

Model modelOf(const BarEverydayState &state,
    std::optional<BarWeatherAttribution> attribution = std::nullopt,
    BarTemperatureUnit unit = BarTemperatureUnit::celsius)
{
    return Model::make(state, attribution, unit, now, utc, "en_US");
}

// The order of arguments differs from the model's own: here the resolved place comes last, there
// it is second. The zone is fixed to Berlin's, so a test of another zone has to call the model
// directly.
BarPlaceOptionsModel placeModel(const BarPlace &chosen, LocationAuthorization status
    = LocationAuthorization::notDetermined, std::string_view search = {},
    std::optional<BarResolvedPlace> resolved = std::nullopt)
{
    return BarPlaceOptionsModel::make(chosen, resolved, status, search, "Europe/Berlin");
}

TEST(BarWeatherPanelModel, aReportIsShownWhileYoungerThanThreeHours)
{
    // Three hours are 10800 s and the limit is exclusive: 10799 still shows, 10800 doesn't. A
    // report that is too old reads as still being fetched, even though its status is loaded.
    EXPECT_TRUE(modelOf(stateWith(reportAged(10799))).report);
    const auto stale = modelOf(stateWith(reportAged(10800)));
    EXPECT_FALSE(stale.report);
    ASSERT_TRUE(stale.message);
    EXPECT_EQ(stale.message->title, "Getting the weather…");
    // Fetched in the future (the clock went back): still fresh.
    EXPECT_TRUE(modelOf(stateWith(reportAged(-600))).report);
}

TEST(BarWeatherPanelModel, theTitleDetailIsThePlaceName)
{
    // The name comes from the resolved place and needs no report; without a place there is no
    // detail.
    EXPECT_EQ(modelOf(stateWith(std::nullopt)).detail, "Berlin");
    EXPECT_FALSE(modelOf(stateWith(std::nullopt, BarWeatherStatus::waiting,
                             BarPlaceStatus::locating, std::nullopt))
                     .detail);
}

// The status of place and fetch matters just when no fresh report can be shown. Until then the
// last weather stays in view.
TEST(BarWeatherPanelModel, aFreshReportWinsOverARefusedLocationOrAFailure)
{
    EXPECT_TRUE(modelOf(stateWith(reportAged(60), BarWeatherStatus::loaded,
                            BarPlaceStatus::locationDenied))
                    .report);
    EXPECT_TRUE(modelOf(stateWith(reportAged(3600), BarWeatherStatus::failed)).report);
}

TEST(BarWeatherPanelModel, theReportShowsNowTheNextSixHoursAndTheDaysAfterToday)
{
    const auto model = modelOf(stateWith(reportAged(60)));
    ASSERT_TRUE(model.report);
    const auto &report = *model.report;
    // 21.4 rounds to 21. The high and low come from today's entry among the days, not from the
    // hours.
    EXPECT_EQ(report.now, (Model::Now { "cloud.sun.fill", "21°", "Partly Cloudy", "H 20°  L 10°" }));
    ASSERT_EQ(report.hours.size(), 6u);
    EXPECT_EQ(report.hours[0].label, "Now");
    EXPECT_EQ(report.hours[1].label, "9 AM");
    EXPECT_EQ(report.hours[5].temperature, "25°");
    // Four days less today leave three. The first line is tomorrow, with the second entry's low of
    // 11 and high of 21.
    ASSERT_EQ(report.days.size(), 3u);
    EXPECT_EQ(report.days[0].label, "Sat");
    EXPECT_EQ(report.days[0].low, "11°");
    EXPECT_EQ(report.days[0].high, "21°");
}

TEST(BarWeatherPanelModel, aDaysChanceIsShownFromTwentyPercentRoundedToTheNearestPercent)
{
    // 0.29 and 0.57 times 100 fall just below 29 and 57 in floating point, so cutting off the
    // decimals would give 28 and 56. 0.994 gives 99, not 100, and a chance that is not a number
    // shows nothing.
    const std::pair<double, std::optional<std::string>> cases[] = { { 0.19, std::nullopt },
        { 0.2, "20%" }, { 0.29, "29%" }, { 0.57, "57%" }, { 0.994, "99%" }, { 1.0, "100%" },
        { std::nan(""), std::nullopt } };
    for (const auto &[chance, text] : cases)
        EXPECT_EQ(Model::chanceText(chance), text) << chance;

    const auto model = modelOf(stateWith(reportAged(60)));
    ASSERT_EQ(model.report->days.size(), 3u);
    // Today's chance of 0.1 is not among the day lines, so the first line has the second entry's
    // 0.2.
    EXPECT_EQ(model.report->days[0].chance, "20%");
    EXPECT_EQ(model.report->days[1].chance, "29%");
}

TEST(BarWeatherPanelModel, withOnlyTodayNoDayLinesFollowAndWithNoDayThereIsNoHighAndLow)
{
    // Today alone still supplies the high and low, although it gets no line of its own.
    const auto onlyToday = modelOf(stateWith(reportAged(60, { 0.5 })));
    EXPECT_TRUE(onlyToday.report->days.empty());
    EXPECT_EQ(onlyToday.report->now.highLow, "H 20°  L 10°");

    // The empty braces pass an empty list, not the default chances, so there is no entry for today
    // to take a high and low from.
    const auto noDays = modelOf(stateWith(reportAged(60, {})));
    EXPECT_TRUE(noDays.report->days.empty());
    EXPECT_FALSE(noDays.report->now.highLow);
}

TEST(BarWeatherPanelModel, everyTemperatureFollowsTheUnit)
{
    const auto model
        = modelOf(stateWith(reportAged(60)), std::nullopt, BarTemperatureUnit::fahrenheit);
    // Conversion comes before rounding: 21.4 °C is 70.52 °F, shown as 71. Rounding to 21 first
    // would give 69.8 and so 70.
    EXPECT_EQ(model.report->now.temperature, "71°");
    EXPECT_EQ(model.report->now.highLow, "H 68°  L 50°");
    EXPECT_EQ(model.report->hours[0].temperature, "68°");
    EXPECT_EQ(model.report->days[0].high, "70°");
}

TEST(BarWeatherPanelModel, theFootCreditsTheServiceAndLinksItsLicence)
{
    const auto credited = modelOf(stateWith(reportAged(60)),
        BarWeatherAttribution { "MET Norway", "https://api.met.no/doc/License" });
    EXPECT_EQ(credited.report->foot,
        (Model::Foot { "MET Norway", "https://api.met.no/doc/License" }));
    // Without an attribution the foot falls back to a fixed text and has no link.
    EXPECT_EQ(modelOf(stateWith(reportAged(60))).report->foot, (Model::Foot { " Weather", std::nullopt }));
}

struct MessageCase
{
    // Becomes part of the test's name, so it has to be unique among the cases and made of letters,
    // digits or underscores, as GoogleTest requires.
    std::string_view name;
    BarEverydayState state;
    Model::Message expected;
};

// Adds nothing to the base; the named type lets the cases be attached to it.
class BarWeatherPanelMessages : public testing::TestWithParam<MessageCase>
{
};

TEST_P(BarWeatherPanelMessages, sayWhyThereIsNoReport)
{
    const auto model = modelOf(GetParam().state);
    EXPECT_FALSE(model.report);
    // Compares title, text and flag together, and fails too when there is no message.
    EXPECT_EQ(model.message, GetParam().expected);
}

// The cases also fix the precedence: a missing place outranks a failed fetch, and a failed fetch
// outranks waiting. A report of 10800 s counts as none, so the failure shows. The flag at the end
// is true where the text sends the user to Settings and false elsewhere.
INSTANTIATE_TEST_SUITE_P(Cases, BarWeatherPanelMessages,
    testing::Values(
        MessageCase { "denied",
            stateWith(std::nullopt, BarWeatherStatus::waiting, BarPlaceStatus::locationDenied,
                std::nullopt),
            { "Location is off",
                "Choose a city in Settings, or turn on location services in the desktop’s settings.",
                true } },
        MessageCase { "noLocationService",
            stateWith(std::nullopt, BarWeatherStatus::waiting, BarPlaceStatus::noLocationService,
                std::nullopt),
            { "Choose a city", "This desktop has no location service; choose one in Settings.", true } },
        MessageCase { "noCityBeatsFailed",
            stateWith(std::nullopt, BarWeatherStatus::failed, BarPlaceStatus::noCity, std::nullopt),
            { "Choose a city", "Your time zone has no city in the list; pick one in Settings.",
                true } },
        MessageCase { "failedAndStale",
            stateWith(reportAged(10800), BarWeatherStatus::failed),
            { "The weather didn't come", "It's asked again in a few minutes. Is this computer online?",
                false } },
        MessageCase { "waitingForBerlin", stateWith(std::nullopt, BarWeatherStatus::waiting),
            { "Getting the weather…", "From MET Norway’s forecast service, for Berlin.", false } },
        MessageCase { "noPlace",
            stateWith(std::nullopt, BarWeatherStatus::waiting, BarPlaceStatus::locating,
                std::nullopt),
            { "Getting the weather…", "From MET Norway’s forecast service, for your place.", false } }),
    [](const auto &info) { return std::string(info.param.name); });

// The zone's city comes first and the current location last. A row for a chosen city stands
// between them just when the place is a city, which makes two rows or three.
TEST(BarPlaceOptionsModel, offersTheZonesCityTheChosenCityAndTheCurrentLocation)
{
    const auto automatic = placeModel(BarPlace::automatic());
    ASSERT_EQ(automatic.choices.size(), 2u);
    EXPECT_EQ(automatic.choices[0].title, "Your time zone's city");
    EXPECT_EQ(automatic.choices[0].detail, "Berlin");
    EXPECT_TRUE(automatic.choices[0].selected);
    EXPECT_FALSE(automatic.choices[1].selected);

    const auto city = placeModel(BarPlace::city("Lyon, France"));
    ASSERT_EQ(city.choices.size(), 3u);
    EXPECT_EQ(city.choices[1].title, "Lyon");
    EXPECT_EQ(city.choices[1].detail, "France");
    EXPECT_TRUE(city.choices[1].selected);
    EXPECT_FALSE(city.choices[0].selected);

    // A city that isn't in the list keeps its selected row under a general title, so the user's
    // choice doesn't vanish from the settings.
    const auto unknown = placeModel(BarPlace::city("Atlantis, Nowhere"));
    EXPECT_EQ(unknown.choices[1].title, "A city");
    EXPECT_EQ(unknown.choices[1].detail, "");
    EXPECT_TRUE(unknown.choices[1].selected);

    // Calls the model directly because the helper fixes the zone. The row remains without a city,
    // and its detail says so.
    const auto noZoneCity = BarPlaceOptionsModel::make(BarPlace::automatic(), std::nullopt,
        LocationAuthorization::notDetermined, {}, "Etc/GMT+5");
    EXPECT_EQ(noZoneCity.choices[0].detail, "None for this time zone");
}

// The place's name appears just when access is allowed and the current location is the choice.
// Before permission, or with a city chosen, a resolved place is passed but its name stays out of
// the text.
TEST(BarPlaceOptionsModel, theCurrentLocationRowSaysWhatLocationServicesAllow)
{
    const BarResolvedPlace near { "Near Berlin", 52.52, 13.41, "Europe/Berlin" };
    struct Case
    {
        LocationAuthorization status;
        BarPlace chosen;
        std::optional<BarResolvedPlace> resolved;
        std::string_view text;
    };
    const Case cases[] = {
        { LocationAuthorization::notDetermined, BarPlace::currentLocation(), near,
            "Asks the desktop’s location service" },
        { LocationAuthorization::denied, BarPlace::currentLocation(), std::nullopt,
            "Off in the desktop’s location settings" },
        // No location service installed: nothing to turn on, only a city to choose.
        { LocationAuthorization::restricted, BarPlace::automatic(), std::nullopt,
            "This desktop has no location service; choose a city below" },
        { LocationAuthorization::restricted, BarPlace::currentLocation(), std::nullopt,
            "This desktop has no location service; choose a city below" },
        { LocationAuthorization::authorizedAlways, BarPlace::currentLocation(), near, "Near Berlin" },
        { LocationAuthorization::authorizedAlways, BarPlace::currentLocation(), std::nullopt, "Allowed" },
        { LocationAuthorization::authorizedWhenInUse, BarPlace::city("Lyon, France"), near, "Allowed" },
    };
    // The bindings follow the order of the struct's members, so reordering those would change what
    // is passed.
    for (const auto &[status, chosen, resolved, text] : cases)
        EXPECT_EQ(BarPlaceOptionsModel::locationText(status, chosen, resolved), text) << text;
}

TEST(BarPlaceOptionsModel, aSearchListsAtMostSixCities)
{
    EXPECT_TRUE(placeModel(BarPlace::automatic()).results.empty());
    // A search without a match gives an empty list, as an empty search does. The empty braces here
    // pass a value-initialised status, not the helper's default.
    EXPECT_TRUE(placeModel(BarPlace::automatic(), {}, "zzqx").results.empty());
    EXPECT_EQ(placeModel(BarPlace::automatic(), {}, "a").results.size(), 6u);
    // White space only is not empty: the list's first cities show.
    EXPECT_EQ(placeModel(BarPlace::automatic(), {}, " ").results.size(), 6u);
    // Lower case finds the capitalised name. A result holds the full text that names the city as a
    // place, and the two parts for display.
    const auto lyon = placeModel(BarPlace::automatic(), {}, "lyo");
    ASSERT_FALSE(lyon.results.empty());
    EXPECT_EQ(lyon.results[0], (BarPlaceOptionsModel::Result { "Lyon, France", "Lyon", "France" }));
}

} // namespace
} // namespace tarnwick
