#pragma once

#include <TarnwickKit/GitHub/GitHubCLI.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// One day of the contribution calendar, as GitHub sends it.
struct GitHubContributionDay
{
    std::string date; // "yyyy-mm-dd" as sent; never turned into a point in time
    int64_t weekday = 0;
    int64_t count = 0;
    int64_t level = 0; // 0 to 4

    // The middle piece of `date` when it has exactly three pieces and that piece is a whole number.
    std::optional<int64_t> month() const;

    friend bool operator==(const GitHubContributionDay &, const GitHubContributionDay &) = default;
};

// The contribution calendar of one account.
struct GitHubContributions
{
    struct MonthStart
    {
        int64_t week = 0;
        int64_t month = 0;

        friend bool operator==(const MonthStart &, const MonthStart &) = default;
    };
    // Seven slots, one per weekday 0 to 6.
    using Column = std::array<std::optional<int64_t>, 7>;

    std::string login;
    std::optional<std::string> profile; // an https address on the GitHub web site
    int64_t total = 0;
    std::vector<std::vector<GitHubContributionDay>> weeks;

    std::vector<GitHubContributionDay> days() const;
    int64_t currentStreak() const;
    int64_t longestStreak() const;
    int64_t thisWeek() const;
    std::vector<MonthStart> monthStarts() const;
    std::vector<Column> levels(int64_t lastWeeks) const;

    friend bool operator==(const GitHubContributions &, const GitHubContributions &) = default;
};

struct GitHubContributionsReading
{
    GitHubAccountState state;
    std::optional<GitHubContributions> contributions; // present exactly when ready

    friend bool operator==(const GitHubContributionsReading &, const GitHubContributionsReading &) = default;
};

// Reads the signed-in account's calendar with one GraphQL request through `gh`. Stateless;
// blocking, never on the main thread.
namespace GitHubContributionsReader {

const std::string &queryArgument();
GitHubContributionsReading read();
std::optional<GitHubContributions> parse(std::string_view output);
// The address when it is https on the GitHub host or one of its subdomains.
std::optional<std::string> profileURL(std::string_view address);

} // namespace GitHubContributionsReader

} // namespace tarnwick
