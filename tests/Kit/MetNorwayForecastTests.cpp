/*
 * Checks how a locationforecast answer becomes a WeatherForecast, and how the client fetches and
 * keeps one. The helpers for symbol codes, coordinates, dates and addresses are tested first, then
 * parse on a recorded answer, and last MetNorway::Client against a local HTTP server. The current
 * time is always passed in as an argument, so tests step past an expiry without waiting. Most
 * parse and client tests share the same recorded answer, calendar and evening, so a change to the
 * recording shifts many expected figures at once.
 */
#include <Support/LocalHttpServer.h>

#include <TarnwickKit/Weather/MetNorwayForecast.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tarnwick {
namespace {

// Builds a moment from UTC parts whatever the time zone of the machine, because timegm, unlike
// mktime, ignores the local zone. The tm fields count years from 1900 and months from zero, so
// June 2026 is stored as 126 and 5.
Date utc(int year, int month, int day, int hour, int minute = 0)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return Date { static_cast<double>(timegm(&parts)) };
}

// A recorded answer for Oslo, 22:00 local on 15 June onwards: ten hourly steps, then six-hourly.
std::string osloReply()
{
    // The directory macro is joined to the path as adjacent string literals, so it must expand to
    // a quoted string. If the file cannot be opened the result is an empty string, for which parse
    // gives no forecast.
    std::ifstream file(TARNWICK_FIXTURES_DIR "/metnorway/complete-oslo.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const IcuCalendar oslo = IcuCalendar::gregorian("Europe/Oslo");
// This is 22:30 in Oslo, which is two hours ahead of UTC in June. It falls between two hourly
// steps, so the tests show which of them counts as now.
const Date osloEvening = utc(2026, 6, 15, 20, 30);

struct CodeCase
{
    std::string_view code;
    MetNorway::Conditions expected;
};

// Adds nothing to the base class; it gives the parameterised test its name and its parameter type.
class MetNorwayConditions : public testing::TestWithParam<CodeCase>
{
};

TEST_P(MetNorwayConditions, symbolCodeBecomesASymbolAndWords)
{
    EXPECT_EQ(MetNorway::conditions(GetParam().code), GetParam().expected);
}

// The suffix after the underscore can change the symbol but never the words: clearsky has a sun, a
// moon and a horizon symbol, all described as Clear. A code must be known as a whole, so rainfall
// does not pass as rain. Unknown and empty codes get the thermometer symbol with no words.
INSTANTIATE_TEST_SUITE_P(Codes, MetNorwayConditions,
    testing::Values(CodeCase { "clearsky_day", { "sun.max.fill", "Clear" } },
        CodeCase { "clearsky_night", { "moon.stars.fill", "Clear" } },
        CodeCase { "clearsky_polartwilight", { "sun.horizon.fill", "Clear" } },
        CodeCase { "fair_night", { "cloud.moon.fill", "Mostly Clear" } },
        CodeCase { "partlycloudy_day", { "cloud.sun.fill", "Partly Cloudy" } },
        CodeCase { "cloudy", { "cloud.fill", "Cloudy" } },
        CodeCase { "fog", { "cloud.fog.fill", "Foggy" } },
        CodeCase { "lightrain", { "cloud.drizzle.fill", "Light Rain" } },
        CodeCase { "rain", { "cloud.rain.fill", "Rain" } },
        CodeCase { "heavyrain", { "cloud.heavyrain.fill", "Heavy Rain" } },
        CodeCase { "rainshowers_night", { "cloud.moon.rain.fill", "Rain Showers" } },
        CodeCase { "heavyrainshowers_day", { "cloud.sun.rain.fill", "Heavy Rain Showers" } },
        CodeCase { "lightsleet", { "cloud.sleet.fill", "Light Sleet" } },
        CodeCase { "snowshowers_polartwilight", { "cloud.snow.fill", "Snow Showers" } },
        CodeCase { "rainandthunder", { "cloud.bolt.rain.fill", "Rain and Thunder" } },
        // The service's own spelling of two codes, with a doubled s.
        CodeCase { "lightssleetshowersandthunder_day",
            { "cloud.bolt.rain.fill", "Light Sleet Showers and Thunder" } },
        CodeCase { "lightssnowshowersandthunder_night",
            { "cloud.bolt.rain.fill", "Light Snow Showers and Thunder" } },
        CodeCase { "hail", { "thermometer.medium", "" } },
        CodeCase { "rainfall", { "thermometer.medium", "" } },
        CodeCase { "", { "thermometer.medium", "" } }));

TEST(MetNorwayRequest, coordinatesAreTrimmedToFourDecimals)
{
    // Values are rounded, not cut off: 59.913868 becomes 59.9139. Trailing zeros and a bare
    // decimal point are dropped, and a tiny negative value that rounds to zero loses its minus
    // sign.
    const std::pair<double, std::string_view> cases[] = { { 59.913868, "59.9139" },
        { 10.75, "10.75" }, { 151.20929, "151.2093" }, { -33.86882, "-33.8688" }, { 0, "0" },
        { -0.00001, "0" }, { 48, "48" } };
    for (const auto &[degrees, text] : cases)
        EXPECT_EQ(MetNorway::trimmedCoordinate(degrees), text) << degrees;
    EXPECT_EQ(MetNorway::requestAddress("https://host/complete", 59.913868, -0.1275),
        "https://host/complete?lat=59.9139&lon=-0.1275");
}

TEST(MetNorwayRequest, httpDatesAreReadOnlyInTheirOwnForm)
{
    // The utc helper takes no seconds, so 13 minutes and 45 seconds are added as 825 seconds to
    // 20:00.
    EXPECT_EQ(MetNorway::httpDate("Mon, 15 Jun 2026 20:13:45 GMT"), utc(2026, 6, 15, 20).adding(13 * 60 + 45));
    // Each of these must give no date at all: empty text, the ISO form used inside the forecast,
    // an unknown month name, and a zone other than GMT.
    for (const std::string_view bad : { "", "2026-06-15T20:00:00Z", "Mon, 15 Jux 2026 20:13:45 GMT",
             "Mon, 15 Jun 2026 20:13:45 CET" })
        EXPECT_FALSE(MetNorway::httpDate(bad)) << bad;
}

// At 20:30 the 20:00 step applies, with 14.0 degrees; at 23:10 it is the 23:00 step, with 11.0. A
// later step is not used even when it is nearer in time.
TEST(MetNorwayParse, theCurrentConditionsComeFromTheLatestStepAtOrBeforeNow)
{
    const auto at2030 = MetNorway::parse(osloReply(), osloEvening, oslo);
    ASSERT_TRUE(at2030);
    EXPECT_EQ(at2030->temperature, 14.0);
    EXPECT_EQ(at2030->symbol, "cloud.moon.fill");
    EXPECT_EQ(at2030->condition, "Partly Cloudy");

    const auto at2300 = MetNorway::parse(osloReply(), utc(2026, 6, 15, 23, 10), oslo);
    EXPECT_EQ(at2300->temperature, 11.0);
    EXPECT_EQ(at2300->condition, "Rain");

    // Before the series begins, its first step stands for now.
    EXPECT_EQ(MetNorway::parse(osloReply(), utc(2026, 6, 15, 12), oslo)->temperature, 14.0);
}

// Only steps that cover one hour are listed, so the six-hourly tail of the recording adds no
// hours. The list starts at 20:00 UTC, which puts index 2 at 22:00 and the tenth and last entry at
// 05:00 the next day. The chance is a fraction, 0.29, not a percentage.
TEST(MetNorwayParse, hoursAreTheOneHourStepsWithTheirChances)
{
    const auto forecast = MetNorway::parse(osloReply(), osloEvening, oslo);
    ASSERT_TRUE(forecast);
    ASSERT_EQ(forecast->hours.size(), 10u);
    EXPECT_EQ(forecast->hours[2],
        (WeatherForecast::Hour { utc(2026, 6, 15, 22), 12.5, "cloud.drizzle.fill", 0.29 }));
    EXPECT_EQ(forecast->hours.back().date, utc(2026, 6, 16, 5));
}

// Each expected row holds the start of the day, the low, the high, the symbol and the chance. The
// first day has only the steps at 20:00 and 21:00 UTC, hence its narrow range of 13.0 to 14.0.
TEST(MetNorwayParse, daysAreTheLocalDaysOfThePlaceWithHighAndLowFromTheSeries)
{
    const auto forecast = MetNorway::parse(osloReply(), osloEvening, oslo);
    ASSERT_TRUE(forecast);
    // 22:00 UTC is already the next day in Oslo: grouping by UTC would give other figures.
    const std::vector<WeatherForecast::Day> expected {
        { oslo.startOfDay(utc(2026, 6, 15, 12)), 13.0, 14.0, "cloud.fill", 0.3 },
        { oslo.startOfDay(utc(2026, 6, 16, 12)), 10.0, 21.5, "cloud.sun.rain.fill", 0.8 },
        { oslo.startOfDay(utc(2026, 6, 17, 12)), 12.0, 14.0, "cloud.sun.fill", 0.29 },
    };
    EXPECT_EQ(forecast->days, expected);
    // Midnight on 16 June in Oslo is 22:00 UTC on the 15th, so a day's date is the local midnight
    // and not the UTC one.
    EXPECT_EQ(forecast->days[1].date, utc(2026, 6, 15, 22));
}

TEST(MetNorwayParse, aSeriesInFahrenheitIsCarriedInCelsius)
{
    // 212 degrees Fahrenheit is (212 - 32) * 5 / 9 = 100 Celsius. The line breaks inside the raw
    // string are plain JSON whitespace.
    const std::string reply = R"({"properties":{"meta":{"units":{"air_temperature":"fahrenheit"}},
        "timeseries":[{"time":"2026-06-15T20:00:00Z","data":{"instant":{"details":
        {"air_temperature":212.0}},"next_1_hours":{"summary":{"symbol_code":"fog"}}}}]}})";
    const auto forecast = MetNorway::parse(reply, osloEvening, oslo);
    ASSERT_TRUE(forecast);
    EXPECT_DOUBLE_EQ(forecast->temperature, 100);
    // The unit must be applied to the hours and days as well as to the current temperature. Using
    // at makes an empty list throw instead of being read out of bounds.
    EXPECT_DOUBLE_EQ(forecast->hours.at(0).temperature, 100);
    EXPECT_DOUBLE_EQ(forecast->days.at(0).high, 100);
}

// Parse answers with an empty optional for broken JSON, missing parts, an empty series, a step
// with an unreadable time, and a unit it does not convert, such as kelvin, rather than passing on
// a wrong figure.
TEST(MetNorwayParse, whatIsNotAForecastGivesNone)
{
    const std::string_view replies[] = { "", "not json", "{}", R"({"properties":{}})",
        R"({"properties":{"timeseries":[]}})",
        R"({"properties":{"timeseries":[{"time":"yesterday","data":{"instant":{"details":{"air_temperature":3}}}}]}})",
        R"({"properties":{"meta":{"units":{"air_temperature":"kelvin"}},"timeseries":[{"time":"2026-06-15T20:00:00Z","data":{"instant":{"details":{"air_temperature":280}}}}]}})" };
    for (const auto reply : replies)
        EXPECT_FALSE(MetNorway::parse(reply, osloEvening, oslo)) << reply;
}

// The service as its caching headers describe it: the forecast expires at `expires`, and a
// request carrying If-Modified-Since gets 304 while `changed` is false.
class MetNorwayClientTest : public testing::Test
{
protected:
    static constexpr std::string_view lastModified = "Mon, 15 Jun 2026 19:43:12 GMT";
    static constexpr std::string_view expiresText = "Mon, 15 Jun 2026 21:00:00 GMT";

    test::HttpReply answer(const test::HttpRequestSeen &request)
    {
        // Comes before everything else, so a refusal is sent whether or not the request was
        // conditional.
        if (status != 200)
            return { status, {}, "{}" };
        test::HttpReply reply { 200,
            { { "Last-Modified", std::string(lastModified) }, { "Expires", std::string(expiresText) },
                { "Content-Type", "application/json" } },
            osloReply() };
        // The presence of the header alone brings the 304; the tests check its value themselves.
        // The reply has no body, so the client can only answer from the forecast it kept.
        if (request.headers.contains("if-modified-since"))
            reply = { 304, { { "Expires", "Mon, 15 Jun 2026 21:30:00 GMT" } }, "" };
        return reply;
    }

    // Each call makes a client with nothing kept, so a test about reuse must hold on to one client
    // for all its requests.
    MetNorway::Client client()
    {
        return MetNorway::Client(
            { server.url("/weatherapi/locationforecast/2.0/complete"), "TestAgent/1 (+test)", 5 });
    }

    // Declared before the server, whose handler reads it: members are destroyed in reverse order,
    // so the status outlives the server.
    std::atomic<int> status = 200;
    test::LocalHttpServer server { [this](const auto &request) { return answer(request); } };
};

TEST_F(MetNorwayClientTest, asksWithTrimmedCoordinatesAndItsAgentAndReadsTheForecast)
{
    auto weather = client();
    const auto forecast = weather.forecast(59.913868, 10.752245, "Europe/Oslo", osloEvening);
    ASSERT_TRUE(forecast);
    EXPECT_EQ(forecast->days.size(), 3u);
    // The server records each request, so the count shows whether the client went to the network
    // or used what it had.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.target, "/weatherapi/locationforecast/2.0/complete?lat=59.9139&lon=10.7522");
    EXPECT_EQ(request.headers.at("user-agent"), "TestAgent/1 (+test)");
}

// The first answer expires at 21:00, so 20:59 is served without a request and 21:05 sends a
// conditional one. The 304 moves the expiry to 21:30, which covers the last call at 21:25.
TEST_F(MetNorwayClientTest, anUnexpiredAnswerServesWithoutAskingAndAnExpiredOneIsRevalidated)
{
    auto weather = client();
    ASSERT_TRUE(weather.forecast(59.9139, 10.7522, "Europe/Oslo", osloEvening));
    const auto again = weather.forecast(59.9139, 10.7522, "Europe/Oslo", utc(2026, 6, 15, 20, 59));
    ASSERT_TRUE(again);
    EXPECT_EQ(server.requests().size(), 1u);

    const auto revalidated = weather.forecast(59.9139, 10.7522, "Europe/Oslo", utc(2026, 6, 15, 21, 5));
    ASSERT_TRUE(revalidated);
    // The current conditions are worked out again from the kept series for the new time: at 21:05
    // the 21:00 step applies, with 13.0 instead of the earlier 14.0.
    EXPECT_EQ(revalidated->temperature, 13.0);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].headers.at("if-modified-since"), lastModified);

    // The 304's new expiry holds the kept answer for another half hour.
    EXPECT_TRUE(weather.forecast(59.9139, 10.7522, "Europe/Oslo", utc(2026, 6, 15, 21, 25)));
    EXPECT_EQ(server.requests().size(), 2u);
}

// A kept answer belongs to its coordinates. Although the first one has not expired, the second
// place needs its own request, and a conditional one could bring a 304 that says nothing about
// that place.
TEST_F(MetNorwayClientTest, anotherPlaceIsAskedAfreshWithoutIfModifiedSince)
{
    auto weather = client();
    ASSERT_TRUE(weather.forecast(59.9139, 10.7522, "Europe/Oslo", osloEvening));
    ASSERT_TRUE(weather.forecast(60.3913, 5.3221, "Europe/Oslo", osloEvening));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(server.requests()[1].headers.contains("if-modified-since"));
}

TEST_F(MetNorwayClientTest, refusalsAndTheNetworkFailingGiveNone)
{
    for (const int refused : { 403, 429, 500 }) {
        status = refused;
        // A new client for each status keeps an earlier result from standing in for the refused
        // one.
        auto weather = client();
        EXPECT_FALSE(weather.forecast(59.9139, 10.7522, "Europe/Oslo", osloEvening)) << refused;
    }
    // Covers the case where no HTTP status arrives at all; it must end in the same empty result as
    // a refusal.
    MetNorway::Client unreachable({ test::closedPortURL() + "complete", "TestAgent/1", 5 });
    EXPECT_FALSE(unreachable.forecast(59.9139, 10.7522, "Europe/Oslo", osloEvening));
}

TEST(MetNorwayAgent, namesTheAppItsVersionAndAContactAddress)
{
    const std::string agent = MetNorway::userAgent();
    EXPECT_TRUE(agent.starts_with("TarnwickPennant/")) << agent;
    // The contact address may stand anywhere in the text, and the version after the slash is not
    // compared.
    EXPECT_NE(agent.find(MetNorway::contactAddress), std::string::npos) << agent;
}

} // namespace
} // namespace tarnwick
