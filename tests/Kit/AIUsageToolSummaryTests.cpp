/*
 * Checks the text and numbers shown for one tool, as AIUsageToolSummary builds them from a
 * snapshot and a moment. The tests go from no report at all, through counting and limits, to
 * Claude's token totals, comparing titles, values, captions and fractions. The last ones cover
 * choosing among summaries, first the fullest row, then the headline, then the installed tools.
 * Zone, locale and now are fixed, because captions hold clock times and weekday names.
 */
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>

#include "DayKitSupport.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::utc;
using Row = AIUsageToolSummary::Row;
using Window = Row::Window;
using Parts = std::pair<std::string_view, std::string_view>;

// The value of a row that has no figure to show.
const std::string dash = "\u2013";

class AIUsageToolSummaryTest : public ::testing::Test
{
protected:
    test::CurrentTimeZone zone { "UTC" };
    test::CurrentLocale locale { "en_US" };
    const Date now = utc("2025-03-04T12:00:00"); // a Tuesday

    static AIUsageLimit limit(double used, std::optional<int64_t> minutes,
        std::optional<Date> resetsAt, std::optional<std::string> name = std::nullopt,
        bool notStarted = false)
    {
        return AIUsageLimit { used, minutes, resetsAt, std::move(name), notStarted };
    }

    AIUsageSnapshot withReport(AIUsageReport report) const
    {
        AIUsageSnapshot snapshot;
        snapshot.installed = { report.tool };
        // std::move only casts, so report.tool is still readable as the key; the contents move
        // when the assignment itself runs.
        snapshot.reports[report.tool] = std::move(report);
        return snapshot;
    }

    // Leaves the fraction, level and reset time unset, so comparing with such a row also proves
    // that the summary filled in none of them.
    static Row plain(Window window, std::string title, std::string value, std::string caption)
    {
        Row row;
        row.window = window;
        row.title = std::move(title);
        row.value = std::move(value);
        row.caption = std::move(caption);
        return row;
    }
};

TEST_F(AIUsageToolSummaryTest, WithoutReportsOneLimitsRow)
{
    struct Case
    {
        AIUsageTool tool;
        bool codexChecked;
        std::string caption;
    };
    // codexChecked changes the caption for codex alone: before the check it is being asked,
    // afterwards its limits are awaited. Gemini with the flag set still has the general caption.
    const Case cases[] = {
        { AIUsageTool::claude, false, "No figures yet" },
        { AIUsageTool::gemini, true, "No figures yet" },
        { AIUsageTool::codex, false, "Asking Codex\u2026" },
        { AIUsageTool::codex, true, "Its limits come with its next turn" },
    };
    for (const auto &c : cases) {
        AIUsageSnapshot snapshot;
        snapshot.codexChecked = c.codexChecked;
        const AIUsageToolSummary summary(c.tool, snapshot, now);
        EXPECT_EQ(summary.plan, std::nullopt);
        EXPECT_EQ(summary.freshness, std::nullopt);
        EXPECT_EQ(
            summary.rows, (std::vector<Row> { plain(Window::other, "Limits", dash, c.caption) }));
        // A row is there, but a dash doesn't count as a figure.
        EXPECT_FALSE(summary.hasFigures());
    }
}

TEST_F(AIUsageToolSummaryTest, CountingClaudeShowsDashRows)
{
    AIUsageSnapshot snapshot;
    snapshot.counting = { AIUsageTool::claude };
    const AIUsageToolSummary summary(AIUsageTool::claude, snapshot, now);
    const std::string counting = "Counting its sessions\u2026";
    // Both windows are listed while the count runs, so the rows are in place before their values
    // are.
    EXPECT_EQ(summary.rows,
        (std::vector<Row> { plain(Window::shortWindow, "5 hours", dash, counting),
            plain(Window::longWindow, "This week", dash, counting) }));
    // Rows without a fraction can't be compared, so there is no fullest one.
    EXPECT_EQ(summary.fullestRow(), std::nullopt);
}

TEST_F(AIUsageToolSummaryTest, ASessionThatResetSinceTheReadingStartedOver)
{
    // The reading is an hour old and its limit reset ten minutes ago, so the 40 percent belongs to
    // a window that is over. The row stays with a dash, and the age of the reading is left out,
    // since no figure of it is shown.
    const auto snapshot = withReport(AIUsageReport(AIUsageTool::codex, std::nullopt,
        { limit(40, 300, now.adding(-600)) }, now.adding(-3600), AIUsageReport::Source::log));
    const AIUsageToolSummary summary(AIUsageTool::codex, snapshot, now);
    EXPECT_EQ(summary.rows,
        (std::vector<Row> {
            plain(Window::shortWindow, "5 hours", dash, "Started over since it last said") }));
    EXPECT_EQ(summary.freshness, std::nullopt);
}

TEST_F(AIUsageToolSummaryTest, LimitRowsTakePercentFractionAndLevel)
{
    struct Case
    {
        double used;
        std::string value;
        double fraction;
        AIUsageLevel level;
    };
    // The text is rounded but not capped, while the fraction is capped to 0 through 1 but not
    // rounded. So 69.5 gives 70% beside 0.695, 150 keeps its text but fills to 1, and -4 fills to
    // 0.
    const Case cases[] = {
        { 69.5, "70%", 0.695, AIUsageLevel::low },
        { 150, "150%", 1, AIUsageLevel::nearlyGone },
        { -4, "-4%", 0, AIUsageLevel::plenty },
    };
    // 7500 seconds are 2 hours and 5 minutes, so from 12:00 the reset falls at 14:05.
    const Date reset = now.adding(7500);
    for (const auto &c : cases) {
        const auto snapshot = withReport(AIUsageReport(AIUsageTool::claude, "Max 5\u00D7",
            { limit(c.used, 300, reset) }, now.adding(-100), AIUsageReport::Source::cache));
        const AIUsageToolSummary summary(AIUsageTool::claude, snapshot, now);
        ASSERT_EQ(summary.rows.size(), 1u);
        const auto &row = summary.rows[0];
        EXPECT_EQ(row.window, Window::shortWindow);
        EXPECT_EQ(row.title, "5 hours");
        EXPECT_EQ(row.value, c.value);
        EXPECT_DOUBLE_EQ(*row.fraction, c.fraction);
        EXPECT_EQ(row.level, c.level);
        EXPECT_EQ(row.resetsAt, reset);
        // U+202F is the narrow no-break space that the en_US time format puts before PM; a plain
        // space would not match.
        EXPECT_EQ(row.caption, "Resets 2:05\u202FPM \u00B7 in 2 hr 5 min");
        EXPECT_EQ(summary.plan, "Max 5\u00D7");
        // The reading is 100 seconds old, and the age counts whole minutes that have passed.
        EXPECT_EQ(summary.freshness, "1 min ago");
    }
}

TEST_F(AIUsageToolSummaryTest, NotStartedLimitsKeepTheirFigureButNoReset)
{
    // The first limit does carry a reset time, but a window that has not started has nothing to
    // reset, so the row drops it.
    const auto snapshot = withReport(AIUsageReport(AIUsageTool::codex, std::nullopt,
        { limit(0, 300, now.adding(18000), std::nullopt, true), limit(30, 10080, std::nullopt) },
        now.adding(-5000), AIUsageReport::Source::live));
    const AIUsageToolSummary summary(AIUsageTool::codex, snapshot, now);
    ASSERT_EQ(summary.rows.size(), 2u);
    EXPECT_EQ(summary.rows[0].value, "0%");
    EXPECT_EQ(summary.rows[0].resetsAt, std::nullopt);
    EXPECT_EQ(summary.rows[0].caption, "Nothing used yet");
    EXPECT_EQ(summary.rows[1].title, "This week");
    EXPECT_EQ(summary.rows[1].caption, "No reset time given");
    // A live source reads as now, even though the reading is dated 5000 seconds back.
    EXPECT_EQ(summary.freshness, "Now");
    EXPECT_DOUBLE_EQ(*summary.fullestRow()->fraction, 0.3);
}

TEST_F(AIUsageToolSummaryTest, ANamedShortWindowStandsAlone)
{
    // The window is 300 minutes long, but its name takes it out of the short window's place. No
    // row titled 5 hours is added beside it.
    const auto snapshot = withReport(AIUsageReport(
        AIUsageTool::codex, std::nullopt, { limit(12, 300, now.adding(600), "Spark") }));
    const AIUsageToolSummary summary(AIUsageTool::codex, snapshot, now);
    ASSERT_EQ(summary.rows.size(), 1u);
    EXPECT_EQ(summary.rows[0].window, Window::other);
    EXPECT_EQ(summary.rows[0].title, "Spark");
    EXPECT_EQ(summary.rows[0].value, "12%");
}

TEST_F(AIUsageToolSummaryTest, ClaudeTokenRows)
{
    const Date week = utc("2025-03-02T00:00:00"); // en_US weeks begin on Sunday
    const auto minute = [](std::string_view at) { return AIUsageTokenUse::minuteIndex(utc(at)); };
    // Monday's window ended at 14:00, so Tuesday's 10:10 opens a new one that runs until 15:10. At
    // noon the session holds 1234 tokens and the week 45000 + 1234 = 46234, shown with three
    // digits as 1.23K and 46.2K.
    AIUsageReport report(AIUsageTool::claude);
    report.tokens = AIUsageTokenUse::counted(
        { { minute("2025-03-03T09:00:00"), 45000 }, { minute("2025-03-04T10:10:00"), 1234 } },
        week);

    const AIUsageToolSummary open(AIUsageTool::claude, withReport(report), now);
    EXPECT_EQ(open.rows,
        (std::vector<Row> { plain(Window::shortWindow, "This session", "1.23K tokens",
                                "Since 10:10\u202FAM \u00B7 on this computer"),
            plain(Window::longWindow, "This week", "46.2K tokens",
                "Since Sunday \u00B7 on this computer") }));
    // Token totals count as figures, but with no known limit there is no fraction and so no
    // fullest row.
    EXPECT_TRUE(open.hasFigures());
    EXPECT_EQ(open.fullestRow(), std::nullopt);
    EXPECT_EQ(open.rows[0].valueParts(), Parts("1.23K", " tokens"));

    // 16:00 is past the window's end at 15:10. The session row falls back to not started, while
    // the week's total stands.
    const AIUsageToolSummary ended(
        AIUsageTool::claude, withReport(report), utc("2025-03-04T16:00:00"));
    ASSERT_EQ(ended.rows.size(), 2u);
    EXPECT_EQ(ended.rows[0],
        plain(Window::shortWindow, "5 hours", "Not started", "Starts with your next message"));
    EXPECT_EQ(ended.rows[1].value, "46.2K tokens");

    // Changed before withReport() is called, as that files the report under its own tool. The same
    // tokens give gemini no rows of its own, so token rows don't come from the token data alone.
    report.tool = AIUsageTool::gemini;
    const AIUsageToolSummary gemini(AIUsageTool::gemini, withReport(report), now);
    EXPECT_EQ(gemini.rows[0].caption, "No figures yet");
}

TEST_F(AIUsageToolSummaryTest, ValueParts)
{
    // A unit is split off only behind a number: a lone percent sign stays whole, and so does Not
    // started despite its space. The space before tokens goes with the unit, so joining both parts
    // gives the value back.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        { "45%", "45", "%" },
        { "1.2K tokens", "1.2K", " tokens" },
        { "%", "%", "" },
        { dash, dash, "" },
        { "Not started", "Not started", "" },
    };
    for (const auto &[value, number, unit] : cases) {
        Row row;
        row.value = value;
        EXPECT_EQ(row.valueParts(), Parts(number, unit));
    }
}

TEST_F(AIUsageToolSummaryTest, FullestRowAndHeadline)
{
    const Date reset = now.adding(3600);
    // Both rows are at 40 percent, and the tie goes to the first one, the short window.
    const AIUsageToolSummary even(AIUsageTool::claude,
        withReport(AIUsageReport(
            AIUsageTool::claude, std::nullopt, { limit(40, 300, reset), limit(40, 10080, reset) })),
        now);
    EXPECT_EQ(even.fullestRow()->window, Window::shortWindow);

    const AIUsageToolSummary calm(AIUsageTool::claude,
        withReport(AIUsageReport(AIUsageTool::claude, std::nullopt, { limit(50, 300, reset) })),
        now);
    const AIUsageToolSummary pressed(AIUsageTool::codex,
        withReport(AIUsageReport(AIUsageTool::codex, std::nullopt, { limit(80, 300, reset) })),
        now);
    const AIUsageToolSummary empty(AIUsageTool::codex, AIUsageSnapshot {}, now);

    // 80 percent is a low level and 50 is plenty, so the second summary takes the headline from
    // the first.
    const std::vector<AIUsageToolSummary> pressedSecond { calm, pressed };
    EXPECT_EQ(AIUsageToolSummary::headline(pressedSecond), pressed);
    // The empty summary is passed over although it stands first, and calm with 50 percent is
    // taken, not even with 40.
    const std::vector<AIUsageToolSummary> bothCalm { empty, calm, even };
    EXPECT_EQ(AIUsageToolSummary::headline(bothCalm), calm);
    // With no figures anywhere the headline is still a summary, so there is something to show.
    // Just an empty list gives none.
    const std::vector<AIUsageToolSummary> noFigures { empty };
    EXPECT_EQ(AIUsageToolSummary::headline(noFigures), empty);
    EXPECT_EQ(AIUsageToolSummary::headline({}), std::nullopt);
}

TEST_F(AIUsageToolSummaryTest, InstalledKeepsTheGivenOrder)
{
    AIUsageSnapshot snapshot;
    // Listed in the opposite order to the one asked for, so the result shows which order is kept.
    // Droid is installed but not asked for, gemini is asked for but not installed, and both drop
    // out.
    snapshot.installed = { AIUsageTool::droid, AIUsageTool::codex, AIUsageTool::claude };
    const std::vector<AIUsageTool> asked { AIUsageTool::claude, AIUsageTool::gemini,
        AIUsageTool::codex };
    EXPECT_EQ(AIUsageToolSummary::installed(asked, snapshot),
        (std::vector<AIUsageTool> { AIUsageTool::claude, AIUsageTool::codex }));
}

} // namespace
} // namespace tarnwick
