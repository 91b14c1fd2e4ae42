/*
 * Chooses the events and the timer that matter at a given moment, and words them, the world clocks
 * and the playing track as short texts. The moment comes in as an argument and is not read here,
 * so a caller can use one moment for a whole redraw. Days are bounded by calendar arithmetic, not
 * by adding 86400 seconds, so a day of 23 or 25 hours is handled. Times of day pass through
 * shortTimeText, whose cache on each thread is the one thing kept between calls, and titles and
 * tracks pass through shortenedText.
 */
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace tarnwick {

namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::string_view narrowNoBreakSpace = "\u202F";
constexpr std::string_view noBreakSpace = "\u00A0";
constexpr std::string_view minusSign = "\u2212";
constexpr std::string_view middleDot = " \u00B7 ";
constexpr std::string_view enDash = " \u2013 ";

constexpr double secondsPerMinute = 60;
constexpr double secondsPerDay = 86400;
constexpr std::int64_t minutesPerHour = 60;
constexpr std::int64_t secondsPerHour = 3600;
constexpr std::int64_t calendarTitleLimit = 22;
constexpr std::int64_t shortestNowPlayingLength = 4;
constexpr std::int64_t dayStartsAt = 6;
constexpr std::int64_t nightStartsAt = 18;
// Whole minutes beyond this are not a countdown anyone reads; it keeps the cast defined.
constexpr double longestCountdownMinutes = 1e15;

// All-day events first, then by start; std::stable_sort keeps the feed's order for ties.
void sortForDay(std::vector<AgendaEvent> &events)
{
    std::stable_sort(events.begin(), events.end(), [](const AgendaEvent &a, const AgendaEvent &b) {
        if (a.isAllDay != b.isAllDay)
            return a.isAllDay;
        return a.start < b.start;
    });
}

// Copies in the order of the input, which the stable sort afterwards relies on for ties.
std::vector<AgendaEvent> occurring(const std::vector<AgendaEvent> &events, Date start, Date end)
{
    std::vector<AgendaEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
        [&](const AgendaEvent &event) { return event.occurs(start, end); });
    return kept;
}

// The zone's offset from GMT at the moment, in seconds, daylight saving included.
std::int64_t offsetFromGMT(std::string_view zone, Date at)
{
    // ICU hands over a new object that the caller must delete, hence the unique_ptr. An ID it does
    // not know gives a zone that behaves as GMT, not null.
    const std::unique_ptr<icu::TimeZone> timeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(std::string(zone))));
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t daylight = 0;
    // ICU counts in milliseconds, both for the moment passed in and for the two offsets it
    // returns. The false says that the moment is in GMT and not local time. Standard offset and
    // daylight saving come back apart, so they are added before the division.
    timeZone->getOffset(at.secondsSince1970 * 1000.0, false, raw, daylight, status);
    if (U_FAILURE(status))
        return 0;
    return (static_cast<std::int64_t>(raw) + daylight) / 1000;
}

// The calendar day of the moment in the zone, as the first instant of that day in the current
// time zone, so two zones' days can be subtracted.
std::optional<Date> localDay(std::string_view zone, Date at)
{
    const auto fields = IcuCalendar::gregorian(zone).fields(at);
    return IcuCalendar::gregorian("").date(fields.year, fields.month, fields.day);
}

} // namespace

// The limit counts the ellipsis: "abcdefgh" with a limit of 5 keeps four characters and gives
// "abcd…". At least one character is kept, so a limit of 1 or less still gives one character and
// the ellipsis, which is longer than asked.
std::string shortenedText(std::string_view text, std::int64_t limit)
{
    const std::string trimmed = UnicodeText::trimmingWhitespaceAndNewlines(text);
    const auto characters = UnicodeText::characters(trimmed);
    // An empty text has nothing to cut, whatever the limit; it must not be read past its end.
    if (characters.empty() || static_cast<std::int64_t>(characters.size()) <= limit)
        return trimmed;
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit - 1, 1));
    std::string head;
    for (std::size_t index = 0; index < kept; ++index)
        head += characters[index];
    // Trimmed again because the cut can fall just after a space: "Team sync" with a limit of 6
    // keeps "Team " and becomes "Team…", without a gap.
    return UnicodeText::trimmingWhitespace(head) + std::string(ellipsis);
}

// An open timers panel says when each timer ends every second: each thread keeps the texts it
// has written, as making a calendar costs far more than looking one up.
std::string shortTimeText(Date date, std::string_view locale, std::string_view timeZone)
{
    using Key = std::tuple<double, std::string, std::string>;
    constexpr std::size_t mostKept = 64;
    thread_local std::map<Key, std::string> written;
    // An empty name stands for what the process uses now, which a change of the system's own
    // can move.
    Key key { date.secondsSince1970, locale.empty() ? Locales::current() : std::string(locale),
        timeZone.empty() ? TimeZones::current() : std::string(timeZone) };
    if (const auto found = written.find(key); found != written.end())
        return found->second;
    std::string text = IcuCalendar::gregorian(timeZone).formatShortTime(date, locale);
    // ICU may put a no-break space, narrow or ordinary, between the time and AM or PM. Both become
    // plain spaces before the text is cached, so cached and fresh results are the same.
    text = replacingAll(std::move(text), narrowNoBreakSpace, " ");
    text = replacingAll(std::move(text), noBreakSpace, " ");
    // The key holds the exact moment, so a clock drawn with a moving now adds an entry for each
    // new moment. Emptying the whole map at 64 bounds it without tracking which entries are in
    // use.
    if (written.size() >= mostKept)
        written.clear();
    written.emplace(std::move(key), text);
    return text;
}

namespace BarCalendarText {

// A timed event that is running wins over one still to come, and all-day events are passed over.
// Among running events the latest start wins: at 10:30, with one from 9:00 to 12:00 and one from
// 10:00 to 11:00, the second is returned. Equal starts keep the one listed first. The pointers
// refer to the caller's vector, and the result is a copy.
std::optional<AgendaEvent> nextEvent(
    const std::vector<AgendaEvent> &events, Date now, const IcuCalendar &calendar)
{
    const AgendaEvent *running = nullptr;
    for (const auto &event : events) {
        if (!event.isAllDay && event.isHappening(now) && (!running || event.start > running->start))
            running = &event;
    }
    if (running)
        return *running;

    const auto tomorrow = calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(now));
    if (!tomorrow)
        return std::nullopt;
    const AgendaEvent *upcoming = nullptr;
    for (const auto &event : events) {
        const bool startsLaterToday = now <= event.start && event.start < *tomorrow;
        // As the start is already known not to lie before now, the test of the end drops an event
        // of no length that starts exactly now.
        if (!event.isAllDay && event.end > now && startsLaterToday
            && (!upcoming || event.start < upcoming->start))
            upcoming = &event;
    }
    return upcoming ? std::optional(*upcoming) : std::nullopt;
}

std::vector<AgendaEvent> todayEvents(
    const std::vector<AgendaEvent> &events, Date now, const IcuCalendar &calendar)
{
    const Date dayStart = calendar.startOfDay(now);
    const auto dayEnd = calendar.adding(CalendarUnit::day, 1, dayStart);
    if (!dayEnd)
        return {};
    auto today = occurring(events, dayStart, *dayEnd);
    // A timed event that ends exactly now counts as over, while all-day events stay until the day
    // ends.
    std::erase_if(
        today, [&](const AgendaEvent &event) { return !event.isAllDay && !(event.end > now); });
    sortForDay(today);
    return today;
}

std::vector<AgendaEvent> tomorrowEvents(const std::vector<AgendaEvent> &events, Date now,
    std::int64_t limit, const IcuCalendar &calendar)
{
    const auto start = calendar.adding(CalendarUnit::day, 1, calendar.startOfDay(now));
    if (!start)
        return {};
    const auto end = calendar.adding(CalendarUnit::day, 1, *start);
    if (!end)
        return {};
    auto tomorrow = occurring(events, *start, *end);
    sortForDay(tomorrow);
    // Cut after sorting, so all-day events and the earliest starts survive. The limit is raised to
    // 0 before the cast, as a negative one would turn into a huge size and keep the whole list.
    tomorrow.resize(
        std::min(tomorrow.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))));
    return tomorrow;
}

std::string timeText(
    const AgendaEvent &event, Date now, std::string_view locale, std::string_view timeZone)
{
    // Tested before isHappening, so that an all-day event does not read "Now".
    if (event.isAllDay)
        return "All day";
    if (event.isHappening(now))
        return "Now";
    return shortTimeText(event.start, locale, timeZone);
}

std::string itemText(const AgendaEvent &event, BarCalendarFigure figure, Date now,
    std::string_view locale, std::string_view timeZone)
{
    const std::string title = shortenedText(event.title, calendarTitleLimit);
    // A running event reads "Now: " and its title whichever figure is chosen; the figure matters
    // only for events that are not happening.
    if (event.isHappening(now))
        return "Now: " + title;
    if (figure == BarCalendarFigure::countdown)
        return title + " " + countdownText(event.start, now);
    return title + std::string(middleDot) + shortTimeText(event.start, locale, timeZone);
}

// Part minutes round up, so 61 seconds ahead reads "in 2 min" and 30 seconds "in 1 min"; 5400
// seconds is 90 minutes and reads "in 1 hr 30 min".
std::string countdownText(Date target, Date now)
{
    const double ahead = std::ceil(target.secondsSince(now) / secondsPerMinute);
    // Written as a negation so that a difference that is not a number also ends here and does not
    // reach the cast.
    if (!(ahead >= 1))
        return "now";
    const auto minutes = static_cast<std::int64_t>(std::min(ahead, longestCountdownMinutes));
    if (minutes < minutesPerHour)
        return "in " + std::to_string(minutes) + " min";
    const auto hours = std::to_string(minutes / minutesPerHour);
    const auto rest = minutes % minutesPerHour;
    if (rest == 0)
        return "in " + hours + " hr";
    return "in " + hours + " hr " + std::to_string(rest) + " min";
}

} // namespace BarCalendarText

namespace BarClockText {

std::string timeText(const WorldCity &city, Date now, std::string_view locale)
{
    return shortTimeText(now, locale, city.timeZone());
}

std::string label(const WorldCity &city, Date now, std::string_view locale)
{
    return city.name + " " + timeText(city, now, locale);
}

std::string offsetText(const WorldCity &city, Date now, std::string_view localZone)
{
    // Both offsets are taken at the same moment, so the difference follows daylight saving in
    // either zone and can change during the year.
    const std::int64_t difference
        = offsetFromGMT(city.timeZone(), now) - offsetFromGMT(localZone, now);
    if (difference == 0)
        return "Same time";
    const std::string sign = difference > 0 ? "+" : std::string(minusSign);
    const std::int64_t magnitude = difference > 0 ? difference : -difference;
    const auto hours = std::to_string(magnitude / secondsPerHour);
    // The first division turns seconds into minutes and the remainder drops whole hours. For 20700
    // seconds that is 345 minutes, leaving 45 beside 5 hours. The sign was removed earlier, so
    // -12600 reads as 3 hr 30 min behind one minus sign.
    const auto minutes = (magnitude / minutesPerHour) % minutesPerHour;
    if (minutes == 0)
        return sign + hours + " hr";
    return sign + hours + " hr " + std::to_string(minutes) + " min";
}

std::string dayText(const WorldCity &city, Date now, std::string_view localZone)
{
    const auto cityDay = localDay(city.timeZone(), now);
    const auto localDate = localDay(localZone, now);
    if (!cityDay || !localDate)
        return "Today";
    // Two midnights can lie 23 or 25 hours apart when the clocks change. Rounding absorbs that:
    // 82800 / 86400 is about 0.96 and becomes 1.
    const double days = std::round(cityDay->secondsSince(*localDate) / secondsPerDay);
    if (days >= 1)
        return "Tomorrow";
    if (days < 0)
        return "Yesterday";
    return "Today";
}

bool isDaytime(const WorldCity &city, Date now)
{
    const auto hour = IcuCalendar::gregorian(city.timeZone()).fields(now).hour;
    // Fixed hours on the city's own clock, not sunrise and sunset: 6:00 is day and 18:00 is
    // already night.
    return dayStartsAt <= hour && hour < nightStartsAt;
}

} // namespace BarClockText

namespace BarTimerText {

// The list is wrapped in a SharedTimers so that the choice stays with timerToShow and is not
// repeated here.
std::optional<SharedTimer> shownTimer(const std::vector<SharedTimer> &timers, Date now)
{
    SharedTimers shared;
    shared.timers = timers;
    return shared.timerToShow(std::nullopt, now);
}

std::string text(const SharedTimer &timer, Date now)
{
    // Goes by the stored phase, so a timer past its end is worded by clockText until its phase is
    // set to finished.
    if (timer.phase == SharedTimer::Phase::finished)
        return "Done";
    return timer.clockText(now);
}

} // namespace BarTimerText

namespace BarNowPlayingText {

std::string text(const BarNowPlaying &nowPlaying, std::int64_t length)
{
    const std::string artist
        = UnicodeText::trimmingWhitespaceAndNewlines(nowPlaying.artist.value_or(""));
    // A missing or blank artist leaves the title alone, without a dangling dash.
    const std::string joined
        = artist.empty() ? nowPlaying.title : nowPlaying.title + std::string(enDash) + artist;
    // Title and artist are cut as one text, so a long title pushes the artist out: "Blue Hour –
    // Ana" at length 10 becomes "Blue Hour…". Lengths below 4 count as 4, which leaves room for
    // three characters and the ellipsis.
    return shortenedText(joined, std::max(length, shortestNowPlayingLength));
}

} // namespace BarNowPlayingText

} // namespace tarnwick
