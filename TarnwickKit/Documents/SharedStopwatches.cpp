/*
 * Models stopwatches as a banked time plus an optional start date, so a running one needs no
 * updates: its time is computed from the date passed in. Laps are stored as running totals, and
 * lengths are derived from them by subtraction. The list of stopwatches is edited through change,
 * which works on a copy and keeps idle entries from piling up. It can also be filled from widget
 * records of another app, whose name is then noted as imported. Reading from JSON tolerates
 * damaged fields but requires an id.
 */
#include <TarnwickKit/Documents/SharedStopwatches.h>

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarnwick {

namespace {

using JSON = nlohmann::json;

constexpr std::int64_t hundredthsInAnHour = 360'000;
// Past this the hundredths no longer fit 64 bits; such a time shows as the largest that does.
constexpr double largestHundredths = 9.2e18;

std::string decimalSeparator(std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants a terminated C string, which a string_view need not be, hence the temporary
    // std::string. An empty locale means the system's default one.
    const icu::Locale resolved
        = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    const icu::DecimalFormatSymbols symbols(resolved, status);
    if (U_FAILURE(status))
        return ".";
    std::string separator;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
    return separator.empty() ? "." : separator;
}

template<typename... Args> std::string formatted(const char *format, Args... args)
{
    // Large enough for the longest use here: three 64-bit numbers of up to 20 characters and two
    // colons make 62. The arguments are not checked against the format, so callers cast them to
    // long long.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Kept only when at least 0 and not below the last value kept.
std::vector<double> nonDecreasing(const std::vector<double> &values)
{
    std::vector<double> kept;
    for (const double value : values) {
        // Lap lengths are differences between neighbours and would turn negative if a total fell:
        // 3, 2, 5 is reduced to 3, 5.
        if (value >= 0 && (kept.empty() || value >= kept.back()))
            kept.push_back(value);
    }
    return kept;
}

std::optional<std::vector<double>> numbers(const JSON &json)
{
    if (!json.is_array())
        return std::nullopt;
    std::vector<double> values;
    for (const auto &element : json) {
        const auto number = SharedJSON::number(element);
        // One element that is not a number voids the whole list, as skipping it would silently
        // join two laps into one.
        if (!number)
            return std::nullopt;
        values.push_back(*number);
    }
    return values;
}

std::optional<SharedStopwatch> readStopwatch(const JSON &json)
{
    const auto *idField = SharedJSON::field(json, "id");
    const auto id = idField ? SharedJSON::uuid(*idField) : std::nullopt;
    // The id is the only field a stopwatch cannot do without; the others fall back to the values
    // of a fresh one.
    if (!id)
        return std::nullopt;
    auto stopwatch = SharedStopwatch::fresh(*id);
    if (const auto *startedAt = SharedJSON::field(json, "startedAt"))
        stopwatch.startedAt = SharedJSON::date(*startedAt);
    if (const auto *banked = SharedJSON::field(json, "banked"))
        stopwatch.banked = std::max(0.0, SharedJSON::number(*banked).value_or(0));
    if (const auto *laps = SharedJSON::field(json, "laps"))
        stopwatch.laps = nonDecreasing(numbers(*laps).value_or(std::vector<double> {}));
    if (const auto *owner = SharedJSON::field(json, "ownerWidget"))
        stopwatch.ownerWidget = SharedJSON::uuid(*owner);
    return stopwatch;
}

JSON encodedStopwatch(const SharedStopwatch &stopwatch)
{
    JSON element = { { "id", stopwatch.id.uuidString() }, { "banked", stopwatch.banked },
        { "laps", stopwatch.laps } };
    // A missing startedAt is how a stopped stopwatch is stored.
    if (stopwatch.startedAt)
        element["startedAt"] = SharedJSON::dateValue(*stopwatch.startedAt);
    if (stopwatch.ownerWidget)
        element["ownerWidget"] = stopwatch.ownerWidget->uuidString();
    return element;
}

// A key holding null counts as missing; any other value must have the key's type.
template<typename Read> bool readRunKey(const JSON &object, const char *key, Read read)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    return read(*found);
}

} // namespace

double SharedStopwatch::elapsed(Date at) const
{
    if (!startedAt)
        return banked;
    // The running stretch is held at zero or more, so a clock set back to before the start cannot
    // eat into the banked time. With 12.5 banked and a start 4 seconds ago, the result is 16.5.
    return banked + std::max(0.0, at.secondsSince(*startedAt));
}

double SharedStopwatch::currentLap(Date at) const
{
    const double total = elapsed(at);
    // The last entry in laps is the total at which the current lap began: a total of 50 after a
    // lap at 42 gives 8. The total can fall below that entry when the clock is set back, hence the
    // floor of zero.
    return std::max(0.0, laps.empty() ? total : total - laps.back());
}

void SharedStopwatch::toggle(Date at)
{
    if (startedAt) {
        // The stretch must be banked before the start date is cleared, with the same floor as in
        // elapsed. Starting again leaves banked alone, so the time carries on from where it
        // stopped.
        banked += std::max(0.0, at.secondsSince(*startedAt));
        startedAt.reset();
    } else {
        startedAt = at;
    }
}

bool SharedStopwatch::startsAfter(Date at) const
{
    return startedAt && *startedAt > at;
}

void SharedStopwatch::shift(double seconds)
{
    // Moves only the start; banked time and laps stay. Shifting by 5 makes a running stopwatch
    // show 5 seconds less, down to its banked time at the lowest.
    if (startedAt)
        startedAt = startedAt->adding(seconds);
}

void SharedStopwatch::lap(Date at)
{
    // Stores the total so far, not the length of the lap. A stopped stopwatch takes no laps.
    if (startedAt)
        laps.push_back(elapsed(at));
}

void SharedStopwatch::reset()
{
    // A running stopwatch ignores the reset, so it has to be stopped with toggle first.
    if (startedAt)
        return;
    banked = 0;
    laps.clear();
}

std::vector<SharedStopwatch::Lap> SharedStopwatch::lapLengths() const
{
    std::vector<Lap> lengths;
    double previous = 0;
    for (std::size_t index = 0; index < laps.size(); ++index) {
        // Totals of 10, 25 and 32 give lengths of 10, 15 and 7, numbered from 1. The lap still
        // under way is not among them.
        lengths.push_back({ static_cast<std::int64_t>(index + 1), laps[index] - previous });
        previous = laps[index];
    }
    return lengths;
}

std::optional<std::pair<std::int64_t, std::int64_t>> SharedStopwatch::fastestAndSlowest() const
{
    const auto lengths = lapLengths();
    if (lengths.size() < 2)
        return std::nullopt;
    const auto byLength = [](const Lap &a, const Lap &b) { return a.length < b.length; };
    // Both return the earliest of equal lengths.
    const auto fastest = std::min_element(lengths.begin(), lengths.end(), byLength);
    const auto slowest = std::max_element(lengths.begin(), lengths.end(), byLength);
    // When the extremes are equal all laps are, and none deserves to be singled out. Lengths of
    // 10, 15 and 7 give the pair 3 and 2, which are lap numbers and not indices.
    if (fastest->length == slowest->length)
        return std::nullopt;
    return std::pair { fastest->number, slowest->number };
}

std::optional<Date> SharedStopwatch::tickOrigin(double step) const
{
    if (!startedAt)
        return std::nullopt;
    // Finds the moment when the total reaches the next whole multiple of step, which must be above
    // zero. With 2.3 banked and a step of 1, that is 0.7 seconds after the start. The extra 0.005
    // lands just past the boundary, because text cuts off fractions and would show the previous
    // value if asked a hair too early.
    return startedAt->adding(step * std::ceil(banked / step) - banked + 0.005);
}

std::string SharedStopwatch::text(double elapsed, Precision precision, std::string_view locale)
{
    // Cut off and not rounded, so a time is not shown before it is reached: 59.999 gives 5999
    // hundredths and reads 0:59.99.
    const double scaled = std::trunc(std::max(0.0, elapsed) * 100);
    const auto hundredths = static_cast<std::int64_t>(std::min(scaled, largestHundredths));
    const std::int64_t seconds = hundredths / 100;
    // From one hour on the hundredths are dropped whatever the precision: 3725 seconds reads
    // 1:02:05.
    if (hundredths >= hundredthsInAnHour) {
        return formatted("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    }
    auto text = formatted(
        "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    if (precision == Precision::hundredths)
        text += decimalSeparator(locale)
            + formatted("%02lld", static_cast<long long>(hundredths % 100));
    return text;
}

// Gives one sample for each of the two layouts text can produce, below an hour and from an hour
// on. Which is wider depends on the font, so the caller gets both.
std::array<std::string, 2> SharedStopwatch::widest(Precision precision, std::string_view locale)
{
    std::string minutes = "00:00";
    if (precision == Precision::hundredths)
        minutes += decimalSeparator(locale) + "00";
    return { minutes, "0:00:00" };
}

std::optional<SharedStopwatches::JettyRun> SharedStopwatches::JettyRun::decode(
    std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    if (!json || !json->is_object())
        return std::nullopt;
    JettyRun run;
    // The checks stop at the first key of the wrong type, and the whole run is then refused,
    // unlike readStopwatch, which replaces a bad field. Missing keys pass and leave their fields
    // empty.
    const bool readable = readRunKey(*json, "startedAt", [&](const JSON &value) {
        run.startedAt = SharedJSON::date(value);
        return run.startedAt.has_value();
    }) && readRunKey(*json, "banked", [&](const JSON &value) {
        run.banked = SharedJSON::number(value);
        return run.banked.has_value();
    }) && readRunKey(*json, "laps", [&](const JSON &value) {
        run.laps = numbers(value);
        return run.laps.has_value();
    });
    if (!readable)
        return std::nullopt;
    return run;
}

SharedStopwatch SharedStopwatches::stopwatch(const UUID &id) const
{
    const auto found = std::find_if(stopwatches.begin(), stopwatches.end(),
        [&](const SharedStopwatch &stopwatch) { return stopwatch.id == id; });
    // An unknown id gives a fresh stopwatch that is not added to the list; the result is a copy
    // either way.
    return found != stopwatches.end() ? *found : SharedStopwatch::fresh(id);
}

void SharedStopwatches::change(const UUID &id, const std::function<void(SharedStopwatch &)> &change)
{
    auto changed = stopwatch(id);
    change(changed);
    // Looked up only after the callback has run, so nothing the callback does can invalidate the
    // iterator.
    const auto stored = std::find_if(stopwatches.begin(), stopwatches.end(),
        [&](const SharedStopwatch &stopwatch) { return stopwatch.id == id; });
    if (stored == stopwatches.end()) {
        if (!changed.isReset())
            stopwatches.push_back(std::move(changed));
    } else if (changed.isReset() && !stored->isRunning()) {
        // A reset stopwatch carries nothing worth storing, and stopwatch() supplies a fresh one
        // for its id anyway. One that was running before the change is overwritten instead of
        // erased.
        stopwatches.erase(stored);
    } else {
        *stored = std::move(changed);
    }
}

void SharedStopwatches::adoptJettyWidgets(
    const std::vector<JettyWidgetRecord> &records, std::string_view app)
{
    for (const auto &record : records) {
        if (record.kind != "stopwatch")
            continue;
        // A widget counts as known if a stopwatch has its id or names it as owner, so adopting the
        // same records again does not overwrite times changed since.
        const bool known = std::any_of(
            stopwatches.begin(), stopwatches.end(), [&](const SharedStopwatch &stopwatch) {
                return stopwatch.id == record.id || stopwatch.ownerWidget == record.id;
            });
        const auto runText = record.options.find("run");
        if (known || runText == record.options.end())
            continue;
        const auto run = JettyRun::decode(runText->second);
        if (!run)
            continue;
        SharedStopwatch stopwatch { record.id, run->startedAt,
            std::max(0.0, run->banked.value_or(0)), run->laps.value_or(std::vector<double> {}),
            record.id };
        if (!stopwatch.isReset())
            stopwatches.push_back(std::move(stopwatch));
    }
    // Noted even when no record was adopted, and only once however often this runs.
    const bool listed = std::any_of(imported.begin(), imported.end(),
        [&](const std::string &source) { return SharedText::equal(source, app); });
    if (!listed)
        imported.emplace_back(app);
}

std::optional<SharedStopwatches> SharedStopwatches::migrated()
{
    // The other app's records are not read at all when a namespace is set.
    if (SharedDocuments::namespaceName())
        return std::nullopt;
    SharedStopwatches value;
    value.adoptJettyWidgets(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain),
        JettyWidgetRecord::jettyDefaultsDomain);
    // Without any adopted stopwatch the result is nothing, not an empty value marked as imported.
    if (value.stopwatches.empty())
        return std::nullopt;
    return value;
}

std::optional<SharedStopwatches> SharedStopwatches::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedStopwatches value;
    if (const auto *version = SharedJSON::field(json, "version"))
        value.version = SharedJSON::integer(*version).value_or(currentVersion);
    value.stopwatches
        = DayLenient::decodeArray(SharedJSON::field(json, "stopwatches"), readStopwatch);
    // Ids must be unique, because stopwatch() and change() act on the first match and would leave
    // a second entry out of reach.
    SharedJSON::keepFirstOfEachKey(
        value.stopwatches, [](const SharedStopwatch &stopwatch) { return stopwatch.id; });
    if (const auto *imported = SharedJSON::field(json, "imported"))
        value.imported = SharedJSON::strings(*imported).value_or(std::vector<std::string> {});
    return value;
}

void SharedStopwatches::toJSON(nlohmann::json &json) const
{
    JSON encoded = JSON::array();
    for (const auto &stopwatch : stopwatches)
        encoded.push_back(encodedStopwatch(stopwatch));
    json = { { "version", version }, { "stopwatches", std::move(encoded) },
        { "imported", imported } };
}

bool operator==(const SharedStopwatches &a, const SharedStopwatches &b)
{
    // The imported names are compared through SharedText, as adoptJettyWidgets does when it looks
    // for an app in the list.
    return a.version == b.version && a.stopwatches == b.stopwatches
        && SharedText::equalTexts(a.imported, b.imported);
}

} // namespace tarnwick
