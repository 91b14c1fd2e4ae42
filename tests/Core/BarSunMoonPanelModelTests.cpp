/*
 * Checks the text a sun and moon panel shows for a place and an instant. Each test builds a state
 * with or without a resolved place, passes it to make with a fixed UTC date, and compares the
 * resulting lines. Instants are given in UTC while the expected times are local to the place, so a
 * mix-up of time zones shows. The daylight length is also tested alone, on hand-made solar days.
 */
#include <TarnwickBarCore/Panels/BarSunMoonPanelModel.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

namespace tarnwick {
namespace {

// timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
// std::tm counts years from 1900 and months from 0, hence the two subtractions.
Date utc(int year, int month, int day, int hour)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    return Date { static_cast<double>(timegm(&parts)) };
}

// Far enough north for midnight sun in June and polar night in December.
const BarResolvedPlace tromso { "Tromsø", 69.6492, 18.9553, "Europe/Oslo" };

// Nine hours ahead of UTC with no summer time, so a time left in UTC would be plainly wrong.
const BarResolvedPlace tokyo { "Tokyo", 35.6762, 139.6503, "Asia/Tokyo" };

BarEverydayState at(const std::optional<BarResolvedPlace> &place,
    BarPlaceStatus status = BarPlaceStatus::known)
{
    BarEverydayState state;
    state.place = place;
    state.placeStatus = status;
    return state;
}

std::vector<std::string> figures(const std::vector<BarSunMoonPanelModel::Line> &lines)
{
    std::vector<std::string> result;
    for (const auto &line : lines)
        result.push_back(line.figure);
    return result;
}

TEST(BarSunMoonPanelModel, WithoutAPlaceSaysWhyAndShowsNoSunOrMoon)
{
    const std::string pickCity = "Pick a city in Settings, or turn on location services in the desktop’s settings.";
    // Two statuses have wording of their own. The rest share the general hint, even known, which
    // can arrive here without a place.
    const std::vector<std::tuple<BarPlaceStatus, std::string, std::string>> cases {
        { BarPlaceStatus::locationDenied, "Location is off", pickCity },
        { BarPlaceStatus::noLocationService, "Choose a place",
            "This desktop has no location service; pick a city in Settings." },
        { BarPlaceStatus::locating, "Choose a place", pickCity },
        { BarPlaceStatus::noCity, "Choose a place", pickCity },
        { BarPlaceStatus::known, "Choose a place", pickCity },
    };
    for (const auto &[status, title, detail] : cases) {
        const auto model = BarSunMoonPanelModel::make(at(std::nullopt, status), utc(2024, 6, 21, 12));
        EXPECT_EQ(model.empty, (BarSunMoonPanelModel::Empty { title, detail })) << static_cast<int>(status);
        // The message replaces the panel's content, so no place name and no lines may remain
        // beside it.
        EXPECT_FALSE(model.detail);
        EXPECT_TRUE(model.sun.empty());
        EXPECT_TRUE(model.moon.empty());
    }
}

TEST(BarSunMoonPanelModel, PolarDaysAndNightsHaveNoSunriseOrSunset)
{
    const auto summer = BarSunMoonPanelModel::make(at(tromso), utc(2024, 6, 21, 12), "en_GB");
    EXPECT_EQ(summer.detail, "Tromsø");
    // The figures come in the order sunrise, sunset, daylight. On a polar day the sunrise line
    // carries the explanation; in the winter case below the sunset line does.
    EXPECT_EQ(figures(summer.sun), (std::vector<std::string> { "Up all day", "None today", "24h" }));

    const auto winter = BarSunMoonPanelModel::make(at(tromso), utc(2024, 12, 21, 12), "en_GB");
    EXPECT_EQ(figures(winter.sun), (std::vector<std::string> { "None today", "Down all day", "0m" }));
}

TEST(BarSunMoonPanelModel, SunTimesAreThePlacesOwn)
{
    // Tokyo's midsummer sunrise is about 04:25 there, 19:25 the day before in UTC.
    const auto model = BarSunMoonPanelModel::make(at(tokyo), utc(2024, 6, 21, 3), "en_GB");
    // The lines are indexed below, so a wrong count must stop the test first.
    ASSERT_EQ(model.sun.size(), 3U);
    EXPECT_EQ(model.sun[0].label, "Sunrise");
    // Comparing four characters accepts 04:20 to 04:29, which leaves room for small differences in
    // the solar calculation. The sunset is checked to the hour.
    EXPECT_EQ(model.sun[0].figure.substr(0, 4), "04:2") << model.sun[0].figure;
    EXPECT_EQ(model.sun[1].figure.substr(0, 3), "19:") << model.sun[1].figure;
    EXPECT_EQ(model.sun[2].symbol, "sun.max");
}

TEST(BarSunMoonPanelModel, DaylightRunsFromSunriseToSunset)
{
    const Date midnight = utc(2024, 3, 20, 0);
    // Builds a 24-hour day from offsets in seconds after midnight; an offset left out leaves that
    // event unset.
    const auto day = [&](std::optional<double> rise, std::optional<double> set, SolarDay::Kind kind) {
        SolarDay made { midnight, midnight.adding(86400), std::nullopt, std::nullopt, midnight, kind };
        if (rise)
            made.sunrise = midnight.adding(*rise);
        if (set)
            made.sunset = midnight.adding(*set);
        return made;
    };
    struct Case
    {
        SolarDay day;
        std::string shown;
    };
    // 18:40 less 6:12 is 12h 28m, and whole hours drop the minutes. A missing sunset, or one
    // before sunrise, counts as no daylight instead of a negative length. Polar days and nights
    // have no times at all, so their kind decides between 24h and 0m.
    const std::vector<Case> cases {
        { day(6 * 3600 + 12 * 60, 18 * 3600 + 40 * 60, SolarDay::Kind::normal), "12h 28m" },
        { day(6 * 3600, 18 * 3600, SolarDay::Kind::normal), "12h" },
        { day(6 * 3600, std::nullopt, SolarDay::Kind::normal), "0m" },
        { day(18 * 3600, 6 * 3600, SolarDay::Kind::normal), "0m" },
        { day(std::nullopt, std::nullopt, SolarDay::Kind::polarDay), "24h" },
        { day(std::nullopt, std::nullopt, SolarDay::Kind::polarNight), "0m" },
    };
    for (const auto &[solar, shown] : cases)
        EXPECT_EQ(DaylightText::duration(BarSunMoonPanelModel::daylight(solar)), shown);
}

TEST(BarSunMoonPanelModel, TheMoonShowsItsPhaseAndTheNextFullMoonAtThePlace)
{
    // The full moon of 2024-06-22 01:08 UTC is already the 22nd in Tokyo.
    const auto model = BarSunMoonPanelModel::make(at(tokyo), utc(2024, 6, 21, 12), "en_GB");
    ASSERT_EQ(model.moon.size(), 2U);
    // The percentage itself is left open; the wording after it is what counts.
    EXPECT_TRUE(model.moon[0].figure.ends_with("% lit")) << model.moon[0].figure;
    // 01:08 UTC is 10:08 in Tokyo, on a Saturday.
    EXPECT_EQ(model.moon[1], (BarSunMoonPanelModel::Line { "moonphase.full.moon", "Full moon", "Sat, 22 Jun" }));
}

} // namespace
} // namespace tarnwick
