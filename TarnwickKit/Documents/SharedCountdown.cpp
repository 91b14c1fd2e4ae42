/*
 * Keeps a list of countdowns, moves it to and from JSON, fills it from Jetty widget records and
 * does the day arithmetic behind it. Target days are held as text stamps, so a calculation first
 * parses the stamp with the calendar it is given and yields nothing when that fails. Imported
 * countdowns enter through put(), which holds the rule of one entry per id and the limit on their
 * number; decoded ones have repeated ids removed afterwards. Targets, fractions and the sorted
 * list all rest on next() and days() in CountdownCalendar, which compare calendar days rather than
 * hours.
 */
#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarnwick {

namespace {

using SharedJSON::JSON;

// The limit is applied first and the default second, so a title that limitedTitle() leaves empty
// also becomes "Countdown". The import relies on this when it passes "" for a record without a
// title.
std::string countdownTitle(std::string_view text)
{
    auto title = SharedText::limitedTitle(text, SharedCountdown::titleLimit);
    return title.empty() ? std::string(SharedCountdown::defaultTitle) : title;
}

// A countdown whose "day" is not a day stamp is not a day ("Not a day") and is dropped.
std::optional<SharedCountdown> readCountdown(const JSON &element, const IcuCalendar &calendar)
{
    const auto *id = SharedJSON::field(element, "id");
    const auto *day = SharedJSON::field(element, "day");
    const auto uuid = id ? SharedJSON::uuid(*id) : std::nullopt;
    // Only the id and the day are required. The day is parsed just to test it; the text itself is
    // what gets stored.
    if (!uuid || !day || !day->is_string()
        || !DayStamp::date(day->get_ref<const std::string &>(), calendar))
        return std::nullopt;
    // Starting from defaults means that a missing or mistyped optional field costs only that
    // field, not the whole countdown.
    SharedCountdown countdown { *uuid, std::string(SharedCountdown::defaultTitle),
        day->get<std::string>(), false, std::nullopt, std::nullopt, SharedJSON::distantPast };
    if (const auto *title = SharedJSON::field(element, "title"); title && title->is_string())
        countdown.title = title->get<std::string>();
    if (const auto *yearly = SharedJSON::field(element, "repeatsYearly"))
        countdown.repeatsYearly = SharedJSON::boolean(*yearly).value_or(false);
    // The start is taken as text without a test; fraction() parses it when it needs it and gives
    // nothing if that fails.
    if (const auto *from = SharedJSON::field(element, "from"))
        countdown.from = SharedJSON::string(*from);
    if (const auto *owner = SharedJSON::field(element, "ownerWidget"))
        countdown.ownerWidget = SharedJSON::uuid(*owner);
    if (const auto *created = SharedJSON::field(element, "created"))
        countdown.created = SharedJSON::date(*created).value_or(SharedJSON::distantPast);
    return countdown;
}

std::optional<std::string> option(const JettyWidgetRecord &record, const std::string &key)
{
    const auto it = record.options.find(key);
    return it == record.options.end() ? std::nullopt : std::optional(it->second);
}

// The record's id becomes both the countdown's id and its ownerWidget, which is what
// adoptJettyWidgets() looks for to recognise a record it has already taken in.
std::optional<SharedCountdown> importedCountdown(
    const JettyWidgetRecord &record, const IcuCalendar &calendar)
{
    const auto day = option(record, "date");
    if (record.kind != "countdown" || !day || !DayStamp::date(*day, calendar))
        return std::nullopt;
    // A start that is not a day stamp is dropped on its own, and the countdown is still imported.
    auto from = option(record, "from");
    if (from && !DayStamp::date(*from, calendar))
        from.reset();
    return SharedCountdown { record.id, countdownTitle(option(record, "title").value_or("")), *day,
        option(record, "repeat") == "yearly", from, record.id, SharedJSON::distantPast };
}

std::string formattedNumber(std::int64_t number, std::string_view locale)
{
    // ICU calls return at once when the status they are given already holds a failure, so it has
    // to start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // icu::Locale wants a null-terminated name, which a string_view does not promise, hence the
    // copy into a string.
    const icu::Locale chosen
        = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(chosen, status));
    // Without a formatter the number is still shown, in plain digits with no grouping.
    if (U_FAILURE(status) || !format)
        return std::to_string(number);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(number), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace

SharedCountdown SharedCountdown::make(std::string_view title, Date date, Date today,
    bool repeatsYearly, const IcuCalendar &calendar, const Clock &clock)
{
    return SharedCountdown { UUID::random(), countdownTitle(title),
        DayStamp::string(date, calendar), repeatsYearly, DayStamp::string(today, calendar),
        std::nullopt, clock.now() };
}

std::optional<Date> SharedCountdown::target(Date from, const IcuCalendar &calendar) const
{
    const auto stamped = DayStamp::date(day, calendar);
    if (!stamped)
        return std::nullopt;
    return repeatsYearly ? CountdownCalendar::next(*stamped, from, calendar) : *stamped;
}

std::optional<std::int64_t> SharedCountdown::days(Date from, const IcuCalendar &calendar) const
{
    const auto goal = target(from, calendar);
    if (!goal)
        return std::nullopt;
    return CountdownCalendar::days(from, *goal, calendar);
}

// A yearly countdown runs from one year before its target, so its `from` is ignored; a one-time
// countdown without a readable `from` has no fraction. With 200 days in total and 50 gone the
// result is 0.25.
std::optional<double> SharedCountdown::fraction(Date at, const IcuCalendar &calendar) const
{
    const auto goal = target(at, calendar);
    if (!goal)
        return std::nullopt;
    const auto start = repeatsYearly ? calendar.adding(CalendarUnit::year, -1, *goal)
                                     : (from ? DayStamp::date(*from, calendar) : std::nullopt);
    if (!start)
        return std::nullopt;
    // A start on or after the target gives a total of 0 or less. Returning 1 here keeps the
    // division below from a zero or negative divisor.
    const auto total = CountdownCalendar::days(*start, *goal, calendar);
    if (total < 1)
        return 1.0;
    const auto gone = static_cast<double>(CountdownCalendar::days(*start, at, calendar));
    // A moment before the start gives a negative quotient and one past the target gives more than
    // 1, so both are held to the ends of the range.
    return std::clamp(gone / static_cast<double>(total), 0.0, 1.0);
}

// Each field takes part, `created` included, so two countdowns that differ only in creation time
// are not equal.
bool operator==(const SharedCountdown &a, const SharedCountdown &b)
{
    return a.id == b.id && SharedText::equal(a.title, b.title) && SharedText::equal(a.day, b.day)
        && a.repeatsYearly == b.repeatsYearly && SharedText::equalTexts(a.from, b.from)
        && a.ownerWidget == b.ownerWidget && a.created == b.created;
}

// The id is looked up before the limit is checked, so a full list still accepts a change to a
// countdown it holds, and that countdown keeps its place. With 50 stored, a new id is refused and
// the list stays as it was.
SharedCountdowns::PutOutcome SharedCountdowns::put(const SharedCountdown &countdown)
{
    const auto it = std::find_if(countdowns.begin(), countdowns.end(),
        [&](const SharedCountdown &stored) { return stored.id == countdown.id; });
    if (it != countdowns.end()) {
        *it = countdown;
        return PutOutcome::replaced;
    }
    if (countdowns.size() >= maximumCount)
        return PutOutcome::refusedFull;
    countdowns.push_back(countdown);
    return PutOutcome::added;
}

void SharedCountdowns::remove(const UUID &id)
{
    std::erase_if(countdowns, [&](const SharedCountdown &countdown) { return countdown.id == id; });
}

void SharedCountdowns::adoptJettyWidgets(
    const std::vector<JettyWidgetRecord> &records, std::string_view app)
{
    const auto calendar = DayStamp::gregorian();
    for (const auto &record : records) {
        // Matching on either id lets the import run again without a second entry, and without
        // overwriting a countdown that was edited after it came in.
        const bool present
            = std::any_of(countdowns.begin(), countdowns.end(), [&](const SharedCountdown &stored) {
                  return stored.id == record.id || stored.ownerWidget == record.id;
              });
        if (present)
            continue;
        if (const auto countdown = importedCountdown(record, calendar))
            put(*countdown);
    }
    // The source is noted once, even if none of its records gave a countdown. The note is not
    // consulted above: the records are gone through whether or not the source was listed before.
    const bool listed = std::any_of(imported.begin(), imported.end(),
        [&](const std::string &source) { return SharedText::equal(source, app); });
    if (!listed)
        imported.emplace_back(app);
}

// The result is a copy, so changing it has no effect on the list until it is handed to put().
std::optional<SharedCountdown> SharedCountdowns::countdown(const UUID &id) const
{
    const auto it = std::find_if(countdowns.begin(), countdowns.end(),
        [&](const SharedCountdown &stored) { return stored.id == id; });
    return it == countdowns.end() ? std::nullopt : std::optional(*it);
}

std::vector<SharedCountdown> SharedCountdowns::ordered(
    Date today, const IcuCalendar &calendar) const
{
    // Sorting works on positions, so whole countdowns are copied only once, into the result. The
    // position also settles ties in the order of adding, which std::sort alone would not keep.
    struct Placed
    {
        std::size_t position;
        std::int64_t days;
    };
    std::vector<Placed> upcoming;
    std::vector<Placed> past;
    for (std::size_t position = 0; position < countdowns.size(); ++position) {
        const auto &countdown = countdowns[position];
        const auto day = DayStamp::date(countdown.day, calendar);
        if (!day)
            continue;
        const auto target
            = countdown.repeatsYearly ? CountdownCalendar::next(*day, today, calendar) : *day;
        // A target today counts as 0 days and so goes with the upcoming ones.
        const auto days = CountdownCalendar::days(today, target, calendar);
        (days >= 0 ? upcoming : past).push_back({ position, days });
    }
    std::sort(upcoming.begin(), upcoming.end(), [](const Placed &a, const Placed &b) {
        return std::tie(a.days, a.position) < std::tie(b.days, b.position);
    });
    // Past days are negative, so the larger number is the more recent: -1 comes before -5, and -5
    // before -30.
    std::sort(past.begin(), past.end(), [](const Placed &a, const Placed &b) {
        return a.days != b.days ? a.days > b.days : a.position < b.position;
    });
    std::vector<SharedCountdown> result;
    for (const auto &placed : upcoming)
        result.push_back(countdowns[placed.position]);
    for (const auto &placed : past)
        result.push_back(countdowns[placed.position]);
    return result;
}

// Nothing is imported while a namespace name is set. An import that yields no countdown also
// returns nothing, so its note in `imported` is dropped with it.
std::optional<SharedCountdowns> SharedCountdowns::migrated()
{
    if (SharedDocuments::namespaceName())
        return std::nullopt;
    SharedCountdowns value;
    value.adoptJettyWidgets(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain),
        JettyWidgetRecord::jettyDefaultsDomain);
    if (value.countdowns.empty())
        return std::nullopt;
    return value;
}

// Only JSON that is not an object is refused as a whole. A missing or unusable version falls back
// to the current one, and an unusable `imported` to an empty list.
std::optional<SharedCountdowns> SharedCountdowns::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedCountdowns value;
    if (const auto *version = SharedJSON::field(json, "version"))
        value.version = SharedJSON::integer(*version).value_or(currentVersion);
    const auto calendar = DayStamp::gregorian();
    value.countdowns = DayLenient::decodeArray(SharedJSON::field(json, "countdowns"),
        [&](const JSON &element) { return readCountdown(element, calendar); });
    // Restores the rule of one entry per id that put() and countdown() count on, since both stop
    // at the first match.
    SharedJSON::keepFirstOfEachKey(
        value.countdowns, [](const SharedCountdown &countdown) { return countdown.id; });
    if (const auto *imported = SharedJSON::field(json, "imported"))
        value.imported = SharedJSON::strings(*imported).value_or(std::vector<std::string> {});
    return value;
}

void SharedCountdowns::toJSON(nlohmann::json &json) const
{
    JSON encoded = JSON::array();
    for (const auto &countdown : countdowns) {
        JSON element = { { "id", countdown.id.uuidString() }, { "title", countdown.title },
            { "day", countdown.day }, { "repeatsYearly", countdown.repeatsYearly },
            { "created", SharedJSON::dateValue(countdown.created) } };
        // Optional fields are written only when set; readCountdown() turns an absent key back into
        // an empty value.
        if (countdown.from)
            element["from"] = *countdown.from;
        if (countdown.ownerWidget)
            element["ownerWidget"] = countdown.ownerWidget->uuidString();
        encoded.push_back(std::move(element));
    }
    json = { { "version", version }, { "countdowns", std::move(encoded) },
        { "imported", imported } };
}

bool operator==(const SharedCountdowns &a, const SharedCountdowns &b)
{
    return a.version == b.version && a.countdowns == b.countdowns
        && SharedText::equalTexts(a.imported, b.imported);
}

namespace CountdownCalendar {

// Both moments are moved to the start of their day first, so 23:00 to 01:00 the next morning
// counts as 1 day, not 0. When the calendar gives no difference the result is 0.
std::int64_t days(Date from, Date to, const IcuCalendar &calendar)
{
    return calendar
        .difference(CalendarUnit::day, calendar.startOfDay(from), calendar.startOfDay(to))
        .value_or(0);
}

Date next(Date day, Date onOrAfter, const IcuCalendar &calendar)
{
    const auto target = calendar.fields(day);
    const auto reference = calendar.fields(onOrAfter);
    // Comparing with the start of the day lets an occurrence on that same day count, even when
    // `onOrAfter` is in the afternoon.
    const Date earliest = calendar.startOfDay(onOrAfter);
    constexpr int february = 2;
    // Two years are enough, as a date already past this year comes round in the next. For 29
    // February seen from 1 March 2027, 2027 gives 28 February, which is too early, and 2028 gives
    // 29 February.
    for (const auto year : { reference.year, reference.year + 1 }) {
        auto dayOfMonth = target.day;
        if (target.month == february && dayOfMonth == 29) {
            const auto firstOfFebruary = calendar.date(year, february, 1);
            if (firstOfFebruary && calendar.daysIn(CalendarUnit::month, *firstOfFebruary) == 28)
                dayOfMonth = 28;
        }
        const auto occurrence = calendar.date(year, target.month, dayOfMonth);
        if (occurrence && *occurrence >= earliest)
            return *occurrence;
    }
    // Reached only when neither year gave a usable date; the day then comes back unchanged,
    // possibly in the past.
    return day;
}

// From 2 January 2025 the result is 1 January 2026. If that date cannot be formed, the moment
// passed in is returned.
Date newYear(Date after, const IcuCalendar &calendar)
{
    const auto fields = calendar.fields(after);
    if (fields.month == 1 && fields.day == 1)
        return calendar.startOfDay(after);
    return calendar.date(fields.year + 1, 1, 1).value_or(after);
}

// The sign picks the wording and only the size is formatted: 5 gives "5 days to go" and -5 gives
// "5 days ago". Since -1, 0 and 1 are handled first, the plural fits what remains. Only the number
// follows the locale; the words are English.
std::string distance(std::int64_t days, std::string_view locale)
{
    switch (days) {
    case -1:
        return "Yesterday";
    case 0:
        return "Today";
    case 1:
        return "Tomorrow";
    default:
        return formattedNumber(std::llabs(days), locale) + (days > 0 ? " days to go" : " days ago");
    }
}

} // namespace CountdownCalendar

} // namespace tarnwick
