#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One git working copy as the developer monitors see it: the parsed status of
// `git status --porcelain=v2 --branch -z`, its headline verdict, and why a read failed.
namespace tarnwick {

enum class RepositoryChangeKind { modified, added, deleted, renamed, untracked, conflicted };

namespace RepositoryChangeKinds {
std::string_view toString(RepositoryChangeKind kind);
std::optional<RepositoryChangeKind> fromString(std::string_view text);
std::string_view title(RepositoryChangeKind kind);
std::string_view letter(RepositoryChangeKind kind);
} // namespace RepositoryChangeKinds

// One changed path, identified by its path.
struct RepositoryChange
{
    enum class Staging { none, partly, fully };

    std::string path {}; // relative to the top folder, as git prints it; a whole untracked folder ends with "/"
    RepositoryChangeKind kind = RepositoryChangeKind::modified;
    Staging staging = Staging::none;
    std::optional<std::string> original {}; // the path before a rename or copy

    const std::string &id() const { return path; }
    bool isFolder() const;
    std::string fileName() const;

    friend bool operator==(const RepositoryChange &, const RepositoryChange &) = default;
};

struct RepositoryStatus
{
    // The fields in order; a change count left out is the number of changes given.
    RepositoryStatus(std::optional<std::string> branch = {}, std::optional<std::string> head = {},
        std::optional<std::string> upstream = {}, std::int64_t ahead = 0, std::int64_t behind = 0,
        bool compared = false, std::vector<RepositoryChange> changes = {},
        std::optional<std::int64_t> changeCount = {}, std::int64_t untrackedCount = 0,
        std::int64_t conflictCount = 0, std::vector<std::string> remotes = {});

    std::optional<std::string> branch {}; // none while HEAD is detached
    std::optional<std::string> head {}; // none before the first commit
    std::optional<std::string> upstream {}; // "remote/branch"
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    bool compared = false; // git reported ahead and behind, which it does only while the upstream exists
    std::vector<RepositoryChange> changes {}; // conflicts first, at most `changeLimit`
    std::int64_t changeCount = 0; // over everything git reported, never capped
    std::int64_t untrackedCount = 0;
    std::int64_t conflictCount = 0;
    std::vector<std::string> remotes {}; // filled by the reader only when it can change the standing

    std::string branchLabel() const;
    std::optional<std::string> shortHead() const;
    bool isUpstreamGone() const { return upstream && !compared; }
    std::string remoteName() const;

    friend bool operator==(const RepositoryStatus &, const RepositoryStatus &) = default;
};

enum class RepositoryOperation { merging, rebasing, cherryPicking, reverting, bisecting, applying };

namespace RepositoryOperations {
std::string_view toString(RepositoryOperation operation);
std::string_view title(RepositoryOperation operation);
} // namespace RepositoryOperations

// Why a read failed; only `failed` carries a message.
struct RepositoryProblem
{
    enum class Kind { failed, noGit, missing, noAccess, notRepository, timedOut };

    Kind kind = Kind::failed;
    std::string message {};

    static RepositoryProblem failed(std::string message) { return { Kind::failed, std::move(message) }; }
    static RepositoryProblem of(Kind kind) { return { kind, {} }; }

    std::string_view title() const;

    friend bool operator==(const RepositoryProblem &, const RepositoryProblem &) = default;
};

// The one-line verdict on a working copy; the first applicable rule of `RepositoryStanding::of`.
struct RepositoryStanding
{
    enum class Kind {
        operation, // `operation` in progress, `count` conflicts
        conflicts, // `count`
        changes, // `count`
        diverged, // `ahead` and `behind`
        behind, // `behind`
        ahead, // `ahead`
        detached,
        gone,
        unpublished,
        noCommits,
        committed,
        upToDate,
    };

    Kind kind = Kind::committed;
    std::optional<RepositoryOperation> operation {};
    std::int64_t count = 0;
    std::int64_t ahead = 0;
    std::int64_t behind = 0;

    static RepositoryStanding of(const RepositoryStatus &status,
                                 std::optional<RepositoryOperation> operation);

    bool isClean() const { return kind == Kind::committed || kind == Kind::upToDate; }
    bool needsAttention() const { return kind == Kind::operation || kind == Kind::conflicts; }

    // Counts in the locale's integer style (an ICU identifier; empty: the user's current locale).
    // Only `gone` uses the remote's name.
    std::string text(std::string_view remote, std::string_view locale = {}) const;
    std::string_view symbol() const;

    friend bool operator==(const RepositoryStanding &, const RepositoryStanding &) = default;
};

// The result of reading one folder.
struct RepositoryState
{
    std::optional<RepositoryStatus> status {};
    std::optional<RepositoryOperation> operation {};
    std::optional<RepositoryProblem> problem {};
    bool read = false;
    std::optional<std::string> gitFolder {};

    std::optional<RepositoryStanding> standing() const;

    friend bool operator==(const RepositoryState &, const RepositoryState &) = default;
};

namespace RepositoryStatusParser {

// The most changes a status keeps; later ones are counted only.
inline constexpr std::size_t changeLimit = 200;

// The whole standard output of `git status --porcelain=v2 --branch -z`. Never fails: malformed
// records and records of other kinds are skipped.
RepositoryStatus parse(std::string_view output);

} // namespace RepositoryStatusParser

} // namespace tarnwick
