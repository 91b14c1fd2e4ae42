/*
 * Checks the built-in city table, its name ordering, its lookup and search functions, and the
 * WorldCity value type with its hash and JSON form. Most tests take cities from WorldCities and
 * reduce them to id strings, so expected results can be written as plain "name, country" text.
 * Lookup needs the exact id, while search folds case and accents, and the tests keep that
 * difference apart. Ordering and the time zone fallback depend on the current locale and zone,
 * which tests set through objects that live for one block.
 */
#include "DayKitSupport.h"

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Day/WorldCity.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

std::vector<std::string> ids(const std::vector<WorldCity> &cities)
{
    std::vector<std::string> result;
    for (const WorldCity &city : cities)
        result.push_back(city.id());
    return result;
}

// A missing id gives list.size() rather than -1, so callers compare against the size to detect
// absence.
std::ptrdiff_t indexOf(const std::vector<std::string> &list, const std::string &id)
{
    return std::find(list.begin(), list.end(), id) - list.begin();
}

bool hasThreeDecimals(double degrees)
{
    // Binary doubles rarely hold a decimal exactly, hence the tolerance. 51.507 scales to about
    // 51507 and passes; 51.5074 scales to 51507.4, which is 0.4 away, and fails.
    const double thousandths = degrees * 1000;
    return std::abs(thousandths - std::round(thousandths)) < 1e-6;
}

TEST(DayKitWorldCities, TheTableHoldsUniqueCitiesInZonesIcuKnows)
{
    const auto &cities = WorldCities::all();
    ASSERT_EQ(cities.size(), 414u);
    const auto all = ids(cities);
    // A set drops repeats, so an equal count proves that no two cities share an id.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 414u);
    for (const WorldCity &city : cities) {
        EXPECT_TRUE(TimeZones::isKnown(city.zone)) << city.id() << " " << city.zone;
        EXPECT_EQ(city.timeZone(), city.zone) << city.id();
        EXPECT_TRUE(std::abs(city.latitude) <= 90 && std::abs(city.longitude) <= 180) << city.id();
        EXPECT_TRUE(hasThreeDecimals(city.latitude) && hasThreeDecimals(city.longitude))
            << city.id();
        // Looking a city up by its own id must give back the same value in every field.
        EXPECT_EQ(WorldCities::city(city.id()), city) << city.id();
    }
}

TEST(DayKitWorldCities, AllIsInNameOrderKeepingTableOrderForEqualNames)
{
    const auto &cities = WorldCities::all();
    const LocalizedStandardOrder order;
    // Starts at 1 because each city is compared with the one before it. Equal names are allowed,
    // so the result may be zero.
    for (std::size_t index = 1; index < cities.size(); ++index)
        EXPECT_TRUE(order.compare(cities[index - 1].name, cities[index].name) <= 0)
            << cities[index - 1].id() << " / " << cities[index].id();
    const auto all = ids(cities);
    // The two Victorias tie by name, so only a sort that keeps table order for ties leaves them in
    // this sequence.
    EXPECT_EQ(indexOf(all, "Victoria, Canada") + 1, indexOf(all, "Victoria, Seychelles"));
}

TEST(DayKitWorldCities, NameOrderFollowsTheUsersLocale)
{
    {
        const test::CurrentLocale english("en_GB");
        const LocalizedStandardOrder order;
        EXPECT_TRUE(order.compare("Aarhus", "Abidjan") < 0);
        // The accent must not outweigh later letters: after "Mal", "a" sorts before "m".
        EXPECT_TRUE(order.compare("Málaga", "Malmö") < 0);
        // Digit runs compare as numbers. Character by character, "10" would come before "2".
        EXPECT_TRUE(order.compare("Contact 2", "Contact 10") < 0);
        EXPECT_TRUE(order.compare("bern", "Cairo") < 0); // case does not lead
    }
    {
        // Danish sorts "aa" as the last letter of its alphabet.
        const test::CurrentLocale danish("da_DK");
        EXPECT_TRUE(LocalizedStandardOrder().compare("Aarhus", "Zurich") > 0);
    }
    {
        // The POSIX locale of a bare shell still sorts names, not code points.
        const test::CurrentLocale posix("en_US_POSIX");
        EXPECT_TRUE(LocalizedStandardOrder().compare("bern", "Cairo") < 0);
    }
}

TEST(DayKitWorldCities, LookupIsExact)
{
    const auto london = WorldCities::city("London, United Kingdom");
    // Stops here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(london);
    EXPECT_EQ(*london, (WorldCity { "London", "United Kingdom", 51.507, -0.128, "Europe/London" }));
    // Case and accents both count in a lookup, unlike in search.
    EXPECT_FALSE(WorldCities::city("london, united kingdom"));
    EXPECT_FALSE(WorldCities::city("Krakow, Poland"));
    EXPECT_TRUE(WorldCities::city("Kraków, Poland"));
    EXPECT_FALSE(WorldCities::city("Atlantis, Nowhere"));
}

TEST(DayKitWorldCities, SearchFoldsCaseAndAccentsAndPutsNamePrefixesFirst)
{
    for (const char *query : { "  sao\n", "SAO", "São" })
        EXPECT_EQ(ids(WorldCities::search(query)).front(), "São Paulo, Brazil") << query;
    // Comparing the whole list also proves that nothing else matches.
    EXPECT_EQ(ids(WorldCities::search("izmir")), std::vector<std::string> { "İzmir, Türkiye" });
    EXPECT_EQ(ids(WorldCities::search("KRAKOW")), std::vector<std::string> { "Kraków, Poland" });

    // Names that begin with "san" come first; Busan only contains it.
    const auto san = ids(WorldCities::search("san"));
    const auto busan = indexOf(san, "Busan, South Korea");
    // Were Busan absent, busan would equal the size and the loop below would run over the whole
    // list.
    ASSERT_LT(busan, static_cast<std::ptrdiff_t>(san.size()));
    for (std::ptrdiff_t index = 0; index < busan; ++index)
        EXPECT_EQ(UnicodeText::folded(san[static_cast<std::size_t>(index)].substr(0, 3)), "san")
            << san[index];
    // A missing Santo Domingo fails here too, since indexOf would then return the list's size,
    // which is above busan.
    EXPECT_GT(busan, indexOf(san, "Santo Domingo, Dominican Republic"));

    const auto york = ids(WorldCities::search("york"));
    EXPECT_EQ(york, std::vector<std::string> { "New York, United States" });
}

TEST(DayKitWorldCities, SearchMatchesCountriesAndWholeIdentifiers)
{
    const auto united = WorldCities::search("united");
    // The total is 55, and the loop confirms that each match comes from one of three countries.
    EXPECT_EQ(united.size(), 9u + 44u + 2u);
    for (const WorldCity &city : united)
        EXPECT_TRUE(city.country == "United Kingdom" || city.country == "United States"
            || city.country == "United Arab Emirates")
            << city.id();

    // The query spans the comma, so neither the name nor the country alone could match it.
    EXPECT_EQ(ids(WorldCities::search("paris, fr")), std::vector<std::string> { "Paris, France" });
    // Folding does not turn a straight apostrophe into the typographic one used in the table.
    EXPECT_TRUE(WorldCities::search("xi'an").empty());
    EXPECT_EQ(ids(WorldCities::search("xi’an")), std::vector<std::string> { "Xi’an, China" });
    EXPECT_TRUE(WorldCities::search("zzzz").empty());
    EXPECT_EQ(WorldCities::search(""), WorldCities::all());
    EXPECT_EQ(WorldCities::search(" \t\n "), WorldCities::all());
}

TEST(DayKitWorldCities, DerivedValues)
{
    // ICU has no such zone, so timeZone() falls back to the current zone, set to Tokyo below.
    const WorldCity lost { "Lost", "Nowhere", -1, 2, "Mars/Olympus_Mons" };
    EXPECT_EQ(lost.id(), "Lost, Nowhere");
    EXPECT_TRUE(lost.isSouthern());
    {
        const test::CurrentTimeZone tokyo("Asia/Tokyo");
        EXPECT_EQ(lost.timeZone(), "Asia/Tokyo");
    }
    EXPECT_FALSE(WorldCities::city("London, United Kingdom")->isSouthern());
    // Equal cities must hash alike even when one comes from the table and the other is built by
    // hand.
    EXPECT_EQ(std::hash<WorldCity> {}(*WorldCities::city("Sydney, Australia")),
        std::hash<WorldCity> {}(
            WorldCity { "Sydney", "Australia", -33.869, 151.209, "Australia/Sydney" }));
}

TEST(DayKitWorldCities, EncodesAsAKeyedRecordAndDecodesStrictly)
{
    const WorldCity apia = *WorldCities::city("Apia, Samoa");
    const nlohmann::json json = apia;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"name":"Apia","country":"Samoa","latitude":-13.834,
                                              "longitude":-171.766,"zone":"Pacific/Apia"})"));
    EXPECT_EQ(json.get<WorldCity>(), apia);

    // Works on a copy, so each broken record differs from the valid one in a single field.
    const auto changed = [&](const char *key, const nlohmann::json &value) {
        nlohmann::json copy = json;
        copy[key] = value;
        return copy;
    };
    nlohmann::json withoutZone = json;
    withoutZone.erase("zone");
    // Covers a missing key and wrong types. A numeric string or a boolean is refused as a latitude
    // rather than converted.
    for (const nlohmann::json &broken : { withoutZone, changed("latitude", "-13.834"),
             changed("latitude", true), changed("name", 7), changed("zone", nullptr) })
        EXPECT_THROW(broken.get<WorldCity>(), nlohmann::json::exception) << broken;
}

} // namespace
} // namespace tarnwick
