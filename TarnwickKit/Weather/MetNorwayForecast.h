#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Network/HttpClient.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A forecast as the weather module reads it: temperatures in degrees Celsius, chances 0...1,
// symbols as symbol names and conditions as the words for them.
struct WeatherForecast
{
    struct Hour
    {
        Date date;
        double temperature = 0;
        std::string symbol;
        double precipitationChance = 0;

        friend bool operator==(const Hour &, const Hour &) = default;
    };

    struct Day
    {
        Date date; // the start of the day in the place's time zone
        double low = 0;
        double high = 0;
        std::string symbol;
        double precipitationChance = 0;

        friend bool operator==(const Day &, const Day &) = default;
    };

    double temperature = 0;
    std::string symbol;
    std::string condition;
    std::vector<Hour> hours;
    std::vector<Day> days;

    friend bool operator==(const WeatherForecast &, const WeatherForecast &) = default;
};

// The Norwegian Meteorological Institute's location forecast (JSON, the "complete" variant).
namespace MetNorway {

inline constexpr std::string_view serviceName = "MET Norway";
// Its data's licence and the credit it asks for.
inline constexpr std::string_view licenceAddress = "https://api.met.no/doc/License";
inline constexpr std::string_view defaultBaseAddress
    = "https://api.met.no/weatherapi/locationforecast/2.0/complete";
// Where the service's operators can reach the app's maker, as its terms require.
inline constexpr std::string_view contactAddress = "https://hollowmarsh.app";

struct Conditions
{
    std::string symbol;
    std::string condition;

    friend bool operator==(const Conditions &, const Conditions &) = default;
};

// The symbol name and the words for one of the service's symbol codes ("lightrain_day");
// an unknown code gives a neutral symbol and no words.
Conditions conditions(std::string_view symbolCode);
// A coordinate with at most four decimals, as the service's terms ask ("59.9139", "-0.1").
std::string trimmedCoordinate(double degrees);
std::string requestAddress(std::string_view base, double latitude, double longitude);
// The identifying agent the terms require: product, version and a contact address.
std::string userAgent();
// An HTTP date ("Sun, 13 Dec 2026 19:48:21 GMT"); none for any other text.
std::optional<Date> httpDate(std::string_view text);

// The service's JSON as a forecast: the current conditions from the latest step at or before
// now (else the first), the hours from the series' one-hour steps, and the days grouped in the
// calendar's time zone, each day's high and low taken from the series' temperatures in that
// day. None when the text is not such a forecast.
std::optional<WeatherForecast> parse(std::string_view json, Date now, const IcuCalendar &calendar);

struct Session
{
    static constexpr double requestTimeLimit = 20;

    std::string baseAddress = std::string(defaultBaseAddress);
    std::string userAgent = MetNorway::userAgent();
    double timeLimit = requestTimeLimit;
};

// Asks the service as its terms ask: an answer is used again without asking until it expires,
// and after that the request carries If-Modified-Since so that an unchanged forecast comes back
// as 304 and the kept answer serves. Keeps only the last place's answer. Blocks its thread;
// safe to share between threads.
class Client
{
public:
    explicit Client(Session session = {});

    // None on any failure: no network, a refusal, or an answer that is not a forecast.
    std::optional<WeatherForecast> forecast(
        double latitude, double longitude, const std::string &timeZone, Date now);

private:
    struct Kept
    {
        std::string address;
        std::string body;
        std::optional<std::string> lastModified;
        std::optional<Date> expires;
    };

    void keep(const std::string &address, const HttpResponse &response);

    Session m_session;
    std::mutex m_mutex;
    std::optional<Kept> m_kept;
};

} // namespace MetNorway

} // namespace tarnwick
