/*
 * Derives usage figures and answers questions about them for a given moment. counted() folds a
 * per-minute tally into a week total, day totals and the latest session window, and current()
 * later clears whatever has run out without counting again. Limits are filtered by reset time
 * before one is picked, and the snapshot repeats those picks over its installed tools. Calendar
 * work follows calendar days and weeks, while the tally and the window work in whole minutes since
 * 1970.
 */
#include <TarnwickKit/AIUsage/AIUsageReport.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

struct ToolRow
{
    AIUsageTool tool;
    std::string_view id;
    std::string_view title;
    std::string_view shortTitle;
    std::string_view symbol;
    bool hasLimits;
};

// rowFor indexes this table by the enum's value, so the rows must stand in the enum's order; a
// misplaced row would give one tool another's names.
constexpr std::array<ToolRow, 6> toolRows { {
    { AIUsageTool::claude, "claude", "Claude Code", "Claude", "asterisk", true },
    { AIUsageTool::codex, "codex", "Codex", "Codex", "terminal.fill", true },
    { AIUsageTool::gemini, "gemini", "Gemini CLI", "Gemini", "sparkle", false },
    { AIUsageTool::opencode, "opencode", "OpenCode", "OpenCode", "curlybraces", false },
    { AIUsageTool::copilot, "copilot", "Copilot CLI", "Copilot", "airplane", false },
    { AIUsageTool::droid, "droid", "Droid", "Droid", "cpu", false },
} };

const ToolRow &rowFor(AIUsageTool tool)
{
    return toolRows[static_cast<std::size_t>(tool)];
}

// toString indexes by the enum's value, so the order here is fixed too; sourceFromString searches
// by name.
constexpr std::array<std::pair<AIUsageReport::Source, std::string_view>, 5> sourceNames { {
    { AIUsageReport::Source::live, "live" },
    { AIUsageReport::Source::statusLine, "statusLine" },
    { AIUsageReport::Source::cache, "cache" },
    { AIUsageReport::Source::log, "log" },
    { AIUsageReport::Source::none, "none" },
} };

constexpr double newWeekSlack = 172800;
constexpr double cutoffLookBack = 86400;
constexpr double currentLimitsSlack = 120;

// The first of equals wins, so a strictly greater `used` is needed to take over.
template<typename Range, typename Key>
auto firstGreatest(const Range &range, Key key) -> std::optional<typename Range::value_type>
{
    std::optional<typename Range::value_type> best;
    for (const auto &item : range) {
        if (!best || key(item) > key(*best))
            best = item;
    }
    return best;
}

} // namespace

namespace AIUsageTools {

std::string_view id(AIUsageTool tool)
{
    return rowFor(tool).id;
}

std::optional<AIUsageTool> fromString(std::string_view text)
{
    for (const auto &row : toolRows) {
        if (row.id == text)
            return row.tool;
    }
    return std::nullopt;
}

std::string_view title(AIUsageTool tool)
{
    return rowFor(tool).title;
}

std::string_view shortTitle(AIUsageTool tool)
{
    return rowFor(tool).shortTitle;
}

std::string_view symbol(AIUsageTool tool)
{
    return rowFor(tool).symbol;
}

bool hasLimits(AIUsageTool tool)
{
    return rowFor(tool).hasLimits;
}

} // namespace AIUsageTools

namespace AIUsageLevels {

AIUsageLevel forUsed(double percent)
{
    if (std::isnan(percent))
        return AIUsageLevel::nearlyGone;
    // Rounding comes before the thresholds: 69.4 is still plenty, 69.5 counts as 70 and is low,
    // and 89.5 is nearly gone.
    const double rounded = std::round(percent);
    if (rounded < 70)
        return AIUsageLevel::plenty;
    if (rounded < 90)
        return AIUsageLevel::low;
    return AIUsageLevel::nearlyGone;
}

// The bounds keep the cast from making a level that has no enumerator.
std::optional<AIUsageLevel> fromRawValue(int64_t value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<AIUsageLevel>(value);
}

} // namespace AIUsageLevels

std::string AIUsageLimit::title() const
{
    if (name)
        return *name;
    if (!windowMinutes)
        return "Usage";
    // Exact lengths are tested before the general rules, which would otherwise call a week "7
    // days". A length that is no whole number of days or hours stays in minutes, such as "90
    // minutes".
    const int64_t minutes = *windowMinutes;
    if (minutes == sessionMinutes)
        return "5 hours";
    if (minutes == dayMinutes)
        return "24 hours";
    if (minutes == weekMinutes)
        return "This week";
    if (minutes % dayMinutes == 0)
        return std::to_string(minutes / dayMinutes) + " days";
    if (minutes == 60)
        return "1 hour";
    if (minutes % 60 == 0)
        return std::to_string(minutes / 60) + " hours";
    return std::to_string(minutes) + " minutes";
}

AIUsageTokenUse::AIUsageTokenUse(std::optional<Date> windowStart, int64_t window, Date weekStart,
    int64_t week, std::span<const int64_t> days, std::optional<Date> lastUsed)
    : windowStart(windowStart)
    , window(window)
    , weekStart(weekStart)
    , week(week)
    , lastUsed(lastUsed)
{
    // Entries beyond dayCount are dropped; a shorter span fills only the first days.
    std::copy_n(days.begin(), std::min(days.size(), dayCount), this->days.begin());
}

int64_t AIUsageTokenUse::minuteIndex(Date date)
{
    // The cast drops the seconds, so 125 s falls in minute 2, which covers 120 to 179 s.
    return static_cast<int64_t>(date.secondsSince1970 / 60);
}

Date AIUsageTokenUse::weekStartFor(Date date)
{
    const IcuCalendar calendar;
    if (const auto week = calendar.interval(CalendarUnit::weekOfYear, date))
        return week->start;
    return calendar.startOfDay(date);
}

double AIUsageTokenUse::cutoff(Date now)
{
    // Early in a week the day-long look back reaches further than the week start, so a session
    // window begun before the week is still covered; later in the week its start is the earlier of
    // the two.
    return std::min(now.secondsSince1970 - cutoffLookBack, weekStartFor(now).secondsSince1970);
}

AIUsageTokenUse AIUsageTokenUse::counted(const AIUsageMinuteTally &minutes, Date weekStart)
{
    AIUsageTokenUse use;
    use.weekStart = weekStart;

    const IcuCalendar calendar;
    const int64_t weekMinute = minuteIndex(weekStart);
    const Date firstDay = calendar.startOfDay(weekStart);
    // One edge more than there are days, so each day has a start and an end. Calendar steps are
    // used instead of 1440-minute ones, so a day of 23 or 25 hours at a clock change keeps its own
    // tokens.
    std::array<int64_t, dayCount + 1> boundaries {};
    for (std::size_t k = 0; k < boundaries.size(); ++k) {
        const auto day = calendar.adding(CalendarUnit::day, static_cast<int64_t>(k), firstDay);
        boundaries[k] = day ? minuteIndex(*day) : std::numeric_limits<int64_t>::max();
    }

    std::vector<std::pair<int64_t, int64_t>> used;
    used.reserve(minutes.size());
    for (const auto &[minute, tokens] : minutes) {
        if (tokens > 0)
            used.emplace_back(minute, tokens);
    }
    // The window walk below needs rising minutes; pairs compare by minute first.
    std::sort(used.begin(), used.end());

    std::optional<int64_t> windowMinute;
    for (const auto &[minute, tokens] : used) {
        if (minute >= weekMinute) {
            use.week += tokens;
            // upper_bound finds the first edge past the minute, and the day is the slot before it:
            // with edges 0, 1440 and 2880, minute 1500 finds index 2 and goes to day 1, as does
            // minute 1440 itself. Minutes from the last edge on count for the week but for no day.
            const auto after = std::upper_bound(boundaries.begin(), boundaries.end() - 1, minute);
            if (after != boundaries.begin() && minute < boundaries.back())
                use.days[static_cast<std::size_t>(after - boundaries.begin() - 1)] += tokens;
        }
        // A window opens at its first used minute and lasts a fixed length; the first use at or
        // past its end opens the next. With 300-minute windows and use at 600, 700 and 905, the
        // third starts afresh because 905 >= 900. Minutes before the week start take part too, so
        // a window across that line stays whole.
        if (!windowMinute || minute >= *windowMinute + AIUsageLimit::sessionMinutes) {
            windowMinute = minute;
            use.window = tokens;
        } else {
            use.window += tokens;
        }
        use.lastUsed = Date { static_cast<double>(minute) * 60 };
    }
    // This is the last window opened, even if it has since ended; current() clears it for a given
    // time.
    if (windowMinute)
        use.windowStart = Date { static_cast<double>(*windowMinute) * 60 };
    return use;
}

std::optional<int64_t> AIUsageTokenUse::dayIndex(Date date, Date weekStart)
{
    const IcuCalendar calendar;
    // Both ends are moved to the start of their day, so the result counts calendar days and not
    // spans of 24 hours.
    const auto days = calendar.difference(
        CalendarUnit::day, calendar.startOfDay(weekStart), calendar.startOfDay(date));
    if (!days || *days < 0 || *days >= static_cast<int64_t>(dayCount))
        return std::nullopt;
    return days;
}

// Week starts up to two days apart count as the same week, so a start that moves by some hours, as
// with a time zone change, does not wipe the totals. A real next week lies about seven days on and
// passes.
bool AIUsageTokenUse::isNewWeek(Date later, Date earlier)
{
    return later.secondsSince(earlier) > newWeekSlack;
}

std::optional<Date> AIUsageTokenUse::windowEnd() const
{
    if (!windowStart)
        return std::nullopt;
    return windowStart->adding(windowLength);
}

// Works on a copy and leaves lastUsed alone. A window ending exactly at the given time is already
// over.
AIUsageTokenUse AIUsageTokenUse::current(Date at) const
{
    AIUsageTokenUse use = *this;
    if (use.windowStart && use.windowStart->adding(windowLength) <= at) {
        use.windowStart.reset();
        use.window = 0;
    }
    const Date newWeekStart = weekStartFor(at);
    if (isNewWeek(newWeekStart, use.weekStart)) {
        use.weekStart = newWeekStart;
        use.week = 0;
        use.days = {};
    }
    return use;
}

int64_t AIUsageTokenUse::tokens(Date on) const
{
    const auto index = dayIndex(on, weekStart);
    return index ? days[static_cast<std::size_t>(*index)] : 0;
}

std::string_view AIUsageReport::toString(Source source)
{
    return sourceNames[static_cast<std::size_t>(source)].second;
}

std::optional<AIUsageReport::Source> AIUsageReport::sourceFromString(std::string_view text)
{
    for (const auto &[source, name] : sourceNames) {
        if (name == text)
            return source;
    }
    return std::nullopt;
}

std::optional<Date> AIUsageReport::lastUse() const
{
    // A token count that has no last use gives none; lastActive is not consulted then.
    if (tokens)
        return tokens->lastUsed;
    return lastActive;
}

bool AIUsageReport::limitsAreCurrent() const
{
    if (!asOf)
        return false;
    if (!tokens || !tokens->lastUsed)
        return true;
    // Limits may trail the last use by two minutes: with use at 12:00, a reading from 11:58 is
    // still current and one from 11:57 is not.
    return *asOf >= tokens->lastUsed->adding(-currentLimitsSlack);
}

std::vector<AIUsageLimit> AIUsageReport::currentLimits(Date at) const
{
    std::vector<AIUsageLimit> current;
    for (const auto &limit : limits) {
        // A limit with no reset time is kept; one that resets exactly at the given time is gone.
        if (!limit.resetsAt || *limit.resetsAt > at)
            current.push_back(limit);
    }
    return current;
}

std::optional<AIUsageLimit> AIUsageReport::sessionLimit(Date at) const
{
    for (const auto &limit : currentLimits(at)) {
        if (limit.isSession())
            return limit;
    }
    return std::nullopt;
}

std::optional<AIUsageLimit> AIUsageReport::weekLimit(Date at) const
{
    std::vector<AIUsageLimit> longLimits;
    for (const auto &limit : currentLimits(at)) {
        if (!limit.isLong())
            continue;
        // The first unnamed long limit wins at once, even at 30 used against a named one at 80.
        // Named ones compete by use only when there is no unnamed one.
        if (!limit.name)
            return limit;
        longLimits.push_back(limit);
    }
    return firstGreatest(longLimits, [](const AIUsageLimit &limit) { return limit.used; });
}

std::optional<AIUsageLimit> AIUsageReport::mostUsedLimit(Date at) const
{
    std::vector<AIUsageLimit> started;
    for (const auto &limit : currentLimits(at)) {
        if (!limit.notStarted)
            started.push_back(limit);
    }
    return firstGreatest(started, [](const AIUsageLimit &limit) { return limit.used; });
}

std::optional<Date> AIUsageReport::nextChange(Date after) const
{
    std::optional<Date> earliest;
    const auto consider = [&](std::optional<Date> date) {
        // Strictly later, so a caller that wakes at one change and asks again gets the next one
        // and not the same moment.
        if (date && *date > after && (!earliest || *date < *earliest))
            earliest = date;
    };
    for (const auto &limit : limits)
        consider(limit.resetsAt);
    if (tokens)
        consider(tokens->windowEnd());
    return earliest;
}

std::optional<std::pair<AIUsageTool, AIUsageLimit>> AIUsageSnapshot::mostUsedLimit(Date at) const
{
    std::vector<std::pair<AIUsageTool, AIUsageLimit>> candidates;
    // Going through the installed tools leaves out reports kept for other tools, and their order
    // settles ties, since the first of equals wins.
    for (const auto tool : installed) {
        const auto report = reports.find(tool);
        if (report == reports.end())
            continue;
        if (auto limit = report->second.mostUsedLimit(at))
            candidates.emplace_back(tool, std::move(*limit));
    }
    return firstGreatest(candidates, [](const auto &pair) { return pair.second.used; });
}

std::optional<Date> AIUsageSnapshot::nextChange(Date after) const
{
    std::optional<Date> earliest;
    for (const auto tool : installed) {
        const auto report = reports.find(tool);
        if (report == reports.end())
            continue;
        const auto date = report->second.nextChange(after);
        if (date && (!earliest || *date < *earliest))
            earliest = date;
    }
    return earliest;
}

std::vector<AIUsageTool> AIUsageSnapshot::tokenToolsInUse(Date at) const
{
    std::vector<AIUsageTool> inUse;
    for (const auto tool : installed) {
        const auto report = reports.find(tool);
        if (AIUsageTools::hasLimits(tool) || report == reports.end() || !report->second.tokens)
            continue;
        // Brought up to the given time first, so totals from a past week or an ended window do not
        // make a tool count as in use.
        const auto use = report->second.tokens->current(at);
        if (use.week != 0 || use.window != 0)
            inUse.push_back(tool);
    }
    return inUse;
}

} // namespace tarnwick
