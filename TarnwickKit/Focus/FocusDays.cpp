/*
 * Holds the focus figures per day and app and derives day totals and the week strip from them.
 * Writers call merge, which raises a tally and then prunes the window; readers call total for one
 * day or week, which asks total for each day it forms. Days are matched and ordered as stamp text
 * throughout, so stamps must sort as text in date order. fromJSON and toJSON translate the value
 * for the shared document.
 */
#include <TarnwickKit/Focus/FocusDays.h>

#include <TarnwickKit/Day/DayStamp.h>
#include <TarnwickKit/Documents/SharedJSON.h>

#include <algorithm>
#include <limits>

namespace tarnwick {

namespace {

std::optional<SharedFocusDays::Tally> focusTallyFromJSON(const nlohmann::json &json)
{
    const auto *day = SharedJSON::field(json, "day");
    const auto *app = SharedJSON::field(json, "app");
    const auto *minutes = SharedJSON::field(json, "minutes");
    const auto *rounds = SharedJSON::field(json, "rounds");
    // The string checks must come before the get calls below, which throw on a value of another
    // type.
    if (!day || !app || !minutes || !rounds || !day->is_string() || !app->is_string())
        return std::nullopt;
    const auto minutesValue = SharedJSON::integer(*minutes);
    const auto roundsValue = SharedJSON::integer(*rounds);
    if (!minutesValue || !roundsValue)
        return std::nullopt;
    return SharedFocusDays::Tally { day->get<std::string>(), app->get<std::string>(), *minutesValue,
        *roundsValue };
}

std::int64_t focusSaturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Two numbers overflow only when they share a sign, so the sign of b alone tells which bound
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

} // namespace

void SharedFocusDays::merge(std::int64_t minutes, std::int64_t rounds, std::string_view day,
    std::string_view app, std::string_view today)
{
    // Negative figures count as 0, so they can neither lower a stored tally nor create one.
    const std::int64_t m = std::max<std::int64_t>(minutes, 0);
    const std::int64_t r = std::max<std::int64_t>(rounds, 0);
    const auto found = std::find_if(tallies.begin(), tallies.end(),
        [&](const Tally &tally) { return tally.day == day && tally.app == app; });
    if (found != tallies.end()) {
        // Minutes and rounds are raised separately: a stored 50 minutes and 2 rounds merged with
        // 45 and 3 become 50 and 3.
        found->minutes = std::max(found->minutes, m);
        found->rounds = std::max(found->rounds, r);
    } else if (m > 0 || r > 0) {
        tallies.push_back(Tally { std::string(day), std::string(app), m, r });
    }
    // Runs even when no figure changed, and may remove the tally just added if its day lies before
    // the window.
    prune(today);
}

void SharedFocusDays::prune(std::string_view today)
{
    const auto calendar = DayStamp::gregorian();
    const auto todayStart = DayStamp::date(today, calendar);
    if (!todayStart)
        return;
    // Today counts as one of the seven kept days, hence six back: with today the 10th, the 4th is
    // the first day kept.
    const auto firstKept = calendar.adding(CalendarUnit::day, -(keptDays - 1), *todayStart);
    if (!firstKept)
        return;
    const std::string cutoff = DayStamp::string(*firstKept, DayStamp::gregorian());
    std::erase_if(tallies, [&](const Tally &tally) { return tally.day < cutoff; });
    std::stable_sort(tallies.begin(), tallies.end(), [](const Tally &a, const Tally &b) {
        return std::tie(a.day, a.app) < std::tie(b.day, b.app);
    });
}

SharedFocusDays::Total SharedFocusDays::total(std::string_view day) const
{
    Total sum = Total::zero();
    for (const auto &tally : tallies) {
        if (tally.day != day)
            continue;
        sum.minutes = focusSaturatingSum(sum.minutes, tally.minutes);
        sum.rounds = focusSaturatingSum(sum.rounds, tally.rounds);
    }
    return sum;
}

std::optional<SharedFocusDays> SharedFocusDays::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedFocusDays days;
    const auto *version = SharedJSON::field(json, "version");
    days.version
        = (version ? SharedJSON::integer(*version) : std::nullopt).value_or(currentVersion);
    days.tallies = DayLenient::decodeArray(SharedJSON::field(json, "tallies"), focusTallyFromJSON);
    return days;
}

void SharedFocusDays::toJSON(nlohmann::json &json) const
{
    auto talliesJSON = nlohmann::json::array();
    for (const auto &tally : tallies) {
        talliesJSON.push_back({ { "day", tally.day }, { "app", tally.app },
            { "minutes", tally.minutes }, { "rounds", tally.rounds } });
    }
    json = { { "version", version }, { "tallies", std::move(talliesJSON) } };
}

std::vector<FocusWeekDay> SharedFocusDays::week(Date containing, const IcuCalendar &calendar) const
{
    const auto week = calendar.interval(CalendarUnit::weekOfYear, containing);
    // Without a week interval the strip starts on the given date's own day instead.
    const Date weekStart = week ? week->start : calendar.startOfDay(containing);
    // Keys are formed in the Gregorian calendar whatever calendar lays out the week, but in that
    // calendar's time zone, so they can match the stored stamps.
    const auto stampCalendar = IcuCalendar::gregorian(calendar.timeZone());
    const std::string todayKey = DayStamp::string(containing, stampCalendar);
    std::vector<FocusWeekDay> strip;
    for (std::int64_t offset = 0; offset < keptDays; ++offset) {
        // Steps by calendar days rather than by 86,400 seconds, so a day shortened or lengthened
        // by a clock change does not shift the ones after it.
        const auto day = calendar.adding(CalendarUnit::day, offset, weekStart);
        if (!day)
            continue;
        std::string key = DayStamp::string(*day, stampCalendar);
        const auto dayTotal = total(key);
        // Both flags are worked out before the key is moved into the strip below; comparing it
        // afterwards would read a moved-from string.
        const bool isToday = key == todayKey;
        const bool isAhead = todayKey < key;
        strip.push_back(FocusWeekDay { *day, std::move(key), dayTotal, isToday, isAhead });
    }
    return strip;
}

} // namespace tarnwick
