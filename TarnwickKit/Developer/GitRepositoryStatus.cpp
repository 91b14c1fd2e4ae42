/*
 * Turns the NUL-separated output of git's porcelain v2 status into a `RepositoryStatus`, then
 * derives labels and a one-line verdict from it. `parse` cuts the output into records, sends the
 * header ones to `applyHeader` and hands changed paths to a `ChangeCollector`, which writes into
 * the same status and needs `finish` after the last record. `RepositoryStanding::of` later picks
 * one verdict from the status and the operation in progress, and `text` and `symbol` render that
 * verdict. The names and titles of change kinds and operations come from two constant tables
 * indexed by enum value.
 */
#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

// Heads are cut with `substr`, so one shorter than this is shown whole.
constexpr std::size_t shortHeadLength = 7;

struct ChangeKindRow
{
    RepositoryChangeKind kind;
    std::string_view name;
    std::string_view title;
    std::string_view letter;
};

// `rowOf` indexes this table with the enum's value, so the rows must stay in the order of the
// enumerators in `RepositoryChangeKind`. A new kind needs its row at the matching place and a
// larger array size.
constexpr std::array<ChangeKindRow, 6> changeKindRows { {
    { RepositoryChangeKind::modified, "modified", "Modified", "M" },
    { RepositoryChangeKind::added, "added", "Added", "A" },
    { RepositoryChangeKind::deleted, "deleted", "Deleted", "D" },
    { RepositoryChangeKind::renamed, "renamed", "Renamed", "R" },
    { RepositoryChangeKind::untracked, "untracked", "New", "U" },
    { RepositoryChangeKind::conflicted, "conflicted", "Conflict", "!" },
} };

const ChangeKindRow &rowOf(RepositoryChangeKind kind)
{
    return changeKindRows[static_cast<std::size_t>(kind)];
}

struct OperationRow
{
    std::string_view name;
    std::string_view title;
};

// Indexed by the value of `RepositoryOperation`, so the rows must keep the order of its
// enumerators.
constexpr std::array<OperationRow, 6> operationRows { {
    { "merging", "Merging" },
    { "rebasing", "Rebasing" },
    { "cherryPicking", "Cherry-picking" },
    { "reverting", "Reverting" },
    { "bisecting", "Bisecting" },
    { "applying", "Applying patches" },
} };

// Splits at `separator` as the porcelain rules read it: at most `maxSplits` splits, the rest
// kept whole from just after the last split. Skipped empty pieces do not count as splits.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t maxSplits,
                                    bool omittingEmpty)
{
    // The pieces are views into `text`, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size() && pieces.size() < maxSplits) {
        if (text[index] != separator) {
            ++index;
            continue;
        }
        // With `omittingEmpty`, "a  b" gives "a" and "b"; without it the gap between the two
        // spaces becomes an empty piece.
        if (index > start || !omittingEmpty)
            pieces.push_back(text.substr(start, index - start));
        start = ++index;
    }
    // Without `omittingEmpty` the rest is added even when empty, so a text ending in the separator
    // gets an empty last piece and an empty text yields one empty piece rather than none.
    if (start < text.size() || !omittingEmpty)
        pieces.push_back(text.substr(start));
    return pieces;
}

// The largest `std::size_t`, which the number of pieces cannot reach, so the split limit in
// `split` has no effect.
constexpr std::size_t unlimited = static_cast<std::size_t>(-1);

// The byte length of the UTF-8 character that starts at `index`.
std::size_t characterLength(std::string_view text, std::size_t index)
{
    // The first byte counts whatever it is, so the result is at least 1 and callers move forward
    // even on a stray continuation byte. The bytes after it count while their top two bits are 10,
    // the mark of a UTF-8 continuation byte.
    std::size_t length = 1;
    while (index + length < text.size()
           && (static_cast<unsigned char>(text[index + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Drops whole characters, not bytes; a text with fewer than `count` of them becomes empty.
std::string_view droppingCharacters(std::string_view text, int count)
{
    for (int dropped = 0; dropped < count && !text.empty(); ++dropped)
        text.remove_prefix(characterLength(text, 0));
    return text;
}

// Reads "+2" as 2 and "-3" as 3: the sign tells ahead from behind, and both are stored as plain
// counts. A field without a readable number counts as 0.
std::int64_t countAfterSign(std::string_view field)
{
    return DevTool::integer(droppingCharacters(field, 1)).value_or(0);
}

void applyHeader(std::string_view record, RepositoryStatus &status)
{
    // Two splits at most, so "# branch.ab +1 -2" becomes "#", "branch.ab" and "+1 -2", with the
    // value kept whole. A header without a value is ignored and the status keeps its defaults.
    const auto fields = split(record, ' ', 2, true);
    if (fields.size() != 3)
        return;
    const std::string_view key = fields[1];
    const std::string value(fields[2]);
    if (key == "branch.oid") {
        // Before the first commit git prints "(initial)" in place of a commit id; storing none
        // here is what `RepositoryStanding::of` later reads as no commits.
        status.head = value == "(initial)" ? std::nullopt : std::optional(value);
    } else if (key == "branch.head") {
        status.branch = value == "(detached)" ? std::nullopt : std::optional(value);
    } else if (key == "branch.upstream") {
        status.upstream = value;
    } else if (key == "branch.ab") {
        const auto counts = split(value, ' ', unlimited, true);
        // Returning here leaves `compared` false, and an upstream that was not compared is taken
        // as gone.
        if (counts.size() != 2)
            return;
        status.ahead = countAfterSign(counts[0]);
        status.behind = countAfterSign(counts[1]);
        status.compared = true;
    }
}

// The two status letters of a record: `x` for the index, `y` for the working tree. Porcelain v2
// writes "." for an unchanged side, which is also the default for a letter that is absent.
struct XY
{
    std::string_view x = ".";
    std::string_view y = ".";
};

// Cuts by character so that a multi-byte character is not torn apart. The letters are views into
// `field`; a field of one letter leaves `y` as ".".
XY xyOf(std::string_view field)
{
    XY xy;
    if (field.empty())
        return xy;
    const std::size_t first = characterLength(field, 0);
    xy.x = field.substr(0, first);
    if (first < field.size())
        xy.y = field.substr(first, characterLength(field, first));
    return xy;
}

RepositoryChange changeFromXY(std::string_view xyField, std::string_view path,
                              std::optional<std::string> original)
{
    // The order of the tests decides when the two letters differ: a rename wins over an addition
    // or copy, and that over a deletion. "RM" is renamed, "AD" is added, ".D" is deleted, and
    // other letters such as "T" count as modified.
    const XY xy = xyOf(xyField);
    const auto either = [&](std::string_view letter) { return xy.x == letter || xy.y == letter; };
    RepositoryChangeKind kind = RepositoryChangeKind::modified;
    if (either("R"))
        kind = RepositoryChangeKind::renamed;
    else if (either("A") || either("C"))
        kind = RepositoryChangeKind::added;
    else if (either("D"))
        kind = RepositoryChangeKind::deleted;
    RepositoryChange::Staging staging = RepositoryChange::Staging::none;
    // A letter in `x` means that something is staged; "M." is fully staged, "MM" partly, and ".M"
    // not at all.
    if (xy.x != ".")
        staging = xy.y == "." ? RepositoryChange::Staging::fully : RepositoryChange::Staging::partly;
    return { std::string(path), kind, staging, std::move(original) };
}

// Collects the changes in the order git printed them, conflicts apart and never capped.
class ChangeCollector
{
public:
    // Keeps a reference, so the status must outlive the collector.
    explicit ChangeCollector(RepositoryStatus &status) : m_status(status) { }

    // Counts before it applies the limit: with 250 modified files `changeCount` reaches 250 while
    // 200 are kept. A change without a path is neither counted nor kept.
    void add(RepositoryChange change)
    {
        if (change.path.empty())
            return;
        ++m_status.changeCount;
        if (change.kind == RepositoryChangeKind::conflicted) {
            ++m_status.conflictCount;
            m_conflicts.push_back(std::move(change));
            return;
        }
        if (change.kind == RepositoryChangeKind::untracked)
            ++m_status.untrackedCount;
        if (m_others.size() < RepositoryStatusParser::changeLimit)
            m_others.push_back(std::move(change));
    }

    // Call it once, after the last `add`, because it moves both lists out. Conflicts come first
    // and the others fill the remaining room: 3 conflicts leave space for 197 others.
    void finish()
    {
        auto &changes = m_status.changes;
        changes = std::move(m_conflicts);
        // The sizes are unsigned; without `std::min`, more conflicts than the limit would wrap
        // this difference round to a huge room.
        const std::size_t room = RepositoryStatusParser::changeLimit
            - std::min(changes.size(), RepositoryStatusParser::changeLimit);
        const auto kept = static_cast<std::ptrdiff_t>(std::min(room, m_others.size()));
        changes.insert(changes.end(), std::make_move_iterator(m_others.begin()),
                       std::make_move_iterator(m_others.begin() + kept));
        // Takes effect when the conflicts alone exceed the limit, since `add` stores them
        // uncapped.
        if (changes.size() > RepositoryStatusParser::changeLimit)
            changes.resize(RepositoryStatusParser::changeLimit);
    }

private:
    RepositoryStatus &m_status;
    std::vector<RepositoryChange> m_conflicts;
    std::vector<RepositoryChange> m_others;
};

// Dropping empty pieces also removes the one after the final NUL; `parse` looks at a record's
// first character and so needs non-empty ones.
std::vector<std::string_view> records(std::string_view output)
{
    return split(output, '\0', unlimited, true);
}

// The singular is used for exactly 1, so 0 takes the plural.
std::string countPhrase(std::int64_t count, std::string_view singular, std::string_view plural,
                        std::string_view locale)
{
    if (count == 1)
        return "1 " + std::string(singular);
    return NumberText::integer(count, locale) + " " + std::string(plural);
}

} // namespace

namespace RepositoryChangeKinds {

std::string_view toString(RepositoryChangeKind kind)
{
    return rowOf(kind).name;
}

// The reverse of `toString`: the match is exact and case-sensitive, and an unknown name gives
// none.
std::optional<RepositoryChangeKind> fromString(std::string_view text)
{
    for (const auto &row : changeKindRows) {
        if (row.name == text)
            return row.kind;
    }
    return std::nullopt;
}

std::string_view title(RepositoryChangeKind kind)
{
    return rowOf(kind).title;
}

std::string_view letter(RepositoryChangeKind kind)
{
    return rowOf(kind).letter;
}

} // namespace RepositoryChangeKinds

bool RepositoryChange::isFolder() const
{
    return path.ends_with('/');
}

// One trailing slash is removed before the search, so the folder "src/new/" gives "new" and not an
// empty name; "a/b.txt" gives "b.txt".
std::string RepositoryChange::fileName() const
{
    std::string_view name = path;
    if (name.ends_with('/'))
        name.remove_suffix(1);
    const std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string RepositoryStatus::branchLabel() const
{
    if (branch)
        return *branch;
    if (head)
        return head->substr(0, shortHeadLength);
    return "HEAD";
}

std::optional<std::string> RepositoryStatus::shortHead() const
{
    if (!head)
        return std::nullopt;
    return head->substr(0, shortHeadLength);
}

// One split takes the part before the first slash: "origin/feature/x" gives "origin". Without an
// upstream, "origin" is preferred when it is listed or when no remotes are known; otherwise the
// first remote is used.
std::string RepositoryStatus::remoteName() const
{
    if (upstream) {
        const auto pieces = split(*upstream, '/', 1, true);
        if (!pieces.empty())
            return std::string(pieces.front());
    }
    if (remotes.empty() || std::ranges::find(remotes, "origin") != remotes.end())
        return "origin";
    return remotes.front();
}

namespace RepositoryOperations {

std::string_view toString(RepositoryOperation operation)
{
    return operationRows[static_cast<std::size_t>(operation)].name;
}

std::string_view title(RepositoryOperation operation)
{
    return operationRows[static_cast<std::size_t>(operation)].title;
}

} // namespace RepositoryOperations

std::string_view RepositoryProblem::title() const
{
    switch (kind) {
    case Kind::failed: return "Can’t read";
    case Kind::noGit: return "Git isn’t installed";
    case Kind::missing: return "Not found";
    case Kind::noAccess: return "No access";
    case Kind::notRepository: return "Not a repository";
    case Kind::timedOut: return "Too slow to read";
    }
    return {};
}

RepositoryStanding RepositoryStanding::of(const RepositoryStatus &status,
                                          std::optional<RepositoryOperation> operation)
{
    const auto standing = [](Kind kind, std::int64_t count = 0, std::int64_t ahead = 0,
                             std::int64_t behind = 0) {
        return RepositoryStanding { kind, std::nullopt, count, ahead, behind };
    };
    // The conflict count travels along so that `text` can ask for the conflicts to be fixed
    // instead of naming the operation.
    if (operation)
        return { Kind::operation, operation, status.conflictCount, 0, 0 };
    if (status.conflictCount >= 1)
        return standing(Kind::conflicts, status.conflictCount);
    // Tested before the changes, so a detached HEAD is reported even when files have changed.
    if (!status.branch && status.head)
        return standing(Kind::detached);
    if (status.changeCount >= 1)
        return standing(Kind::changes, status.changeCount);
    // Tested after the changes, so a new repository that already holds files reports those files
    // first.
    if (!status.head)
        return standing(Kind::noCommits);
    if (status.upstream && status.compared) {
        if (status.ahead > 0 && status.behind > 0)
            return standing(Kind::diverged, 0, status.ahead, status.behind);
        if (status.behind > 0)
            return standing(Kind::behind, 0, 0, status.behind);
        if (status.ahead > 0)
            return standing(Kind::ahead, 0, status.ahead);
        return standing(Kind::upToDate);
    }
    if (status.upstream)
        return standing(Kind::gone);
    // Reached without an upstream: a known remote means that the branch is unpublished, and no
    // remote means there is nowhere to push.
    return standing(status.remotes.empty() ? Kind::committed : Kind::unpublished);
}

// A standing of kind `operation` must have its `operation` set, as `of` ensures, because the title
// is looked up through it. With 2 ahead and 1 behind, `diverged` reads "2 to push, 1 to pull".
std::string RepositoryStanding::text(std::string_view remote, std::string_view locale) const
{
    switch (kind) {
    case Kind::operation:
        if (count < 1)
            return std::string(RepositoryOperations::title(*operation));
        return countPhrase(count, "conflict", "conflicts", locale) + " to fix";
    case Kind::conflicts: return countPhrase(count, "conflict", "conflicts", locale) + " to fix";
    case Kind::changes: return countPhrase(count, "change", "changes", locale) + " to commit";
    case Kind::diverged:
        return NumberText::integer(ahead, locale) + " to push, " + NumberText::integer(behind, locale)
            + " to pull";
    case Kind::behind: return countPhrase(behind, "commit", "commits", locale) + " to pull";
    case Kind::ahead: return countPhrase(ahead, "commit", "commits", locale) + " to push";
    case Kind::detached: return "Not on a branch";
    case Kind::gone: return "Gone from " + std::string(remote);
    case Kind::unpublished: return "Not pushed yet";
    case Kind::noCommits: return "No commits yet";
    case Kind::committed: return "All committed";
    case Kind::upToDate: return "Up to date";
    }
    return {};
}

std::string_view RepositoryStanding::symbol() const
{
    switch (kind) {
    case Kind::operation: return "arrow.triangle.merge";
    case Kind::conflicts: return "exclamationmark.triangle";
    case Kind::changes: return "pencil.circle";
    case Kind::diverged: return "arrow.up.arrow.down.circle";
    case Kind::behind: return "arrow.down.circle";
    case Kind::ahead:
    case Kind::unpublished: return "arrow.up.circle";
    case Kind::detached:
    case Kind::gone:
    case Kind::noCommits: return "arrow.triangle.branch";
    case Kind::committed:
    case Kind::upToDate: return "checkmark.circle";
    }
    return {};
}

// The default change count is taken from `this->changes`, as the parameter of that name has been
// moved from by then. This relies on `changes` being declared before `changeCount`, since members
// are initialised in declaration order.
RepositoryStatus::RepositoryStatus(std::optional<std::string> branch, std::optional<std::string> head,
    std::optional<std::string> upstream, std::int64_t ahead, std::int64_t behind, bool compared,
    std::vector<RepositoryChange> changes, std::optional<std::int64_t> changeCount,
    std::int64_t untrackedCount, std::int64_t conflictCount, std::vector<std::string> remotes)
    : branch(std::move(branch))
    , head(std::move(head))
    , upstream(std::move(upstream))
    , ahead(ahead)
    , behind(behind)
    , compared(compared)
    , changes(std::move(changes))
    , changeCount(changeCount.value_or(static_cast<std::int64_t>(this->changes.size())))
    , untrackedCount(untrackedCount)
    , conflictCount(conflictCount)
    , remotes(std::move(remotes))
{
}

// A problem wins over a status that is also present.
std::optional<RepositoryStanding> RepositoryState::standing() const
{
    if (problem || !status)
        return std::nullopt;
    return RepositoryStanding::of(*status, operation);
}

namespace RepositoryStatusParser {

RepositoryStatus parse(std::string_view output)
{
    RepositoryStatus status;
    ChangeCollector collector(status);
    const auto all = records(output);
    for (std::size_t index = 0; index < all.size(); ++index) {
        // Decoded after the split, one record at a time. The fields below are views into this
        // string, so whatever goes into the status is copied out before the next round.
        const std::string record = DevTool::decodedUTF8(all[index]);
        if (record.starts_with("# ")) {
            applyHeader(record, status);
            continue;
        }
        switch (record.front()) {
        case '1': {
            // An ordinary change has eight fields before its path, and eight splits leave the
            // spaces in the path alone. Records with fewer fields are skipped.
            const auto fields = split(record, ' ', 8, false);
            if (fields.size() == 9)
                collector.add(changeFromXY(fields[1], fields[8], std::nullopt));
            break;
        }
        case '2': {
            std::optional<std::string> original;
            // With `-z`, a renamed or copied entry's earlier path follows as a record of its own.
            if (index + 1 < all.size())
                original = DevTool::decodedUTF8(all[index + 1]);
            // Skips that path even when this record turns out malformed; otherwise it would be
            // read as a record, and a file named "? x" would appear as untracked.
            ++index;
            // One field more than an ordinary change: the similarity score stands before the path.
            const auto fields = split(record, ' ', 9, false);
            if (fields.size() == 10)
                collector.add(changeFromXY(fields[1], fields[9], std::move(original)));
            break;
        }
        case 'u': {
            // An unmerged entry has ten fields before its path, for the modes and object ids of
            // the three merge stages.
            const auto fields = split(record, ' ', 10, false);
            if (fields.size() == 11)
                collector.add({ std::string(fields[10]), RepositoryChangeKind::conflicted,
                                RepositoryChange::Staging::none, std::nullopt });
            break;
        }
        case '?':
            // Removes the "? " in front of the path.
            collector.add({ std::string(droppingCharacters(record, 2)),
                            RepositoryChangeKind::untracked, RepositoryChange::Staging::none,
                            std::nullopt });
            break;
        default: break;
        }
    }
    collector.finish();
    return status;
}

} // namespace RepositoryStatusParser

} // namespace tarnwick
