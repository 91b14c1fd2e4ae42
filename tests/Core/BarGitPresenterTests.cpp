/*
 * Checks how the state of a git repository becomes the pieces, spoken label and status text of a
 * menu bar item. Small builders make a RepositoryStatus, wrap it in a RepositoryState and hand
 * that to a BarGitRepository. From there compose() takes the route through BarGitModule::content,
 * while the later tests call itemText, changesText, syncText and statusText directly.
 */
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Content = BarItemContent;

// Leaves the upstream and the remotes unset, so the status has no sync text until a test fills
// them in.
RepositoryStatus onBranch(const std::string &branch, std::int64_t changes = 0)
{
    RepositoryStatus status;
    status.branch = branch;
    // Longer than the seven digits shown for a detached head, so the shortening to 0123456 can be
    // seen.
    status.head = "0123456789abcdef";
    status.changeCount = changes;
    return status;
}

RepositoryState readState(RepositoryStatus status)
{
    RepositoryState state;
    // A default state counts as not read yet, so a state that carries a result sets this as well.
    state.read = true;
    state.status = std::move(status);
    return state;
}

// Leaves the status empty; a test that wants a problem and a status together adds the status
// itself.
RepositoryState problemState(RepositoryProblem problem)
{
    RepositoryState state;
    state.read = true;
    state.problem = std::move(problem);
    return state;
}

// Only the repositories are filled in, since the git item needs nothing else from the context
// here.
BarItemContent compose(BarItemStyle style, std::vector<BarGitRepository> repositories)
{
    BarItemComposer::Context context;
    context.dev = BarDevState({}, std::move(repositories));
    return BarGitModule::content(BarModuleID::git, style, context);
}

TEST(BarGitModule, ComposesTheFirstRepositoryInEachOfferedStyle)
{
    const std::string symbol = info(BarModuleID::git).symbol;
    // The second repository must leave no trace: neither other nor dev turns up in the expected
    // pieces or label.
    const std::vector<BarGitRepository> repositories { BarGitRepository("/src/app",
                                                           readState(onBranch("main", 3))),
        BarGitRepository("/src/other", readState(onBranch("dev"))) };
    struct Row
    {
        BarItemStyle style;
        std::vector<Content::Piece> pieces;
    };
    // The second string of a Text is the first with its digit turned into 8, so a count of 3 is
    // paired with one of 8.
    const std::vector<Row> rows {
        { BarItemStyle::value,
            { Content::Symbol { symbol }, Content::Text { "main \u00B7 3", "main \u00B7 8" } } },
        { BarItemStyle::glyph, { Content::Symbol { symbol } } },
        { BarItemStyle::labelled,
            { Content::Label { "GIT" }, Content::Text { "main \u00B7 3", "main \u00B7 8" } } },
    };
    // Together with the offers check below, this ties the table to the module's styles: a style
    // added to the module without a row here makes the sizes differ.
    ASSERT_EQ(info(BarModuleID::git).styles.size(), rows.size());
    for (const auto &row : rows) {
        ASSERT_TRUE(info(BarModuleID::git).offers(row.style));
        const auto content = compose(row.style, repositories);
        EXPECT_EQ(content.pieces, row.pieces) << toString(row.style);
        // The label is the same in each style, because a glyph alone says nothing about branch or
        // changes.
        EXPECT_EQ(content.accessibilityLabel, "Git: app on main, 3 changes") << toString(row.style);
    }
}

TEST(BarGitModule, FallsBackToTheSymbolWithoutAStatus)
{
    const Content::Piece symbol = Content::Symbol { info(BarModuleID::git).symbol };
    struct Row
    {
        std::vector<BarGitRepository> repositories;
        std::string label;
    };
    // A repository without a state and one with a default state read the same. A problem is named
    // in the label after the folder's last path component.
    const std::vector<Row> rows {
        { {}, "Git: no repository picked" },
        { { BarGitRepository("/src/app") }, "Git: app, not read yet" },
        { { BarGitRepository("/src/app", RepositoryState {}) }, "Git: app, not read yet" },
        { { BarGitRepository(
              "/src/app", problemState(RepositoryProblem::of(RepositoryProblem::Kind::missing))) },
            "Git: app, not found" },
        { { BarGitRepository(
              "/src/app", problemState(RepositoryProblem::of(RepositoryProblem::Kind::noGit))) },
            "Git: app, git isn\u2019t installed" },
    };
    // Each style, including the labelled one, falls back to the bare symbol, so only the label
    // tells these cases apart.
    for (const auto style : info(BarModuleID::git).styles) {
        for (const auto &row : rows) {
            const auto content = compose(style, row.repositories);
            EXPECT_EQ(content.pieces, std::vector { symbol }) << row.label;
            EXPECT_EQ(content.accessibilityLabel, row.label);
        }
    }
}

TEST(BarGitModule, ItemTextShortensTheBranchAndCountsChanges)
{
    EXPECT_EQ(BarGitModule::itemText(onBranch("main")), "main");
    EXPECT_EQ(BarGitModule::itemText(onBranch("main", 1)), "main \u00B7 1");
    // A branch may take 20 characters, the ellipsis included: feature/a-very-long is 19, and the
    // ellipsis makes 20. The name of exactly 20 below stays whole.
    EXPECT_EQ(BarGitModule::itemText(onBranch("feature/a-very-long-branch-name", 2)),
        "feature/a-very-long\u2026 \u00B7 2");
    EXPECT_EQ(BarGitModule::itemText(onBranch("exactly-twenty-chars")), "exactly-twenty-chars");
    EXPECT_EQ(compose(BarItemStyle::value, { BarGitRepository("/a", readState(onBranch("main"))) })
                  .accessibilityLabel,
        "Git: a on main, no changes");
}

TEST(BarGitModule, ChangesText)
{
    EXPECT_EQ(BarGitModule::changesText(0), "No changes");
    EXPECT_EQ(BarGitModule::changesText(1), "1 change");
    EXPECT_EQ(BarGitModule::changesText(2), "2 changes");
}

TEST(BarGitModule, SyncText)
{
    // With compared set to false the upstream is named but could not be compared, so the counts
    // mean nothing.
    auto upstream = [](std::int64_t ahead, std::int64_t behind, bool compared = true) {
        auto status = onBranch("main");
        status.upstream = "origin/main";
        status.ahead = ahead;
        status.behind = behind;
        status.compared = compared;
        return status;
    };
    auto detached = onBranch("x");
    // A head without a branch is a detached one. Clearing the head too, as done next, describes a
    // repository with no commit yet, which has no sync text.
    detached.branch.reset();
    auto unborn = detached;
    unborn.head.reset();
    auto unpushed = onBranch("main");
    // A remote without an upstream is what makes a branch Not pushed; with no remote there is
    // nowhere to push, and the text is absent.
    unpushed.remotes = { "origin" };
    auto noRemote = onBranch("main");

    // Only the sides that aren't zero are shown, so 2 and 0 give a single up arrow and 0 and 0
    // give no text. In the Upstream gone row the count of 1 is ignored.
    const std::vector<std::pair<RepositoryStatus, std::optional<std::string>>> cases {
        { detached, "Detached" },
        { unborn, std::nullopt },
        { unpushed, "Not pushed" },
        { noRemote, std::nullopt },
        { upstream(1, 0, false), "Upstream gone" },
        { upstream(2, 1), "\u21912 \u21931" },
        { upstream(2, 0), "\u21912" },
        { upstream(0, 3), "\u21933" },
        { upstream(0, 0), std::nullopt },
    };
    // The rows have no names, so a failure prints the row's index.
    for (std::size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(BarGitModule::syncText(cases[index].first), cases[index].second) << index;
}

TEST(BarGitModule, StatusTextTakesTheFirstRuleThatApplies)
{
    // Puts an operation on top of a plain main branch: the text must name the operation instead of
    // the branch, and mention conflicts only when there are some.
    auto withOperation = [](std::int64_t conflicts) {
        auto state = readState(onBranch("main"));
        state.status->conflictCount = conflicts;
        state.operation = RepositoryOperation::rebasing;
        return state;
    };
    auto ahead = onBranch("main");
    ahead.upstream = "origin/main";
    ahead.compared = true;
    ahead.ahead = 2;
    ahead.behind = 1;
    auto detached = onBranch("x");
    detached.branch.reset();
    auto failed = problemState(RepositoryProblem::failed("fatal: oops"));
    // The failed state also holds a good status, which shows that a problem goes before the branch
    // text.
    failed.status = onBranch("main");

    // Where no earlier rule applies, the text is the branch, or the first seven digits of the head
    // if there is no branch, followed by the sync text after a middle dot when there is one.
    const std::vector<std::pair<std::optional<RepositoryState>, std::string>> cases {
        { std::nullopt, "Reading\u2026" },
        { RepositoryState {}, "Reading\u2026" },
        { failed, "Can\u2019t read" },
        { problemState(RepositoryProblem::of(RepositoryProblem::Kind::timedOut)),
            "Too slow to read" },
        { withOperation(2), "Rebasing, 2 conflicts" },
        { withOperation(1), "Rebasing, 1 conflict" },
        { withOperation(0), "Rebasing" },
        { readState(ahead), "main \u00B7 \u21912 \u21931" },
        { readState(detached), "0123456 \u00B7 Detached" },
        { readState(onBranch("main")), "main" },
    };
    for (const auto &[state, expected] : cases)
        EXPECT_EQ(BarGitModule::statusText(BarGitRepository("/a", state)), expected);
}

} // namespace
} // namespace tarnwick
