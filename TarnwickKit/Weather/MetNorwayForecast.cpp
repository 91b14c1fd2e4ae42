/*
 * Fetches a weather forecast over HTTP and turns its JSON time series into current conditions,
 * hours and days. The client answers from its one kept response while that is fresh, and otherwise
 * asks the server, conditionally when it can. The kept response is the raw body, so each call
 * parses it again for the caller's time and time zone. Parsing reads the entries into sorted
 * steps, from which the current, hourly and daily parts are each derived. Symbol codes all pass
 * through conditions, which falls back to a neutral symbol for codes it doesn't know.
 */
#include <TarnwickKit/Weather/MetNorwayForecast.h>

#include <TarnwickKit/Activity/AppVersion.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace tarnwick::MetNorway {

namespace {

constexpr long statusOK = 200;
// Served, but the product is deprecated: the data is still good.
constexpr long statusDeprecated = 203;
constexpr long statusNotModified = 304;
constexpr std::string_view neutralSymbol = "thermometer.medium";
// A day's symbol describes its daytime: the twelve hours from this local hour on.
constexpr int64_t daytimeStartHour = 6;

enum class Light { day, night, polarTwilight, none };

// One entry of the series, with its temperature already in Celsius. The symbols and chances belong
// to the periods of 1, 6 and 12 hours that start at its time, and each may be missing
// independently of the others.
struct Step
{
    Date time;
    double temperature = 0;
    std::optional<std::string> symbol1;
    std::optional<std::string> symbol6;
    std::optional<std::string> symbol12;
    std::optional<double> chance1;
    std::optional<double> chance6;
    std::optional<double> chance12;
};

Light lightOf(std::string_view variant)
{
    if (variant == "day")
        return Light::day;
    if (variant == "night")
        return Light::night;
    if (variant == "polartwilight")
        return Light::polarTwilight;
    return Light::none;
}

// Handles the codes without precipitation; none tells conditions to try the precipitation codes
// next. Polar twilight changes only the clear sky symbol, and the other codes then use their day
// form.
std::optional<Conditions> skyConditions(std::string_view base, Light light)
{
    const bool night = light == Light::night;
    if (base == "clearsky") {
        const std::string_view symbol = night ? "moon.stars.fill"
            : light == Light::polarTwilight  ? "sun.horizon.fill"
                                             : "sun.max.fill";
        return Conditions { std::string(symbol), "Clear" };
    }
    if (base == "fair")
        return Conditions { night ? "cloud.moon.fill" : "cloud.sun.fill", "Mostly Clear" };
    if (base == "partlycloudy")
        return Conditions { night ? "cloud.moon.fill" : "cloud.sun.fill", "Partly Cloudy" };
    if (base == "cloudy")
        return Conditions { "cloud.fill", "Cloudy" };
    if (base == "fog")
        return Conditions { "cloud.fog.fill", "Foggy" };
    return std::nullopt;
}

// Advances the view past the prefix only when it matches, so a failed attempt leaves the text
// ready for the next one.
bool consume(std::string_view &text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "[light|heavy](rain|sleet|snow)[showers][andthunder]"; the service spells two codes with a
// doubled s ("lightssleetshowersandthunder").
std::optional<Conditions> precipitationConditions(std::string_view code, Light light)
{
    std::string words;
    enum class Intensity { light, normal, heavy } intensity = Intensity::normal;
    if (consume(code, "light")) {
        intensity = Intensity::light;
        // After "light" is removed, "lightssleet" leaves "ssleet"; dropping one letter lets the
        // kind match below.
        if (code.starts_with("ssleet") || code.starts_with("ssnow"))
            code.remove_prefix(1);
        words = "Light ";
    } else if (consume(code, "heavy")) {
        intensity = Intensity::heavy;
        words = "Heavy ";
    }
    std::string_view kind;
    for (const std::string_view candidate : { "rain", "sleet", "snow" })
        if (consume(code, candidate))
            kind = candidate;
    if (kind.empty())
        return std::nullopt;
    words += kind == "rain" ? "Rain" : kind == "sleet" ? "Sleet" : "Snow";
    const bool showers = consume(code, "showers");
    const bool thunder = consume(code, "andthunder");
    // Text left over means the code isn't fully understood, so it is refused instead of being
    // described in part.
    if (!code.empty())
        return std::nullopt;
    if (showers)
        words += " Showers";
    if (thunder)
        words += " and Thunder";

    // The first matching trait decides the symbol: thunder, then snow or sleet, then showers, and
    // intensity last. So "lightrainshowers" gets a showers symbol, not the drizzle one, although
    // its words still say "Light Rain Showers".
    std::string_view symbol = "cloud.rain.fill";
    if (thunder)
        symbol = "cloud.bolt.rain.fill";
    else if (kind == "snow")
        symbol = "cloud.snow.fill";
    else if (kind == "sleet")
        symbol = "cloud.sleet.fill";
    else if (showers)
        symbol = light == Light::night ? "cloud.moon.rain.fill" : "cloud.sun.rain.fill";
    else if (intensity == Intensity::light)
        symbol = "cloud.drizzle.fill";
    else if (intensity == Intensity::heavy)
        symbol = "cloud.heavyrain.fill";
    return Conditions { std::string(symbol), std::move(words) };
}

// Accepts times in UTC with whole seconds only: an offset or a fraction puts a character other
// than Z in the last field and gives none.
std::optional<Date> isoTime(const std::string &text)
{
    std::tm parts {};
    char zone = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &parts.tm_year, &parts.tm_mon,
            &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone)
            != 7
        || zone != 'Z')
        return std::nullopt;
    // The tm structure counts years from 1900 and months from 0. timegm then reads the fields as
    // UTC, where mktime would apply the machine's time zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return Date { static_cast<double>(timegm(&parts)) };
}

std::optional<double> number(const nlohmann::json &object, std::string_view key)
{
    // On a value that isn't an object, find returns end, so callers needn't check the type first.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// Returns a pointer into the document, valid only while the document lives. Null stands for both a
// missing key and a parent that isn't an object, which lets callers walk down level by level
// without exceptions.
const nlohmann::json *member(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A period's symbol code and its chance of precipitation (0...1).
void readPeriod(const nlohmann::json &data, std::string_view key,
    std::optional<std::string> &symbol, std::optional<double> &chance)
{
    // A missing period or field leaves the outputs untouched, so the step's optionals stay empty.
    const auto *period = member(data, key);
    if (!period)
        return;
    if (const auto *summary = member(*period, "summary")) {
        if (const auto *code = member(*summary, "symbol_code"); code && code->is_string())
            symbol = code->get<std::string>();
    }
    if (const auto *details = member(*period, "details")) {
        // The source gives percent: 35 becomes 0.35, and values outside 0 to 100 are held to the
        // ends of the range.
        if (const auto percent = number(*details, "probability_of_precipitation"))
            chance = std::clamp(*percent / 100, 0.0, 1.0);
    }
}

std::optional<Step> readStep(const nlohmann::json &entry, bool fahrenheit)
{
    const auto *time = member(entry, "time");
    const auto *data = member(entry, "data");
    if (!time || !time->is_string() || !data)
        return std::nullopt;
    const auto date = isoTime(time->get<std::string>());
    const auto *instant = member(*data, "instant");
    const auto *details = instant ? member(*instant, "details") : nullptr;
    const auto temperature = details ? number(*details, "air_temperature") : std::nullopt;
    // Time and temperature are the only required values; an entry without either is dropped by
    // readSteps while the rest of the series is kept.
    if (!date || !temperature)
        return std::nullopt;
    Step step;
    step.time = *date;
    // For example, 50 °F gives (50 - 32) * 5 / 9 = 10 °C.
    step.temperature = fahrenheit ? (*temperature - 32) * 5 / 9 : *temperature;
    readPeriod(*data, "next_1_hours", step.symbol1, step.chance1);
    readPeriod(*data, "next_6_hours", step.symbol6, step.chance6);
    readPeriod(*data, "next_12_hours", step.symbol12, step.chance12);
    return step;
}

// Celsius unless the series says Fahrenheit; none for a unit we cannot convert.
std::optional<bool> isFahrenheit(const nlohmann::json &properties)
{
    const auto *meta = member(properties, "meta");
    const auto *units = meta ? member(*meta, "units") : nullptr;
    const auto *unit = units ? member(*units, "air_temperature") : nullptr;
    // A missing unit, or one that isn't a string, counts as Celsius. Only a unit that is named but
    // unknown gives none, and readSteps then refuses the whole document.
    if (!unit || !unit->is_string() || *unit == "celsius")
        return false;
    if (*unit == "fahrenheit")
        return true;
    return std::nullopt;
}

std::optional<std::vector<Step>> readSteps(std::string_view json)
{
    // With exceptions turned off, malformed JSON yields a discarded value, which is checked before
    // any member is looked up.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    const auto *properties = document.is_discarded() ? nullptr : member(document, "properties");
    const auto *series = properties ? member(*properties, "timeseries") : nullptr;
    if (!series || !series->is_array())
        return std::nullopt;
    const auto fahrenheit = isFahrenheit(*properties);
    if (!fahrenheit)
        return std::nullopt;
    std::vector<Step> steps;
    for (const auto &entry : *series)
        if (auto step = readStep(entry, *fahrenheit))
            steps.push_back(std::move(*step));
    // currentStep searches by time and the day grouping relies on chronological order, so the
    // steps are sorted whatever order they arrived in. Entries with equal times keep their given
    // order.
    std::ranges::stable_sort(steps, {}, &Step::time);
    return steps;
}

// Prefers the shortest period, as it says most about the step's own hour. A chance of 0 is still a
// value and stops the fallback.
std::optional<double> shortestChance(const Step &step)
{
    return step.chance1 ? step.chance1 : step.chance6 ? step.chance6 : step.chance12;
}

// Needs steps that are sorted and not empty, and returns a reference into them. With steps at
// 10:00 and 11:00, a time of 10:30 finds 11:00 as the first later step and goes back to 10:00. A
// time before the first step gets the first.
const Step &currentStep(const std::vector<Step> &steps, Date now)
{
    const auto after = std::ranges::upper_bound(steps, now, {}, &Step::time);
    return after == steps.begin() ? steps.front() : *std::prev(after);
}

std::vector<WeatherForecast::Hour> hoursOf(const std::vector<Step> &steps)
{
    std::vector<WeatherForecast::Hour> hours;
    for (const Step &step : steps)
        if (step.symbol1)
            hours.push_back({ step.time, step.temperature, conditions(*step.symbol1).symbol,
                shortestChance(step).value_or(0) });
    return hours;
}

std::optional<std::string> daySymbolCode(
    const std::vector<const Step *> &day, const IcuCalendar &calendar)
{
    // The steps are in time order, so this finds the earliest twelve-hour symbol from 6:00 local
    // time on. With such symbols at 5:00 and 6:00, the one at 6:00 wins, since the earlier period
    // begins in the night.
    for (const Step *step : day)
        if (step->symbol12 && calendar.fields(step->time).hour >= daytimeStartHour)
            return step->symbol12;
    // Without a daytime symbol, the earliest step with any symbol decides, and within that step
    // the longest period comes first.
    for (const Step *step : day)
        for (const auto *code : { &step->symbol12, &step->symbol6, &step->symbol1 })
            if (*code)
                return *code;
    return std::nullopt;
}

WeatherForecast::Day dayOf(Date start, const std::vector<const Step *> &day, const IcuCalendar &calendar)
{
    WeatherForecast::Day result;
    result.date = start;
    // Starting from a real temperature instead of 0 keeps a day that is wholly below or above zero
    // correct. The day must have at least one step, which daysOf ensures by creating a group only
    // when it adds one.
    result.low = result.high = day.front()->temperature;
    for (const Step *step : day) {
        result.low = std::min(result.low, step->temperature);
        result.high = std::max(result.high, step->temperature);
        // The day takes the largest single chance among its steps' periods; chances of 0.1, 0.4
        // and 0.3 give 0.4.
        for (const auto &chance : { step->chance1, step->chance6, step->chance12 })
            result.precipitationChance = std::max(result.precipitationChance, chance.value_or(0));
    }
    const auto code = daySymbolCode(day, calendar);
    result.symbol = code ? conditions(*code).symbol : std::string(neutralSymbol);
    return result;
}

std::vector<WeatherForecast::Day> daysOf(const std::vector<Step> &steps, const IcuCalendar &calendar)
{
    // The groups point into steps, which must stay unchanged until the days are built. The map's
    // order makes the days come out chronologically, and the calendar's time zone decides where
    // one day ends.
    std::map<Date, std::vector<const Step *>> byDay;
    for (const Step &step : steps)
        byDay[calendar.startOfDay(step.time)].push_back(&step);
    std::vector<WeatherForecast::Day> days;
    for (const auto &[start, day] : byDay)
        days.push_back(dayOf(start, day, calendar));
    return days;
}

} // namespace

Conditions conditions(std::string_view symbolCode)
{
    // Splits a code such as "partlycloudy_night" into its base and its light variant. A code
    // without an underscore is used whole and has no variant.
    const auto separator = symbolCode.find('_');
    const std::string_view base = symbolCode.substr(0, separator);
    const Light light = separator == std::string_view::npos
        ? Light::none
        : lightOf(symbolCode.substr(separator + 1));
    if (auto sky = skyConditions(base, light))
        return *sky;
    if (auto precipitation = precipitationConditions(base, light))
        return *precipitation;
    // An unknown code still gives a usable result, with empty words, so one new code can't make a
    // forecast fail.
    return { std::string(neutralSymbol), "" };
}

std::string trimmedCoordinate(double degrees)
{
    std::array<char, 32> buffer {};
    // Four decimals make nearby positions produce the same address, so they can share the client's
    // kept response.
    std::snprintf(buffer.data(), buffer.size(), "%.4f", degrees);
    std::string text(buffer.data());
    // Zeros go before the point: 59.91 passes from "59.9100" to "59.91", and 10 from "10.0000" to
    // "10." and then "10". The point stops the trimming, so the zero of 10 itself survives.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.'))
        text.pop_back();
    // A tiny negative value such as -0.00001 rounds to "-0.0000" and is trimmed to "-0", which
    // must give the same address as zero.
    return text == "-0" ? "0" : text;
}

std::string requestAddress(std::string_view base, double latitude, double longitude)
{
    return std::string(base) + "?lat=" + trimmedCoordinate(latitude)
        + "&lon=" + trimmedCoordinate(longitude);
}

std::string userAgent()
{
    return "TarnwickPennant/" + std::string(AppVersion::shortVersion()) + " (+"
        + std::string(contactAddress) + ")";
}

std::optional<Date> httpDate(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> months { "Jan", "Feb", "Mar", "Apr",
        "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::tm parts {};
    std::array<char, 4> weekday {};
    std::array<char, 4> month {};
    std::array<char, 4> zone {};
    // sscanf needs a terminated string, which a view doesn't guarantee. The widths of 3 in the
    // format leave room for the terminator in the four-character buffers.
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", weekday.data(), &parts.tm_mday,
            month.data(), &parts.tm_year, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
            zone.data())
            != 8
        || std::string_view(zone.data()) != "GMT")
        return std::nullopt;
    // The month's name is matched with its case against the English list, so the result doesn't
    // depend on the process locale.
    const auto found = std::ranges::find(months, std::string_view(month.data()));
    if (found == months.end())
        return std::nullopt;
    parts.tm_mon = static_cast<int>(found - months.begin());
    parts.tm_year -= 1900;
    return Date { static_cast<double>(timegm(&parts)) };
}

std::optional<WeatherForecast> parse(std::string_view json, Date now, const IcuCalendar &calendar)
{
    const auto steps = readSteps(json);
    // A valid document without a single usable step counts as a failure, which also satisfies
    // currentStep's need for at least one.
    if (!steps || steps->empty())
        return std::nullopt;
    const Step &current = currentStep(*steps, now);
    // Later parts of the series may lack the one-hour period, so the current symbol falls back to
    // the longer ones.
    const auto code = current.symbol1 ? current.symbol1
        : current.symbol6               ? current.symbol6
                                        : current.symbol12;
    const Conditions words = code ? conditions(*code) : Conditions { std::string(neutralSymbol), "" };
    return WeatherForecast { current.temperature, words.symbol, words.condition, hoursOf(*steps),
        daysOf(*steps, calendar) };
}

Client::Client(Session session)
    : m_session(std::move(session))
{
}

std::optional<WeatherForecast> Client::forecast(
    double latitude, double longitude, const std::string &timeZone, Date now)
{
    const std::string address = requestAddress(m_session.baseAddress, latitude, longitude);
    const IcuCalendar calendar = IcuCalendar::gregorian(timeZone);
    // Held through the request as well, so calls on one client run one after another. A second
    // caller for the same address waits and can then use the response the first one kept.
    const std::lock_guard lock(m_mutex);
    // Only one address is kept at a time; asking for another place ignores the kept response and
    // replaces it on success.
    const bool kept = m_kept && m_kept->address == address;
    // Without a known expiry the kept body isn't used directly, and the server is asked again.
    if (kept && m_kept->expires && now < *m_kept->expires)
        return parse(m_kept->body, now, calendar);

    HttpRequest request { .url = address,
        .headers = { { "User-Agent", m_session.userAgent }, { "Accept", "application/json" } },
        .timeout = m_session.timeLimit };
    if (kept && m_kept->lastModified)
        request.headers.emplace_back("If-Modified-Since", *m_kept->lastModified);
    const auto result = HttpClient::perform(request);
    const auto *response = std::get_if<HttpResponse>(&result);
    if (!response)
        return std::nullopt;
    // Not modified means the kept body is still current, so only its expiry is renewed. If the
    // answer has no Expires header the old expiry stays; if the header can't be read, the expiry
    // is cleared and the next call asks again.
    if (response->status == statusNotModified && kept) {
        if (const auto expires = response->header("Expires"))
            m_kept->expires = httpDate(*expires);
        return parse(m_kept->body, now, calendar);
    }
    if (response->status != statusOK && response->status != statusDeprecated)
        return std::nullopt;
    auto forecast = parse(response->body, now, calendar);
    // Only a body that parsed is kept, so a broken answer can't replace a good one or be served
    // again until it expires.
    if (forecast)
        keep(address, *response);
    return forecast;
}

// Writes the shared state without locking, so the caller must already hold the mutex, as forecast
// does.
void Client::keep(const std::string &address, const HttpResponse &response)
{
    const auto expires = response.header("Expires");
    m_kept = Kept { address, response.body, response.header("Last-Modified"),
        expires ? httpDate(*expires) : std::nullopt };
}

} // namespace tarnwick::MetNorway
