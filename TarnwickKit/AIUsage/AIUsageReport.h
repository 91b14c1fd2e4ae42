#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The shared vocabulary of AI usage: the tools, usage levels, plan windows, counted tokens, one
// tool's report and the snapshot the engine publishes. Plain values, copied freely across queues.
namespace tarnwick {

enum class AIUsageTool { claude, codex, gemini, opencode, copilot, droid };

namespace AIUsageTools {
inline constexpr std::array<AIUsageTool, 6> allCases { AIUsageTool::claude, AIUsageTool::codex,
    AIUsageTool::gemini, AIUsageTool::opencode, AIUsageTool::copilot, AIUsageTool::droid };
// The tools without plan limits, in `allCases` order.
inline constexpr std::array<AIUsageTool, 4> tokenTools { AIUsageTool::gemini, AIUsageTool::opencode,
    AIUsageTool::copilot, AIUsageTool::droid };

std::string_view id(AIUsageTool tool); // the raw value, also the tool's id
std::optional<AIUsageTool> fromString(std::string_view text); // exact raw values only
std::string_view title(AIUsageTool tool);
std::string_view shortTitle(AIUsageTool tool);
std::string_view symbol(AIUsageTool tool); // a symbol-catalogue name
bool hasLimits(AIUsageTool tool);
} // namespace AIUsageTools

// How much of a window is left, ordered plenty < low < nearlyGone.
enum class AIUsageLevel { plenty = 0, low = 1, nearlyGone = 2 };

namespace AIUsageLevels {
// The rounded percent: below 70 plenty, below 90 low, else (also not a number) nearly gone.
AIUsageLevel forUsed(double percent);
std::optional<AIUsageLevel> fromRawValue(int64_t value);
} // namespace AIUsageLevels

// One usage window of a plan, as a reader saw it.
struct AIUsageLimit
{
    static constexpr int64_t sessionMinutes = 300;
    static constexpr int64_t weekMinutes = 10080;
    static constexpr int64_t dayMinutes = 1440;

    double used = 0; // percent of the window used, as the reader gave it
    std::optional<int64_t> windowMinutes;
    std::optional<Date> resetsAt;
    std::optional<std::string> name; // a named window (per model, spending...)
    bool notStarted = false;

    AIUsageLevel level() const { return AIUsageLevels::forUsed(used); }
    std::string title() const;
    bool isSession() const { return !name && windowMinutes && *windowMinutes < dayMinutes; }
    bool isLong() const { return windowMinutes && *windowMinutes >= dayMinutes; }
    bool hasReset(Date at) const { return resetsAt && *resetsAt <= at; }

    friend bool operator==(const AIUsageLimit &, const AIUsageLimit &) = default;
};

// Tokens tallied per minute index: whole minutes since 1970, truncated toward zero.
using AIUsageMinuteTally = std::unordered_map<int64_t, int64_t>;

// Tokens counted from a tool's own records; stored as counted, rolled forward only when read.
struct AIUsageTokenUse
{
    static constexpr double windowLength = 18000;
    static constexpr std::size_t dayCount = 7;

    std::optional<Date> windowStart; // start of the latest five-hour window, on a whole minute
    int64_t window = 0;
    Date weekStart;
    int64_t week = 0;
    std::array<int64_t, dayCount> days {}; // entry 0 is the day of `weekStart`
    std::optional<Date> lastUsed; // start of the latest minute with tokens

    AIUsageTokenUse() = default;
    // Keeps seven days: a shorter list is filled with zeros, a longer one cut.
    AIUsageTokenUse(std::optional<Date> windowStart, int64_t window, Date weekStart, int64_t week,
        std::span<const int64_t> days, std::optional<Date> lastUsed);

    // The five-hour window, week total and day buckets of per-minute tallies.
    static AIUsageTokenUse counted(const AIUsageMinuteTally &minutes, Date weekStart);
    static int64_t minuteIndex(Date date);
    // The start of the calendar week holding the date (its day's start when there is none).
    static Date weekStartFor(Date date);
    // Seconds since 1970 from which counters read records: a day back or the week start.
    static double cutoff(Date now);
    static std::optional<int64_t> dayIndex(Date date, Date weekStart);
    static bool isNewWeek(Date later, Date earlier);

    std::optional<Date> windowEnd() const;
    bool isEmpty() const { return week == 0 && window == 0; }
    AIUsageTokenUse current(Date at) const;
    int64_t tokens(Date on) const;

    friend bool operator==(const AIUsageTokenUse &, const AIUsageTokenUse &) = default;
};

// One tool's figures.
struct AIUsageReport
{
    enum class Source { live, statusLine, cache, log, none };

    AIUsageTool tool = AIUsageTool::claude;
    std::optional<std::string> plan;
    std::vector<AIUsageLimit> limits;
    std::optional<Date> asOf;
    Source source = Source::none;
    std::optional<std::string> credits;
    std::optional<AIUsageTokenUse> tokens;
    std::optional<Date> lastActive;

    // Memberwise, every field in order; what is left out is empty.
    explicit AIUsageReport(AIUsageTool tool = AIUsageTool::claude,
        std::optional<std::string> plan = std::nullopt, std::vector<AIUsageLimit> limits = {},
        std::optional<Date> asOf = std::nullopt, Source source = Source::none,
        std::optional<std::string> credits = std::nullopt,
        std::optional<AIUsageTokenUse> tokens = std::nullopt,
        std::optional<Date> lastActive = std::nullopt)
        : tool(tool)
        , plan(std::move(plan))
        , limits(std::move(limits))
        , asOf(asOf)
        , source(source)
        , credits(std::move(credits))
        , tokens(std::move(tokens))
        , lastActive(lastActive)
    {
    }

    static std::string_view toString(Source source);
    static std::optional<Source> sourceFromString(std::string_view text);

    std::optional<Date> lastUse() const;
    bool limitsAreCurrent() const;
    std::vector<AIUsageLimit> currentLimits(Date at) const;
    std::optional<AIUsageLimit> sessionLimit(Date at) const;
    std::optional<AIUsageLimit> weekLimit(Date at) const;
    std::optional<AIUsageLimit> mostUsedLimit(Date at) const;
    std::optional<Date> nextChange(Date after) const;

    friend bool operator==(const AIUsageReport &, const AIUsageReport &) = default;
};

// The Claude status-line bridge as last checked.
struct AIUsageStatusLineState
{
    bool connected = false;
    bool scriptMissing = false;
    std::optional<Date> seen;

    bool isWorking() const { return connected && !scriptMissing; }

    friend bool operator==(const AIUsageStatusLineState &, const AIUsageStatusLineState &)
        = default;
};

// What the engine publishes; default-constructed it is the empty snapshot.
struct AIUsageSnapshot
{
    bool looked = false;
    std::vector<AIUsageTool> installed; // its order breaks the queries' ties
    std::map<AIUsageTool, AIUsageReport> reports;
    std::set<AIUsageTool> counting;
    std::set<AIUsageTool> counted;
    bool codexChecked = false;
    AIUsageStatusLineState claudeStatusLine;

    bool isCountingClaude() const { return counting.contains(AIUsageTool::claude); }
    bool hasCountedClaude() const { return counted.contains(AIUsageTool::claude); }

    std::optional<std::pair<AIUsageTool, AIUsageLimit>> mostUsedLimit(Date at) const;
    std::optional<Date> nextChange(Date after) const;
    std::vector<AIUsageTool> tokenToolsInUse(Date at) const;

    friend bool operator==(const AIUsageSnapshot &, const AIUsageSnapshot &) = default;
};

} // namespace tarnwick
