/*
 * Turns the JSON answer of one GraphQL request into a calendar of weeks and days, and computes
 * streaks, a weekly sum, month labels and level columns from it. read() runs the request and hands
 * its output to parse(), which walks down to the calendar and gives up on the whole answer when a
 * member it reads has the wrong type. A day that is merely incomplete is dropped alone. The
 * computing methods change nothing and rely on the order parse() leaves: days sorted by date
 * inside a week, weeks in the order received.
 */
#include <TarnwickKit/GitHub/GitHubContributions.h>

#include <TarnwickKit/GitHub/GitHubJSON.h>
#include <TarnwickKit/GitHub/GitHubWeb.h>
#include <TarnwickKit/Foundation/SaturatingArithmetic.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>

namespace tarnwick {

namespace {

using nlohmann::json;

constexpr int64_t gitHubContributionsHighestLevel = 4;
constexpr int64_t gitHubContributionsWeekdays = 7;

// Empty pieces are dropped, so "2024-03-05" gives three pieces and "2024--05" gives two. The
// pieces are views into the argument, whose text must outlive them.
std::vector<std::string_view> gitHubContributionsDatePieces(std::string_view date)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= date.size();) {
        // Without a further dash find() returns npos, which min() turns into the text's end; start
        // then becomes size + 1 and the loop stops. Unclamped, npos + 1 would wrap to 0 and the
        // loop would start over without end.
        const std::size_t end = std::min(date.find('-', start), date.size());
        if (end > start)
            pieces.push_back(date.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The position in the table is the level, so "SECOND_QUARTILE" gives 2 and reordering the names
// would change the levels. A missing or unknown name falls back on the count: 1 when it is
// positive, otherwise 0.
int64_t gitHubContributionsLevel(const std::optional<std::string> &level, int64_t rawCount)
{
    static constexpr std::array<std::string_view, 5> names { "NONE", "FIRST_QUARTILE", "SECOND_QUARTILE",
                                                             "THIRD_QUARTILE", "FOURTH_QUARTILE" };
    if (level) {
        const auto found = std::find(names.begin(), names.end(), *level);
        if (found != names.end())
            return found - names.begin();
    }
    return rawCount > 0 ? 1 : 0;
}

// All four members are read before any is judged, so a wrong type throws even in a day that would
// be dropped anyway. A missing count becomes 0 and a negative one is raised to 0, but neither
// drops the day.
std::optional<GitHubContributionDay> gitHubContributionsDay(const json &entry)
{
    const auto date = GitHubJSON::text(GitHubJSON::member(entry, "date"));
    const auto weekday = GitHubJSON::integer(GitHubJSON::member(entry, "weekday"));
    const auto count = GitHubJSON::integer(GitHubJSON::member(entry, "contributionCount"));
    const auto level = GitHubJSON::text(GitHubJSON::member(entry, "contributionLevel"));
    if (!date || gitHubContributionsDatePieces(*date).size() != 3)
        return std::nullopt;
    if (!weekday || *weekday < 0 || *weekday >= gitHubContributionsWeekdays)
        return std::nullopt;
    const int64_t rawCount = count.value_or(0);
    return GitHubContributionDay { *date, *weekday, std::max<int64_t>(rawCount, 0),
                                   gitHubContributionsLevel(level, rawCount) };
}

// Decodes every week, so that a member of the wrong type anywhere fails the document.
std::vector<std::vector<GitHubContributionDay>> gitHubContributionsWeeks(const json *weeks)
{
    std::vector<std::vector<GitHubContributionDay>> result;
    if (!weeks)
        return result;
    for (const auto &week : *weeks) {
        // A null in the list is skipped, while any other value that is not an object fails the
        // answer. The days below follow the same rule.
        if (week.is_null())
            continue;
        if (!week.is_object())
            throw GitHubJSON::WrongType {};
        std::vector<GitHubContributionDay> days;
        if (const auto *entries = GitHubJSON::array(GitHubJSON::member(week, "contributionDays"))) {
            for (const auto &entry : *entries) {
                if (entry.is_null())
                    continue;
                if (!entry.is_object())
                    throw GitHubJSON::WrongType {};
                if (auto day = gitHubContributionsDay(entry))
                    days.push_back(std::move(*day));
            }
        }
        // Dates of the form "yyyy-mm-dd" order correctly as plain text. monthStarts() takes the
        // front day as the week's first, and currentStreak() takes the very last day as the
        // newest, so both depend on this sort.
        std::stable_sort(days.begin(), days.end(), [](const auto &a, const auto &b) { return a.date < b.date; });
        // A week left without usable days gets no entry, so week indexes count the kept weeks and
        // not the ones sent.
        if (!days.empty())
            result.push_back(std::move(days));
    }
    return result;
}

} // namespace

std::optional<int64_t> GitHubContributionDay::month() const
{
    const auto pieces = gitHubContributionsDatePieces(date);
    if (pieces.size() != 3)
        return std::nullopt;
    return DevTool::integer(pieces[1]);
}

std::vector<GitHubContributionDay> GitHubContributions::days() const
{
    std::vector<GitHubContributionDay> all;
    for (const auto &week : weeks)
        all.insert(all.end(), week.begin(), week.end());
    return all;
}

// Counts backwards from the newest day until a day without contributions. Counts of 2, 0, 3, 1, 0
// lose the final 0, then 1 and 3 are counted, giving 2. Just one trailing zero is forgiven: 3, 0,
// 0 gives 0.
int64_t GitHubContributions::currentStreak() const
{
    auto all = days();
    // A today without contributions yet does not break the streak.
    if (!all.empty() && all.back().count == 0)
        all.pop_back();
    int64_t streak = 0;
    for (auto day = all.rbegin(); day != all.rend() && day->count >= 1; ++day)
        ++streak;
    return streak;
}

int64_t GitHubContributions::longestStreak() const
{
    int64_t longest = 0;
    int64_t running = 0;
    for (const auto &day : days()) {
        // Counts of 1, 2, 0, 4 make running go 1, 2, 0, 1, so the longest streak is 2.
        running = day.count >= 1 ? running + 1 : 0;
        longest = std::max(longest, running);
    }
    return longest;
}

int64_t GitHubContributions::thisWeek() const
{
    int64_t sum = 0;
    if (!weeks.empty()) {
        // The last week in the list stands for the current one, whatever today's date is. Counts
        // have no upper limit below that of int64_t, so a plain + could overflow.
        for (const auto &day : weeks.back())
            sum = saturatingSum(sum, day.count);
    }
    return sum;
}

// Marks a week when the month of its first day differs from that of the readable week before it.
// Weeks beginning 2024-01-28, 2024-02-04 and 2024-02-11 give one start, week 1 with month 2;
// February 1 lies inside week 0 but does not count there.
std::vector<GitHubContributions::MonthStart> GitHubContributions::monthStarts() const
{
    std::vector<MonthStart> starts;
    std::optional<int64_t> remembered;
    for (std::size_t index = 0; index < weeks.size(); ++index) {
        if (weeks[index].empty())
            continue;
        const auto &first = weeks[index].front();
        const auto month = first.month();
        if (!month)
            continue;
        const auto week = static_cast<int64_t>(index);
        // The first week has nothing to be compared with, so it is marked only when it begins on
        // the first of a month.
        if (index == 0) {
            if (first.date.ends_with("-01"))
                starts.push_back({ week, *month });
        } else if (remembered != month) {
            starts.push_back({ week, *month });
        }
        // Remembered even when nothing was marked; otherwise an unmarked first week would be
        // followed by a mark for the same month one week later.
        remembered = month;
    }
    return starts;
}

// Gives one column per week, oldest first, for at most the last lastWeeks weeks: 20 of 53 starts
// at index 33, and 100 of 53 gives all 53. A weekday without a day stays empty, which differs from
// level 0.
std::vector<GitHubContributions::Column> GitHubContributions::levels(int64_t lastWeeks) const
{
    std::vector<Column> columns;
    // Must come before the cast to std::size_t, which would turn -1 into a huge number and select
    // all weeks.
    if (lastWeeks <= 0)
        return columns;
    const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(lastWeeks), weeks.size());
    for (auto week = weeks.end() - static_cast<std::ptrdiff_t>(taken); week != weeks.end(); ++week) {
        Column column {};
        for (const auto &day : *week) {
            if (day.weekday >= 0 && day.weekday < gitHubContributionsWeekdays)
                column[static_cast<std::size_t>(day.weekday)] = std::clamp<int64_t>(day.level, 0, gitHubContributionsHighestLevel);
        }
        columns.push_back(column);
    }
    return columns;
}

namespace GitHubContributionsReader {

const std::string &queryArgument()
{
    // The text after -f is a key=value pair, hence the leading "query=". The member names asked
    // for here are the ones parse() looks up, so both must change together.
    static const std::string argument = "query=query {\n"
        "  viewer {\n"
        "    login\n"
        "    url\n"
        "    contributionsCollection {\n"
        "      contributionCalendar {\n"
        "        totalContributions\n"
        "        weeks { contributionDays { date weekday contributionCount contributionLevel } }\n"
        "      }\n"
        "    }\n"
        "  }\n"
        "}";
    return argument;
}

GitHubContributionsReading read()
{
    const auto attempt = GitHubCLI::attempt({ "api", "graphql", "-f", queryArgument() });
    if (attempt.state)
        return { *attempt.state, std::nullopt };
    // Output that decodes counts as ready without a further look at the run; accountState() is
    // asked only when parse() returns nothing.
    if (auto contributions = parse(attempt.run.output))
        return { GitHubAccountState::ready(), std::move(contributions) };
    return { GitHubCLI::accountState(attempt.run), std::nullopt };
}

std::optional<GitHubContributions> parse(std::string_view output)
{
    const auto document = GitHubJSON::document(output);
    if (!document || !document->is_object())
        return std::nullopt;
    try {
        const auto *data = GitHubJSON::object(GitHubJSON::member(*document, "data"));
        const auto *viewer = data ? GitHubJSON::object(GitHubJSON::member(*data, "viewer")) : nullptr;
        if (!viewer)
            return std::nullopt;
        const auto login = GitHubJSON::text(GitHubJSON::member(*viewer, "login"));
        const auto url = GitHubJSON::text(GitHubJSON::member(*viewer, "url"));
        const auto *collection = GitHubJSON::object(GitHubJSON::member(*viewer, "contributionsCollection"));
        const auto *calendar = collection ? GitHubJSON::object(GitHubJSON::member(*collection, "contributionCalendar")) : nullptr;
        // The calendar and the login are required. A missing total reads as 0 and missing weeks as
        // an empty list.
        if (!calendar || !login)
            return std::nullopt;
        const auto total = GitHubJSON::integer(GitHubJSON::member(*calendar, "totalContributions"));
        auto weeks = gitHubContributionsWeeks(GitHubJSON::array(GitHubJSON::member(*calendar, "weeks")));

        // The address sent is used only if profileURL() accepts it. Otherwise one is built from
        // the login, and if that does not parse either, the profile stays empty while the calendar
        // is still returned.
        std::optional<std::string> profile = url ? profileURL(*url) : std::nullopt;
        if (!profile) {
            const std::string fallback = std::string(GitHubWeb::address) + "/" + *login;
            if (GitHubWebAddress::parse(fallback))
                profile = fallback;
        }
        return GitHubContributions { *login, profile, std::max<int64_t>(total.value_or(0), 0), std::move(weeks) };
    } catch (const GitHubJSON::WrongType &) {
        return std::nullopt;
    }
}

std::optional<std::string> profileURL(std::string_view address)
{
    const auto parsed = GitHubWebAddress::parse(address);
    if (!parsed || !parsed->isHTTPS())
        return std::nullopt;
    // The leading dot lets subdomains through but not a longer name that merely ends in the same
    // letters as the host.
    const std::string subdomainSuffix = joinedText({ ".", GitHubWeb::host });
    if (parsed->host != GitHubWeb::host && !parsed->host.ends_with(subdomainSuffix))
        return std::nullopt;
    return parsed->text;
}

} // namespace GitHubContributionsReader

} // namespace tarnwick
