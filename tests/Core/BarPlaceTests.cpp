/*
 * Checks how a chosen place becomes a name, a position and a time zone. A place is automatic, the
 * current location or a city from the table, and the rules resolve the first and the last of
 * these. The current location gives nothing when resolved, because it needs a position; placeNear
 * takes one and names it after the nearest city. Missing cities and zones without a city give an
 * empty result instead of a guess.
 */
#include <TarnwickBarCore/Everyday/BarPlace.h>

#include <gtest/gtest.h>

#include <unordered_set>

namespace tarnwick {
namespace {

TEST(BarPlace, TitlesNameTheChoice)
{
    EXPECT_EQ(BarPlace::automatic().title(), "Your time zone's city");
    EXPECT_EQ(BarPlace::currentLocation().title(), "Current location");
    // The title leaves out the country. A city that the table does not hold gets a general title
    // in the next check.
    EXPECT_EQ(BarPlace::city("Lima, Peru").title(), "Lima");
    EXPECT_EQ(BarPlace::city("Atlantis, Nowhere").title(), "A city");
}

TEST(BarPlace, HashesByKindAndCity)
{
    const std::unordered_set<BarPlace> places { BarPlace::automatic(), BarPlace::automatic(),
        BarPlace::city("Lima, Peru"), BarPlace::city("Tokyo, Japan"), BarPlace::currentLocation() };
    // Five entries with the automatic place twice make four. The two cities stay apart because
    // equality looks at the city as well as the kind.
    EXPECT_EQ(places.size(), 4u);
    EXPECT_TRUE(places.contains(BarPlace::city("Lima, Peru")));
}

TEST(BarPlaceRules, ZoneCityPrefersTheCityTheZoneIsNamedFor)
{
    struct Row
    {
        const char *zone;
        std::optional<std::string> city;
    };
    const Row rows[] {
        // Las Vegas sorts first among the zone's cities; the zone names Los Angeles.
        { "America/Los_Angeles", "Los Angeles" },
        // "Bogota" is no city name of the table ("Bogotá" is): the first of the zone by name.
        { "America/Bogota", "Bogotá" },
        { "Asia/Ho_Chi_Minh", "Da Nang" },
        { "Antarctica/Troll", std::nullopt },
        { "Etc/UTC", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &row : rows) {
        const auto city = BarPlaceRules::zoneCity(row.zone);
        // Reduces the found city to its name, so that a zone without a city compares as empty.
        EXPECT_EQ(city ? std::optional(city->name) : std::nullopt, row.city) << row.zone;
    }
}

TEST(BarPlaceRules, ResolvesCitiesAndTheTimeZoneButNeverTheLocation)
{
    // The zone passed in matters for the automatic place. Lima, further down, keeps its own zone
    // although Tokyo's is passed.
    const auto automatic = BarPlaceRules::resolve(BarPlace::automatic(), "Asia/Tokyo");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->name, "Tokyo");
    EXPECT_EQ(automatic->timeZone, "Asia/Tokyo");

    const auto lima = BarPlaceRules::resolve(BarPlace::city("Lima, Peru"), "Asia/Tokyo");
    ASSERT_TRUE(lima);
    // The coordinates come from the table, so the test still holds if the table's figures are
    // refined.
    const auto tableLima = *WorldCities::city("Lima, Peru");
    EXPECT_EQ(*lima,
        (BarResolvedPlace { "Lima", tableLima.latitude, tableLima.longitude, "America/Lima" }));

    EXPECT_FALSE(BarPlaceRules::resolve(BarPlace::city("Atlantis, Nowhere"), "Asia/Tokyo"));
    EXPECT_FALSE(BarPlaceRules::resolve(BarPlace::automatic(), "Etc/UTC"));
    EXPECT_FALSE(BarPlaceRules::resolve(BarPlace::currentLocation(), "Asia/Tokyo"));
}

TEST(BarPlaceRules, FixIsNamedAfterTheNearestCityOnAKilometreGrid)
{
    struct Row
    {
        double latitude;
        double longitude;
        const char *name;
        double gridLatitude;
        double gridLongitude;
    };
    // Coordinates are rounded to two decimals, so 48.8566 becomes 48.86. A latitude of 0.125 is
    // exact in binary and makes a true half: 12.5 hundredths go to 13, and on the southern side
    // -12.5 go to -13. The name comes from the nearest city, not from the rounded grid.
    const Row rows[] {
        { 48.8566, 2.3522, "Near Paris", 48.86, 2.35 },
        // Halves round away from zero on both sides of the equator.
        { 0.125, -78.4675, "Near Quito", 0.13, -78.47 },
        { -0.125, -78.4649, "Near Quito", -0.13, -78.46 },
        { 34.052, -118.244, "Near Los Angeles", 34.05, -118.24 },
    };
    for (const auto &row : rows) {
        const auto place = BarPlaceRules::placeNear(row.latitude, row.longitude, "Europe/Paris");
        EXPECT_EQ(place.name, row.name) << row.latitude;
        EXPECT_DOUBLE_EQ(place.latitude, row.gridLatitude) << row.latitude;
        EXPECT_DOUBLE_EQ(place.longitude, row.gridLongitude) << row.longitude;
        // The zone is the one passed in, even for the position near Los Angeles.
        EXPECT_EQ(place.timeZone, "Europe/Paris");
    }
}

TEST(BarResolvedPlace, PlacesInOtherZonesDiffer)
{
    const BarResolvedPlace here { "Lyon", 45.76, 4.84, "Europe/Paris" };
    // Only the zone is changed, so the two would be equal if the comparison left it out.
    auto elsewhere = here;
    elsewhere.timeZone = "Europe/Berlin";
    EXPECT_NE(here, elsewhere);
    EXPECT_EQ(BarResolvedPlace::sample().name, "San Francisco");
    EXPECT_EQ(BarResolvedPlace::sample().timeZone, "America/Los_Angeles");
}

} // namespace
} // namespace tarnwick
