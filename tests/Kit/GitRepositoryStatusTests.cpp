/*
 * Feeds handwritten git status records to RepositoryStatusParser and checks the branch facts,
 * counts and change list that come out. It then takes statuses on to RepositoryStanding, which
 * boils them down to one verdict with a text and a symbol. Small builders write the records and
 * statuses, and tables of named cases run through parameterised tests. No git is started, so
 * broken records can be tried as easily as proper ones. Counts cover all accepted changes while
 * the list is cut at a limit, so the two may differ.
 */
#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using namespace std::string_literals;

using Kind = RepositoryChangeKind;
using Staging = RepositoryChange::Staging;
using StandingKind = RepositoryStanding::Kind;

// Forty digits, as long as a full commit id, so that the short form can be seen to be cut from it.
constexpr std::string_view head = "0123456789abcdef0123456789abcdef01234567";

// Porcelain records joined the way git writes them with -z.
std::string porcelain(std::initializer_list<std::string> records)
{
    std::string output;
    // The null character ends every record, the last one included, and doesn't just stand between
    // them.
    for (const auto &record : records)
        output += record + '\0';
    return output;
}

// A changed file: eight fields, then the path, which comes last and so may hold spaces. The first
// character of xy is the state in the index, the second that in the working tree, and a dot means
// unchanged.
std::string ordinary(std::string_view xy, std::string_view path)
{
    return "1 " + std::string(xy) + " N... 100644 100644 100644 abc def " + std::string(path);
}

// Has one more field than an ordinary record, the similarity score, before the path. The original
// path is a record of its own, which the caller has to add after this one.
std::string renamed(std::string_view xy, std::string_view path)
{
    return "2 " + std::string(xy) + " N... 100644 100644 100644 abc def R100 " + std::string(path);
}

// A conflict record carries four modes and three ids, so ten fields stand before the path where an
// ordinary record has eight.
std::string unmerged(std::string_view path)
{
    return "u UU N... 100644 100644 100644 100644 a b c " + std::string(path);
}

TEST(RepositoryStatusParser, HeadersAlone)
{
    const auto status = RepositoryStatusParser::parse(porcelain({
        "# branch.oid " + std::string(head), "# branch.head main", "# branch.upstream origin/main",
        "# branch.ab +2 -5", "# stash 3" }));
    EXPECT_EQ(status.head, std::string(head));
    EXPECT_EQ(status.branch, "main");
    EXPECT_EQ(status.upstream, "origin/main");
    // Set by the branch.ab header, and the way to tell "level with upstream" from "no counts
    // known", as both have zero ahead and behind.
    EXPECT_TRUE(status.compared);
    // The signs only mark the side: "+2 -5" gives 2 ahead and 5 behind, both as positive numbers.
    EXPECT_EQ(status.ahead, 2);
    EXPECT_EQ(status.behind, 5);
    EXPECT_TRUE(status.changes.empty());
    EXPECT_EQ(status.changeCount + status.untrackedCount + status.conflictCount, 0);
}

// The name becomes part of the test's name, so it must be unique in its table and made of letters
// and digits.
struct HeaderCase
{
    const char *name;
    std::vector<std::string> headers;
    RepositoryStatus expected;
};

class RepositoryStatusHeaders : public testing::TestWithParam<HeaderCase> { };

// Compares the whole status, so a header that should be ignored mustn't change any other field
// either.
TEST_P(RepositoryStatusHeaders, Parse)
{
    std::string output;
    for (const auto &header : GetParam().headers)
        output += header + '\0';
    EXPECT_EQ(RepositoryStatusParser::parse(output), GetParam().expected);
}

// The status expected on main with an upstream. The caller gives compared separately, because zero
// counts may be real or merely unset.
RepositoryStatus withUpstream(std::int64_t ahead, std::int64_t behind, bool compared)
{
    RepositoryStatus status;
    status.branch = "main";
    status.upstream = "origin/main";
    status.ahead = ahead;
    status.behind = behind;
    status.compared = compared;
    return status;
}

// "(initial)" and "(detached)" are placeholders and leave head and branch unset. A branch.ab line
// with one count is dropped whole, so "+3" leaves ahead at 0 and compared false, while "+x -4" has
// both parts and gives 0 and 4. Only one space separates name from value, so two spaces before
// "odd name" keep one of them in the branch name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryStatusHeaders,
    testing::Values(
        HeaderCase { "Initial", { "# branch.oid (initial)" }, {} },
        HeaderCase { "Detached", { "# branch.head (detached)" }, {} },
        HeaderCase { "ZeroCounts",
                     { "# branch.head main", "# branch.upstream origin/main", "# branch.ab +0 -0" },
                     withUpstream(0, 0, true) },
        HeaderCase { "OneCountIsIgnored",
                     { "# branch.head main", "# branch.upstream origin/main", "# branch.ab +3" },
                     withUpstream(0, 0, false) },
        HeaderCase { "UnreadableCountIsZero",
                     { "# branch.head main", "# branch.upstream origin/main", "# branch.ab +x -4" },
                     withUpstream(0, 4, true) },
        HeaderCase { "LaterHeaderWins",
                     { "# branch.head first", "# branch.head main", "# branch.upstream origin/main" },
                     withUpstream(0, 0, false) },
        HeaderCase { "TwoFieldsAreIgnored", { "# branch.head" }, {} },
        HeaderCase { "ValueKeepsSpaces", { "# branch.head  odd name" },
                     RepositoryStatus { " odd name" } }),
    [](const auto &info) { return std::string(info.param.name); });

// The count is given beside the list so that both are checked, as the parser keeps them
// separately.
struct RecordCase
{
    const char *name;
    std::string output;
    std::vector<RepositoryChange> changes;
    std::int64_t changeCount;
};

class RepositoryStatusRecords : public testing::TestWithParam<RecordCase> { };

TEST_P(RepositoryStatusRecords, Parse)
{
    // Rows hold complete null-separated output, since the rename cases depend on which record
    // follows.
    const auto status = RepositoryStatusParser::parse(GetParam().output);
    EXPECT_EQ(status.changes, GetParam().changes);
    EXPECT_EQ(status.changeCount, GetParam().changeCount);
}

// Staging follows the two state characters: ".M" is none, "MM" partly and "A." fully. A rename or
// copy takes the next record as its original path. A malformed one must swallow that record as
// well, or the old path would be read as a record itself. Seven fields where nine are needed give
// no change. The lone byte E9 isn't valid UTF-8 and turns into the replacement character, bytes EF
// BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryStatusRecords,
    testing::Values(
        RecordCase { "WorktreeOnly", porcelain({ ordinary(".M", "a.txt") }),
                     { { "a.txt", Kind::modified, Staging::none } }, 1 },
        RecordCase { "Partly", porcelain({ ordinary("MM", "a.txt") }),
                     { { "a.txt", Kind::modified, Staging::partly } }, 1 },
        RecordCase { "AddedFully", porcelain({ ordinary("A.", "new.txt") }),
                     { { "new.txt", Kind::added, Staging::fully } }, 1 },
        RecordCase { "Deleted", porcelain({ ordinary(".D", "gone.txt") }),
                     { { "gone.txt", Kind::deleted, Staging::none } }, 1 },
        RecordCase { "PathWithSpaces", porcelain({ ordinary(".M", "my file  here.txt") }),
                     { { "my file  here.txt", Kind::modified, Staging::none } }, 1 },
        RecordCase { "TooFewFields", porcelain({ "1 .M N... 100644 100644 abc a.txt" }), {}, 0 },
        RecordCase { "RenameTakesNextRecord",
                     porcelain({ renamed("R.", "new name.txt"), "old.txt", ordinary(".M", "b") }),
                     { { "new name.txt", Kind::renamed, Staging::fully, "old.txt" },
                       { "b", Kind::modified, Staging::none } },
                     2 },
        RecordCase { "RenameAsLastRecord", porcelain({ renamed("R.", "new.txt") }),
                     { { "new.txt", Kind::renamed, Staging::fully } }, 1 },
        RecordCase { "CopyIsAdded", porcelain({ renamed("C.", "copy.txt"), "source.txt" }),
                     { { "copy.txt", Kind::added, Staging::fully, "source.txt" } }, 1 },
        RecordCase { "MalformedRenameStillSkipsOriginal",
                     porcelain({ "2 R. N...", ordinary(".M", "b") }), {}, 0 },
        RecordCase { "Untracked", porcelain({ "? build/", "? notes.txt" }),
                     { { "build/", Kind::untracked, Staging::none },
                       { "notes.txt", Kind::untracked, Staging::none } },
                     2 },
        RecordCase { "EmptyUntrackedPath", porcelain({ "? " }), {}, 0 },
        RecordCase { "IgnoredAndUnknown", porcelain({ "! ignored.log", "x what" }), {}, 0 },
        RecordCase { "ConflictsComeFirst",
                     porcelain({ ordinary(".M", "a"), unmerged("both.txt") }),
                     { { "both.txt", Kind::conflicted, Staging::none },
                       { "a", Kind::modified, Staging::none } },
                     2 },
        RecordCase { "InvalidUTF8IsReplaced", porcelain({ "? caf\xE9" }),
                     { { "caf\xEF\xBF\xBD", Kind::untracked, Staging::none } }, 1 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RepositoryStatusParser, KeepsTwoHundredChangesButCountsAll)
{
    std::string output;
    for (int index = 0; index < 250; ++index)
        output += ordinary(".M", "file" + std::to_string(index)) + '\0';
    const auto status = RepositoryStatusParser::parse(output);
    EXPECT_EQ(status.changeCount, 250);
    // Asserted and not just expected, because back() on an empty list would be undefined.
    ASSERT_EQ(status.changes.size(), RepositoryStatusParser::changeLimit);
    // The first 200 are kept in git's order, file0 to file199.
    EXPECT_EQ(status.changes.back().path, "file199");
}

TEST(RepositoryStatusParser, ConflictsAreKeptBeforeTheFirstOtherChanges)
{
    std::string output;
    for (int index = 0; index < 300; ++index) {
        output += ordinary(".M", "file" + std::to_string(index)) + '\0';
        // Conflicts fall at 0, 60, 120, 180 and 240, and untracked files at 0, 100 and 200. With
        // the 300 modified files that makes 308 changes.
        if (index % 60 == 0)
            output += unmerged("conflict" + std::to_string(index)) + '\0';
        if (index % 100 == 0)
            output += "? new" + std::to_string(index) + '\0';
    }
    const auto status = RepositoryStatusParser::parse(output);
    EXPECT_EQ(status.conflictCount, 5);
    EXPECT_EQ(status.untrackedCount, 3);
    EXPECT_EQ(status.changeCount, 308);
    ASSERT_EQ(status.changes.size(), 200u);
    // conflict240 comes after more than 240 other records, beyond the limit of 200, yet it is
    // kept. The parser therefore has to go through all the output before it cuts the list.
    EXPECT_EQ(status.changes[4].path, "conflict240");
    // Behind the five conflicts the other changes keep git's order, tracked and untracked mixed:
    // new0 was written before file1.
    EXPECT_EQ(status.changes[5].path, "file0");
    EXPECT_EQ(status.changes[6].path, "new0");
}

// The status and operation go in, and the verdict, its text and its symbol are expected out.
struct StandingCase
{
    const char *name;
    RepositoryStatus status;
    std::optional<RepositoryOperation> operation;
    RepositoryStanding standing;
    std::string text;
    std::string_view symbol;
};

// Has both a branch and a head, so without a change it counts as committed. An empty function
// tests false and is skipped, since calling it would throw.
RepositoryStatus onBranch(std::function<void(RepositoryStatus &)> change = {})
{
    RepositoryStatus status;
    status.branch = "main";
    status.head = std::string(head);
    if (change)
        change(status);
    return status;
}

// Builds an expected verdict without an operation. Cases with one spell out the whole value
// instead.
RepositoryStanding standing(StandingKind kind, std::int64_t count = 0, std::int64_t ahead = 0,
                            std::int64_t behind = 0)
{
    return { kind, std::nullopt, count, ahead, behind };
}

class RepositoryStandings : public testing::TestWithParam<StandingCase> { };

TEST_P(RepositoryStandings, VerdictTextAndSymbol)
{
    const auto &param = GetParam();
    // This local hides the standing() helper above within the test.
    const auto standing = RepositoryStanding::of(param.status, param.operation);
    EXPECT_EQ(standing, param.standing);
    // The remote is called "upstream" here although the cases track origin/main, so "Gone from
    // upstream" shows that the name comes from the argument.
    EXPECT_EQ(standing.text("upstream", "en_US"), param.text);
    EXPECT_EQ(standing.symbol(), param.symbol);
}

// The rows also fix which verdict wins: an operation over its conflicts, conflicts over other
// changes (2 is shown, not 9), a detached head over changes, and changes over a missing first
// commit. An upstream with compared false is gone, remotes without an upstream mean unpublished,
// and neither means committed. The row with 1234 needs the locale for its comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryStandings,
    testing::Values(
        StandingCase { "OperationWithoutConflicts", onBranch(), RepositoryOperation::rebasing,
                       { StandingKind::operation, RepositoryOperation::rebasing, 0, 0, 0 },
                       "Rebasing", "arrow.triangle.merge" },
        StandingCase { "OperationWithConflicts",
                       onBranch([](auto &s) { s.conflictCount = 1; s.changeCount = 1; }),
                       RepositoryOperation::merging,
                       { StandingKind::operation, RepositoryOperation::merging, 1, 0, 0 },
                       "1 conflict to fix", "arrow.triangle.merge" },
        StandingCase { "Conflicts", onBranch([](auto &s) { s.conflictCount = 2; s.changeCount = 9; }),
                       std::nullopt, standing(StandingKind::conflicts, 2), "2 conflicts to fix",
                       "exclamationmark.triangle" },
        StandingCase { "DetachedBeatsChanges",
                       onBranch([](auto &s) { s.branch.reset(); s.changeCount = 4; }), std::nullopt,
                       standing(StandingKind::detached), "Not on a branch", "arrow.triangle.branch" },
        StandingCase { "ChangesWithGrouping", onBranch([](auto &s) { s.changeCount = 1234; }),
                       std::nullopt, standing(StandingKind::changes, 1234), "1,234 changes to commit",
                       "pencil.circle" },
        StandingCase { "UntrackedBeforeFirstCommit",
                       RepositoryStatus { "main", std::nullopt, std::nullopt, 0, 0, false, {}, 1, 1 },
                       std::nullopt, standing(StandingKind::changes, 1), "1 change to commit",
                       "pencil.circle" },
        StandingCase { "NoCommits", RepositoryStatus { "main" }, std::nullopt,
                       standing(StandingKind::noCommits), "No commits yet", "arrow.triangle.branch" },
        StandingCase { "Diverged", onBranch([](auto &s) { s.upstream = "origin/main"; s.compared = true; s.ahead = 2; s.behind = 5; }),
                       std::nullopt, standing(StandingKind::diverged, 0, 2, 5), "2 to push, 5 to pull",
                       "arrow.up.arrow.down.circle" },
        StandingCase { "Behind", onBranch([](auto &s) { s.upstream = "origin/main"; s.compared = true; s.behind = 3; }),
                       std::nullopt, standing(StandingKind::behind, 0, 0, 3), "3 commits to pull",
                       "arrow.down.circle" },
        StandingCase { "Ahead", onBranch([](auto &s) { s.upstream = "origin/main"; s.compared = true; s.ahead = 1; }),
                       std::nullopt, standing(StandingKind::ahead, 0, 1), "1 commit to push",
                       "arrow.up.circle" },
        StandingCase { "UpToDate", onBranch([](auto &s) { s.upstream = "origin/main"; s.compared = true; }),
                       std::nullopt, standing(StandingKind::upToDate), "Up to date", "checkmark.circle" },
        StandingCase { "Gone", onBranch([](auto &s) { s.upstream = "origin/main"; }), std::nullopt,
                       standing(StandingKind::gone), "Gone from upstream", "arrow.triangle.branch" },
        StandingCase { "Unpublished", onBranch([](auto &s) { s.remotes = { "fork" }; }), std::nullopt,
                       standing(StandingKind::unpublished), "Not pushed yet", "arrow.up.circle" },
        StandingCase { "Committed", onBranch(), std::nullopt, standing(StandingKind::committed),
                       "All committed", "checkmark.circle" }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RepositoryStanding, CleanAndAttentionFlags)
{
    EXPECT_TRUE(standing(StandingKind::upToDate).isClean());
    EXPECT_TRUE(standing(StandingKind::committed).isClean());
    // Nothing is left to commit here, but the commits exist only locally, so it isn't clean.
    EXPECT_FALSE(standing(StandingKind::unpublished).isClean());
    EXPECT_TRUE(standing(StandingKind::conflicts, 1).needsAttention());
    // Uncommitted work is an ordinary state. Of these two, only conflicts ask for attention.
    EXPECT_FALSE(standing(StandingKind::changes, 1).needsAttention());
}

TEST(RepositoryStatus, LabelsAndRemoteName)
{
    RepositoryStatus status;
    // The label falls back from the branch to the short head, and to "HEAD" when there is neither.
    EXPECT_EQ(status.branchLabel(), "HEAD");
    EXPECT_FALSE(status.shortHead());
    status.head = std::string(head);
    EXPECT_EQ(status.branchLabel(), "0123456");
    EXPECT_EQ(status.shortHead(), "0123456");

    // An upstream decides the remote's name. Without one it is "origin" if listed, else the first
    // remote, and "origin" again when the list is empty.
    EXPECT_EQ(status.remoteName(), "origin");
    status.remotes = { "fork", "mirror" };
    EXPECT_EQ(status.remoteName(), "fork");
    status.remotes = { "fork", "origin" };
    EXPECT_EQ(status.remoteName(), "origin");
    // Only the part before the first slash is the remote, as the branch name may hold slashes too.
    status.upstream = "upstream/feature/x";
    EXPECT_EQ(status.remoteName(), "upstream");
    // No counts were ever set, and an upstream that wasn't compared counts as gone.
    EXPECT_TRUE(status.isUpstreamGone());
}

TEST(RepositoryStatus, AChangeCountLeftOutIsTheNumberOfChangesGiven)
{
    const std::vector<RepositoryChange> changes { { "a.txt" }, { "b.txt", RepositoryChangeKind::added } };
    EXPECT_EQ(RepositoryStatus("main", std::nullopt, std::nullopt, 0, 0, false, changes).changeCount, 2);
    // A count that is given stands even when the list is shorter, which a list cut at the limit
    // needs: 2 changes kept, 250 counted.
    EXPECT_EQ(RepositoryStatus("main", std::nullopt, std::nullopt, 0, 0, false, changes, 250).changeCount, 250);
    EXPECT_EQ(RepositoryStatus().changeCount, 0);
}

TEST(RepositoryChange, FolderAndFileName)
{
    // The slash at the end is what marks a folder. The file name is then the last part before it,
    // so the result isn't empty.
    const RepositoryChange folder { "src/generated/", Kind::untracked };
    const RepositoryChange file { "src/main.cpp", Kind::modified };
    EXPECT_TRUE(folder.isFolder());
    EXPECT_EQ(folder.fileName(), "generated");
    EXPECT_FALSE(file.isFolder());
    EXPECT_EQ(file.fileName(), "main.cpp");
}

TEST(RepositoryState, StandingOnlyWithoutProblem)
{
    RepositoryState state { RepositoryStatus {}, std::nullopt, std::nullopt, true };
    // With neither branch nor head the verdict is noCommits, so a missing branch counts as
    // detached only where there is a head.
    EXPECT_EQ(state.standing(), standing(StandingKind::noCommits));
    // The status is still in the state, but a problem hides it, so that old facts aren't shown as
    // a current verdict.
    state.problem = RepositoryProblem::of(RepositoryProblem::Kind::timedOut);
    EXPECT_FALSE(state.standing());
    EXPECT_EQ(state.problem->title(), "Too slow to read");
    EXPECT_EQ(RepositoryProblem::failed("x").title(), "Can’t read");
}

TEST(RepositoryChangeKinds, NamesRoundTrip)
{
    EXPECT_EQ(RepositoryChangeKinds::fromString("untracked"), Kind::untracked);
    // The title shown differs from the name that fromString takes, so the two can't be exchanged.
    EXPECT_EQ(RepositoryChangeKinds::title(Kind::untracked), "New");
    EXPECT_EQ(RepositoryChangeKinds::letter(Kind::conflicted), "!");
    // An unknown name gives nullopt and no default kind, and capitals count as a difference.
    EXPECT_FALSE(RepositoryChangeKinds::fromString("Modified"));
}

} // namespace
