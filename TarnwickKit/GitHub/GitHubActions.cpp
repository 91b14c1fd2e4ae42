/*
 * Reads recent workflow runs of several repositories through the GitHub command-line tool and
 * merges them into one ordered list. The entry point is read: it settles which repositories to
 * ask, sends one request for each in parallel, decodes the answers and merges the runs. Its result
 * carries an account state telling how the reading ended, and interval turns that result into a
 * waiting time. The status helpers share one table, which also serves the JSON conversion.
 */
#include <TarnwickKit/GitHub/GitHubActions.h>

#include <TarnwickKit/GitHub/GitHubJSON.h>
#include <TarnwickKit/GitHub/GitHubWeb.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <array>
#include <mutex>
#include <set>
#include <thread>

namespace tarnwick {

namespace {

using nlohmann::json;
using GitHubJSON::Keys;

// Applies to the owner and the repository piece separately, so a full name can reach 201
// characters with its slash.
constexpr std::size_t gitHubActionsNamePieceLimit = 100;

// The stored text is written to JSON and matched again on reading, so changing it makes previously
// saved values unreadable. The title is never read back here.
struct GitHubActionsStatusText
{
    GitHubWorkflowRun::Status status;
    std::string_view stored;
    std::string_view title;
};

// Rows must follow the order of the enum, because gitHubActionsText uses the status's numeric
// value as the index. A new status needs its row at the same position.
constexpr std::array<GitHubActionsStatusText, 8> gitHubActionsStatusTexts { {
    { GitHubWorkflowRun::Status::queued, "queued", "Queued" },
    { GitHubWorkflowRun::Status::running, "running", "Running" },
    { GitHubWorkflowRun::Status::waiting, "waiting", "Waiting" },
    { GitHubWorkflowRun::Status::passed, "passed", "Passed" },
    { GitHubWorkflowRun::Status::failed, "failed", "Failed" },
    { GitHubWorkflowRun::Status::cancelled, "cancelled", "Cancelled" },
    { GitHubWorkflowRun::Status::skipped, "skipped", "Skipped" },
    { GitHubWorkflowRun::Status::actionRequired, "actionRequired", "Needs approval" },
} };

const GitHubActionsStatusText &gitHubActionsText(GitHubWorkflowRun::Status status)
{
    return gitHubActionsStatusTexts[static_cast<std::size_t>(status)];
}

// The pieces of a text split at every "/", empty ones included.
std::vector<std::string_view> gitHubActionsNamePieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    // The bound is <= so that a trailing slash still yields a last, empty piece: "a/" gives "a"
    // and "", and an empty text gives one empty piece. Without a further slash, min turns npos
    // into the text's end.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<Date> gitHubActionsDate(const json &object, std::string_view key)
{
    const auto text = GitHubJSON::text(GitHubJSON::member(object, key, Keys::fromSnakeCase));
    return text ? GitHubWeb::parseDate(*text) : std::nullopt;
}

// Builds one run from its JSON entry. Only an id, an HTTPS address and a repository name are
// required; the other fields have fallbacks or stay absent, so an incomplete entry can still be
// shown.
std::optional<GitHubWorkflowRun> gitHubActionsRun(const json &entry)
{
    const auto member = [&](std::string_view key) { return GitHubJSON::member(entry, key, Keys::fromSnakeCase); };
    const auto id = GitHubJSON::integer(member("id"));
    const auto name = GitHubJSON::text(member("name"));
    const auto displayTitle = GitHubJSON::text(member("displayTitle"));
    const auto headBranch = GitHubJSON::text(member("headBranch"));
    const auto status = GitHubJSON::text(member("status"));
    const auto conclusion = GitHubJSON::text(member("conclusion"));
    const auto htmlUrl = GitHubJSON::text(member("htmlUrl"));
    const auto created = gitHubActionsDate(entry, "createdAt");
    const auto updated = gitHubActionsDate(entry, "updatedAt");
    const auto runStarted = gitHubActionsDate(entry, "runStartedAt");
    std::optional<std::string> actor;
    if (const auto *actorObject = GitHubJSON::object(member("actor")))
        actor = GitHubJSON::text(GitHubJSON::member(*actorObject, "login", Keys::fromSnakeCase));
    std::optional<std::string> fullName;
    if (const auto *repository = GitHubJSON::object(member("repository")))
        fullName = GitHubJSON::text(GitHubJSON::member(*repository, "fullName", Keys::fromSnakeCase));

    if (!id || !htmlUrl)
        return std::nullopt;
    const auto address = GitHubWebAddress::parse(*htmlUrl);
    if (!address || !address->isHTTPS())
        return std::nullopt;
    // The address stands in for a missing repository name: path pieces acme, tool, actions, runs,
    // 7 give "acme/tool".
    if (!fullName) {
        if (address->pathComponents.size() < 2)
            return std::nullopt;
        fullName = address->pathComponents[0] + "/" + address->pathComponents[1];
    }
    GitHubWorkflowRun run;
    run.id = *id;
    run.repository = *fullName;
    run.workflow = name.value_or("Workflow");
    run.title = displayTitle.value_or("");
    run.branch = headBranch.value_or("");
    run.status = GitHubWorkflowRunStatus::from(status, conclusion);
    run.url = address->text;
    // The fallbacks run from the start time to the creation time to the distant past. merge sorts
    // newest first, so an undated run ends up behind the dated ones of its group.
    run.started = runStarted.value_or(created.value_or(GitHubWeb::distantPast));
    run.updated = updated.value_or(run.started);
    run.actor = actor;
    return run;
}

// A reading that ends without runs. The last member is false because it marks only a reading in
// which some repositories failed while others were read.
GitHubActionsReading gitHubActionsEnded(GitHubAccountState state, std::vector<std::string> repositories = {})
{
    return { std::move(state), {}, std::move(repositories), false };
}

// Runs one request per repository, at most `concurrentRequests` at a time; a slot stays empty
// when its request could not be started.
std::vector<std::optional<DevTool::Run>> gitHubActionsRunAll(const std::string &tool,
                                                             const DevTool::Environment &environment,
                                                             const std::vector<std::string> &repositories)
{
    // Sized up front with one slot per repository, so results keep the order of the repositories
    // whichever request finishes first.
    std::vector<std::optional<DevTool::Run>> slots(repositories.size());
    std::mutex lock;
    std::atomic<std::size_t> nextPosition { 0 };
    const auto worker = [&] {
        // The atomic increment gives each position to exactly one worker. A worker takes the next
        // position as soon as it is done, so one slow request does not hold up the rest of the
        // list.
        for (std::size_t position = nextPosition++; position < repositories.size(); position = nextPosition++) {
            // Runs outside the lock; holding it here would make the requests run one after
            // another.
            auto outcome = GitHubCLI::run(tool,
                                          { "api", "-H", std::string(GitHubActionsReader::acceptHeader),
                                            GitHubActionsReader::runsPath(repositories[position]) },
                                          environment);
            const std::lock_guard guard(lock);
            slots[position] = std::move(outcome);
        }
    };
    const std::size_t workers = std::min(GitHubActionsReader::concurrentRequests, repositories.size());
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too: four workers mean three new
    // threads, and a single repository needs none.
    for (std::size_t index = 1; index < workers; ++index)
        threads.emplace_back(worker);
    worker(); // the calling thread takes part
    // The workers use this function's locals by reference, so all of them must have ended before
    // it returns.
    for (auto &thread : threads)
        thread.join();
    const std::lock_guard guard(lock);
    return slots;
}

} // namespace

std::string GitHubWorkflowRun::repositoryName() const
{
    return GitHubWeb::lastNamePiece(repository);
}

namespace GitHubWorkflowRunStatus {

// Folds GitHub's status and conclusion into one value. A status that says the run is unfinished
// wins; the conclusion is looked at only after that. Comparing an empty optional with a text is
// simply false, so absent fields need no separate test.
GitHubWorkflowRun::Status from(const std::optional<std::string> &status, const std::optional<std::string> &conclusion)
{
    using Status = GitHubWorkflowRun::Status;
    if (status == "in_progress")
        return Status::running;
    if (status == "queued" || status == "requested" || status == "pending")
        return Status::queued;
    if (status == "waiting")
        return Status::waiting;
    if (conclusion == "success")
        return Status::passed;
    if (conclusion == "failure" || conclusion == "timed_out" || conclusion == "startup_failure")
        return Status::failed;
    if (conclusion == "cancelled")
        return Status::cancelled;
    if (conclusion == "action_required")
        return Status::actionRequired;
    if (conclusion == "skipped" || conclusion == "neutral" || conclusion == "stale")
        return Status::skipped;
    // Reached when no known conclusion matched. A completed run then counts as skipped and so as
    // settled, while an absent or unknown status counts as queued and so as active.
    return status == "completed" ? Status::skipped : Status::queued;
}

std::string_view toString(GitHubWorkflowRun::Status status)
{
    return gitHubActionsText(status).stored;
}

// Matches the stored text exactly, including letter case; titles are not accepted.
std::optional<GitHubWorkflowRun::Status> fromString(std::string_view text)
{
    for (const auto &entry : gitHubActionsStatusTexts) {
        if (entry.stored == text)
            return entry.status;
    }
    return std::nullopt;
}

std::string_view title(GitHubWorkflowRun::Status status)
{
    return gitHubActionsText(status).title;
}

// merge and interval both depend on this split. A run that needs approval counts as settled: it is
// sorted by its update time and does not by itself select the active interval.
bool isActive(GitHubWorkflowRun::Status status)
{
    return status == GitHubWorkflowRun::Status::queued || status == GitHubWorkflowRun::Status::running
        || status == GitHubWorkflowRun::Status::waiting;
}

} // namespace GitHubWorkflowRunStatus

// Writes the text because nlohmann::json would otherwise store an enum as its number, which would
// tie saved data to the enum's order.
void to_json(nlohmann::json &json, const GitHubWorkflowRun::Status &status)
{
    json = std::string(GitHubWorkflowRunStatus::toString(status));
}

void from_json(const nlohmann::json &json, GitHubWorkflowRun::Status &status)
{
    const auto decoded = json.is_string() ? GitHubWorkflowRunStatus::fromString(json.get<std::string>()) : std::nullopt;
    // A value that is not a string and an unknown text fail alike, and status keeps its old value
    // when this throws.
    if (!decoded)
        throw nlohmann::json::type_error::create(302, "not a workflow run status", &json);
    status = *decoded;
}

namespace GitHubActionsReader {

bool isValidFullName(std::string_view name)
{
    // Empty pieces are kept by the split, so "a//b" fails on its three pieces and "/b" on its
    // empty first one.
    const auto pieces = gitHubActionsNamePieces(name);
    if (pieces.size() != 2)
        return false;
    for (const auto piece : pieces) {
        // The name becomes part of a request path, where "." and ".." would mean a different path.
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        for (const char c : piece) {
            // std::isalnum is undefined for negative values, which a plain char can hold. The test
            // for 0x80 comes first because isalnum follows the C locale and may accept letters
            // beyond ASCII.
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80 || !(std::isalnum(byte) || c == '-' || c == '_' || c == '.'))
                return false;
        }
        // Every character is ASCII here, so characters are bytes.
        if (piece.size() > gitHubActionsNamePieceLimit)
            return false;
    }
    return true;
}

std::string runsPath(std::string_view fullName)
{
    // The name is inserted without escaping, so it must already have the form isValidFullName
    // accepts.
    return "repos/" + std::string(fullName) + "/actions/runs?per_page=" + std::to_string(runsPerRepository);
}

// Returns nothing when the document cannot be used, but an empty list when it is sound and no
// repository qualifies. read treats the first as a failure and the second as a ready account
// without runs.
std::optional<std::vector<std::string>> decodeRepositories(std::string_view bytes, Date now, std::size_t limit)
{
    const auto document = GitHubJSON::document(bytes);
    if (!document || !document->is_array())
        return std::nullopt;
    std::vector<std::string> names;
    try {
        for (const auto &entry : *document) {
            if (!entry.is_object())
                throw GitHubJSON::WrongType {};
            const auto fullName = GitHubJSON::text(GitHubJSON::member(entry, "fullName", Keys::fromSnakeCase));
            const auto archived = GitHubJSON::flag(GitHubJSON::member(entry, "archived", Keys::fromSnakeCase));
            const auto disabled = GitHubJSON::flag(GitHubJSON::member(entry, "disabled", Keys::fromSnakeCase));
            const auto pushed = gitHubActionsDate(entry, "pushedAt");
            // An absent archived or disabled flag does not exclude a repository, since an empty
            // optional is not equal to true. An absent push date does.
            if (!fullName || !isValidFullName(*fullName) || archived == true || disabled == true || !pushed)
                continue;
            // A push date ahead of now gives a negative age and passes.
            if (now.secondsSince(*pushed) > recentWindow)
                continue;
            names.push_back(*fullName);
        }
    } catch (const GitHubJSON::WrongType &) {
        return std::nullopt;
    }
    // Cut after filtering, so archived or old repositories do not use up the limit; the first ones
    // in listing order stay.
    if (names.size() > limit)
        names.resize(limit);
    return names;
}

std::optional<std::vector<GitHubWorkflowRun>> decodeRuns(std::string_view bytes)
{
    const auto document = GitHubJSON::document(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    try {
        const auto *list = GitHubJSON::array(GitHubJSON::member(*document, "workflowRuns", Keys::fromSnakeCase));
        if (!list)
            return std::nullopt;
        std::vector<GitHubWorkflowRun> runs;
        std::vector<std::optional<GitHubWorkflowRun>> decoded;
        for (const auto &entry : *list) {
            // An entry of the wrong type voids the whole answer, and read then counts that
            // repository as failed. An object that merely lacks what gitHubActionsRun requires is
            // dropped alone.
            if (!entry.is_object())
                throw GitHubJSON::WrongType {};
            decoded.push_back(gitHubActionsRun(entry));
        }
        for (auto &run : decoded) {
            if (run)
                runs.push_back(std::move(*run));
        }
        return runs;
    } catch (const GitHubJSON::WrongType &) {
        return std::nullopt;
    }
}

// Joins the runs of all repositories: active ones first by newest start, then settled ones by
// newest update. As the limit cuts from the end, settled runs go first: with a limit of 3, two
// active and four settled runs leave both active ones and the latest settled one.
std::vector<GitHubWorkflowRun> merge(std::vector<GitHubWorkflowRun> runs, std::size_t limit)
{
    std::set<int64_t> seen;
    std::vector<GitHubWorkflowRun> active;
    std::vector<GitHubWorkflowRun> settled;
    for (auto &run : runs) {
        // The first run with a given id wins; later copies are dropped even if their status
        // differs.
        if (!seen.insert(run.id).second)
            continue;
        (GitHubWorkflowRunStatus::isActive(run.status) ? active : settled).push_back(std::move(run));
    }
    // A stable sort keeps runs with equal times in the order they came in.
    std::stable_sort(active.begin(), active.end(), [](const auto &a, const auto &b) { return a.started > b.started; });
    std::stable_sort(settled.begin(), settled.end(), [](const auto &a, const auto &b) { return a.updated > b.updated; });
    active.insert(active.end(), std::make_move_iterator(settled.begin()), std::make_move_iterator(settled.end()));
    if (active.size() > limit)
        active.resize(limit);
    return active;
}

double interval(const GitHubActionsReading &reading)
{
    // Tested first, so an offline reading gets its own interval whatever runs it holds.
    if (reading.state.kind == GitHubAccountState::Kind::offline)
        return offlineInterval;
    const bool anyActive = std::any_of(reading.runs.begin(), reading.runs.end(),
                                       [](const auto &run) { return GitHubWorkflowRunStatus::isActive(run.status); });
    return anyActive ? activeInterval : idleInterval;
}

// Picked repositories take precedence over known ones, and the account is listed only when neither
// is given. Each early return carries a state that explains why there are no runs.
GitHubActionsReading read(const std::vector<std::string> &picked, const std::optional<std::vector<std::string>> &known)
{
    const auto tool = GitHubCLI::locate();
    if (!tool)
        return gitHubActionsEnded(GitHubAccountState::noCLI());
    const auto environment = GitHubCLI::childEnvironment();

    std::vector<std::string> repositories;
    // Picks with an invalid name are left out without an error; if none remain, the call goes on
    // as though nothing had been picked.
    std::copy_if(picked.begin(), picked.end(), std::back_inserter(repositories),
                 [](const auto &name) { return isValidFullName(name); });
    // A known list that is empty still counts as known: no listing is requested, and the reading
    // ends as ready without runs.
    if (repositories.empty() && known) {
        repositories = *known;
    } else if (repositories.empty()) {
        const auto listing = GitHubCLI::run(*tool, { "api", "-H", std::string(acceptHeader), std::string(repositoriesPath) },
                                            environment);
        if (!listing)
            return gitHubActionsEnded(GitHubAccountState::failed(std::string(GitHubCLI::couldNotStart)));
        std::optional<std::vector<std::string>> listed;
        if (listing->status == 0 && !listing->timedOut)
            listed = decodeRepositories(listing->output, Clock::system().now(), repositoryLimit);
        // Covers a failed or timed-out listing as well as output that could not be decoded;
        // accountState derives the state from the tool's result.
        if (!listed)
            return gitHubActionsEnded(GitHubCLI::accountState(*listing));
        repositories = std::move(*listed);
    }
    if (repositories.empty())
        return gitHubActionsEnded(GitHubAccountState::ready());

    const auto slots = gitHubActionsRunAll(*tool, environment, repositories);
    std::vector<GitHubWorkflowRun> combined;
    // Points into slots, which is const and outlives this list, so the pointers stay valid.
    std::vector<const DevTool::Run *> failures;
    bool anyRead = false;
    bool anyStarted = false;
    for (const auto &slot : slots) {
        if (!slot)
            continue;
        anyStarted = true;
        std::optional<std::vector<GitHubWorkflowRun>> runs;
        if (slot->status == 0 && !slot->timedOut)
            runs = decodeRuns(slot->output);
        // Still empty after a non-zero exit, a timeout or an unreadable answer, so all three count
        // as a failure of this repository.
        if (!runs) {
            failures.push_back(&*slot);
            continue;
        }
        anyRead = true;
        combined.insert(combined.end(), runs->begin(), runs->end());
    }
    // No request could even start: that is the tool failing, not an empty account.
    if (!anyStarted)
        return gitHubActionsEnded(GitHubAccountState::failed(std::string(GitHubCLI::couldNotStart)), repositories);
    // At least one request started and none was read, so failures cannot be empty here. The first
    // one, in repository order, decides the state for the whole reading.
    if (!anyRead)
        return gitHubActionsEnded(GitHubCLI::accountState(*failures.front()), repositories);
    // One readable repository is enough for a ready state. If two of three answers decode and the
    // third fails, the runs of the two are merged and the last member is true.
    return { GitHubAccountState::ready(), merge(std::move(combined), runLimit), repositories, !failures.empty() };
}

} // namespace GitHubActionsReader

} // namespace tarnwick
