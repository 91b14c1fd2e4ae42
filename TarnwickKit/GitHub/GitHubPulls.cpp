/*
 * Fetches two pull request searches in one GraphQL request, those awaiting the user's review and
 * the user's own, and turns them into sorted lists with totals. Decoding has two passes. The first
 * copies the JSON into nodes whose values are optional, and a wrong type there fails the whole
 * answer. The second builds requests from the nodes and drops those that lack something essential.
 * read() runs the request, and parse() does the rest without touching the machine.
 */
#include <TarnwickKit/GitHub/GitHubPulls.h>

#include <TarnwickKit/GitHub/GitHubJSON.h>
#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <algorithm>

namespace tarnwick {

namespace {

using nlohmann::json;

// One search result as decoded; every member optional, types checked.
struct GitHubPullsNode
{
    std::optional<int64_t> number;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> updatedAt;
    std::optional<bool> isDraft;
    std::optional<std::string> reviewDecision;
    std::optional<std::string> nameWithOwner;
    bool hasRepository = false;
    std::optional<std::string> authorLogin;
    // The commits' nodes; an absent entry stands for a null one.
    std::vector<std::optional<std::optional<std::string>>> rollupStates;
};

struct GitHubPullsSearch
{
    std::optional<int64_t> issueCount;
    std::vector<std::optional<GitHubPullsNode>> nodes;
};

// Returns nothing for a commit without a rollup. The caller stores that as a present entry holding
// no state, which is different from the absent entry it stores for a null commit node.
std::optional<std::string> gitHubPullsRollupState(const json &commitNode)
{
    const auto *commit = GitHubJSON::object(GitHubJSON::member(commitNode, "commit"));
    if (!commit)
        return std::nullopt;
    const auto *rollup = GitHubJSON::object(GitHubJSON::member(*commit, "statusCheckRollup"));
    if (!rollup)
        return std::nullopt;
    return GitHubJSON::text(GitHubJSON::member(*rollup, "state"));
}

// Checks types but requires nothing. A search result that is not a pull request matches no
// fragment of the query and arrives as an empty object; it decodes to a node without values, which
// gitHubPullsRequest() drops later.
GitHubPullsNode gitHubPullsDecodeNode(const json &entry)
{
    GitHubPullsNode node;
    node.number = GitHubJSON::integer(GitHubJSON::member(entry, "number"));
    node.title = GitHubJSON::text(GitHubJSON::member(entry, "title"));
    node.url = GitHubJSON::text(GitHubJSON::member(entry, "url"));
    node.updatedAt = GitHubJSON::text(GitHubJSON::member(entry, "updatedAt"));
    node.isDraft = GitHubJSON::flag(GitHubJSON::member(entry, "isDraft"));
    node.reviewDecision = GitHubJSON::text(GitHubJSON::member(entry, "reviewDecision"));
    if (const auto *repository = GitHubJSON::object(GitHubJSON::member(entry, "repository"))) {
        node.hasRepository = true;
        node.nameWithOwner = GitHubJSON::text(GitHubJSON::member(*repository, "nameWithOwner"));
    }
    if (const auto *author = GitHubJSON::object(GitHubJSON::member(entry, "author")))
        node.authorLogin = GitHubJSON::text(GitHubJSON::member(*author, "login"));
    if (const auto *commits = GitHubJSON::object(GitHubJSON::member(entry, "commits"))) {
        if (const auto *nodes = GitHubJSON::array(GitHubJSON::member(*commits, "nodes"))) {
            for (const auto &commitNode : *nodes) {
                if (commitNode.is_null()) {
                    node.rollupStates.emplace_back(std::nullopt);
                    continue;
                }
                if (!commitNode.is_object())
                    throw GitHubJSON::WrongType {};
                node.rollupStates.emplace_back(gitHubPullsRollupState(commitNode));
            }
        }
    }
    return node;
}

GitHubPullsSearch gitHubPullsDecodeSearch(const json &search)
{
    GitHubPullsSearch decoded;
    decoded.issueCount = GitHubJSON::integer(GitHubJSON::member(search, "issueCount"));
    if (const auto *nodes = GitHubJSON::array(GitHubJSON::member(search, "nodes"))) {
        for (const auto &entry : *nodes) {
            // A null result is kept as an empty entry instead of failing the search, and
            // gitHubPullsRequest() drops it later. Any other value that is not an object throws.
            if (entry.is_null()) {
                decoded.nodes.emplace_back(std::nullopt);
                continue;
            }
            if (!entry.is_object())
                throw GitHubJSON::WrongType {};
            decoded.nodes.emplace_back(gitHubPullsDecodeNode(entry));
        }
    }
    return decoded;
}

// An empty optional compares unequal to each of these texts, so a missing state ends at none, as
// does an unknown name.
GitHubPullRequest::Checks gitHubPullsChecks(const std::optional<std::string> &state)
{
    if (state == "SUCCESS")
        return GitHubPullRequest::Checks::passing;
    if (state == "FAILURE" || state == "ERROR")
        return GitHubPullRequest::Checks::failing;
    if (state == "PENDING" || state == "EXPECTED")
        return GitHubPullRequest::Checks::pending;
    return GitHubPullRequest::Checks::none;
}

// Number, title, repository name and an https address are required, and without one of them the
// pull request is left out. The other values have substitutes: a missing or unreadable date
// becomes GitHubWeb::distantPast, and a missing draft flag becomes false.
std::optional<GitHubPullRequest> gitHubPullsRequest(const std::optional<GitHubPullsNode> &entry)
{
    if (!entry || !entry->number || !entry->title || !entry->url)
        return std::nullopt;
    const auto address = GitHubWebAddress::parse(*entry->url);
    if (!address || !address->isHTTPS() || !entry->nameWithOwner)
        return std::nullopt;
    GitHubPullRequest request;
    request.url = *entry->url;
    request.number = *entry->number;
    request.title = *entry->title;
    request.repository = *entry->nameWithOwner;
    request.author = entry->authorLogin;
    request.updated = entry->updatedAt ? GitHubWeb::parseDate(*entry->updatedAt).value_or(GitHubWeb::distantPast)
                                       : GitHubWeb::distantPast;
    request.isDraft = entry->isDraft.value_or(false);
    // The outer optional tells whether there was a commit at all, the inner one whether it had a
    // state. The last commit that is not null decides, even without a state: entries of "SUCCESS"
    // and then no state give none, whereas "SUCCESS" and then a null node give passing.
    std::optional<std::optional<std::string>> last;
    for (const auto &state : entry->rollupStates) {
        if (state)
            last = state;
    }
    request.checks = last ? gitHubPullsChecks(*last) : GitHubPullRequest::Checks::none;
    // Another decision, or none, leaves the request's default. The review search does not ask for
    // this member, so its requests keep the default too.
    if (entry->reviewDecision == "APPROVED")
        request.decision = GitHubPullRequest::Decision::approved;
    else if (entry->reviewDecision == "CHANGES_REQUESTED")
        request.decision = GitHubPullRequest::Decision::changesRequested;
    return request;
}

// Orders by the parsed dates, newest first. The sort is stable, so requests with equal dates,
// including those that share the substitute date, keep the order in which they were received.
std::vector<GitHubPullRequest> gitHubPullsList(const GitHubPullsSearch &search)
{
    std::vector<GitHubPullRequest> list;
    for (const auto &entry : search.nodes) {
        if (auto request = gitHubPullsRequest(entry))
            list.push_back(std::move(*request));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.updated > b.updated; });
    return list;
}

// The search returns at most 20 nodes, but its issueCount covers all matches, so 57 matches with
// 20 listed give 57. A missing count, or one below the listed number, gives the listed number: a
// count of 3 with 5 listed gives 5. The total is therefore never smaller than the list.
int64_t gitHubPullsTotal(const GitHubPullsSearch &search, std::size_t listed)
{
    const auto length = static_cast<int64_t>(listed);
    return search.issueCount && *search.issueCount >= length ? *search.issueCount : length;
}

} // namespace

// The repository is stored with its owner, so "owner/tool" and 12 give "owner/tool#12".
std::string GitHubPullRequest::reference() const
{
    return repository + "#" + std::to_string(number);
}

std::string GitHubPullRequest::shortReference() const
{
    return GitHubWeb::lastNamePiece(repository) + "#" + std::to_string(number);
}

GitHubPullsReading GitHubPullsReading::make(GitHubAccountState state, std::optional<std::string> login,
                                            std::vector<GitHubPullRequest> reviews, std::vector<GitHubPullRequest> mine,
                                            std::optional<int64_t> reviewTotal, std::optional<int64_t> mineTotal, bool partial)
{
    // Both sizes are taken before the lists are moved. The braces below are evaluated from left to
    // right, so a size read there would come from a list already moved from. The sizes stand in
    // for totals the caller leaves out.
    const auto reviewCount = static_cast<int64_t>(reviews.size());
    const auto mineCount = static_cast<int64_t>(mine.size());
    return { std::move(state), std::move(login), std::move(reviews), std::move(mine),
             reviewTotal.value_or(reviewCount), mineTotal.value_or(mineCount), partial };
}

GitHubPullsReading GitHubPullsReading::empty(GitHubAccountState state)
{
    GitHubPullsReading reading;
    reading.state = std::move(state);
    return reading;
}

namespace GitHubPullsReader {

const std::string &query()
{
    // The aliases "review" and "mine" are the member names parse() looks up, so they must change
    // together with it. Only the second search asks for the review decision and for the newest
    // commit's check state, so requests from the first one end with checks set to none.
    static const std::string document = "query {\n"
        "  viewer { login }\n"
        "  review: search(query: \"is:pr is:open archived:false review-requested:@me sort:updated-desc\", type: ISSUE, first: 20) {\n"
        "    issueCount\n"
        "    nodes { ... on PullRequest { number title url updatedAt isDraft repository { nameWithOwner } author { login } } }\n"
        "  }\n"
        "  mine: search(query: \"is:pr is:open archived:false author:@me sort:updated-desc\", type: ISSUE, first: 20) {\n"
        "    issueCount\n"
        "    nodes { ... on PullRequest { number title url updatedAt isDraft reviewDecision repository { nameWithOwner }\n"
        "      commits(last: 1) { nodes { commit { statusCheckRollup { state } } } } } }\n"
        "  }\n"
        "}";
    return document;
}

std::vector<std::string> arguments()
{
    return { "api", "graphql", "-f", "query=" + query() };
}

GitHubPullsReading read()
{
    const auto attempt = GitHubCLI::attempt(arguments());
    if (attempt.state)
        return GitHubPullsReading::empty(*attempt.state);
    // The output is parsed before accountState() is consulted, so a run whose output holds both
    // searches becomes a ready reading, whatever else the run reports.
    if (auto reading = parse(attempt.run.output))
        return std::move(*reading);
    return GitHubPullsReading::empty(GitHubCLI::accountState(attempt.run));
}

std::optional<GitHubPullsReading> parse(std::string_view output)
{
    const auto document = GitHubJSON::document(output);
    if (!document || !document->is_object())
        return std::nullopt;
    try {
        bool hasErrors = false;
        if (const auto *errors = GitHubJSON::array(GitHubJSON::member(*document, "errors"))) {
            for (const auto &problem : *errors) {
                if (!problem.is_object())
                    throw GitHubJSON::WrongType {};
                // The message itself is discarded; the call is there because it throws when the
                // message is not a text. Errors in the expected shape do not fail the answer, they
                // only set the partial flag of the reading.
                GitHubJSON::text(GitHubJSON::member(problem, "message"));
            }
            hasErrors = !errors->empty();
        }
        const auto *data = GitHubJSON::object(GitHubJSON::member(*document, "data"));
        std::optional<std::string> login;
        std::optional<GitHubPullsSearch> reviewSearch;
        std::optional<GitHubPullsSearch> mineSearch;
        if (data) {
            if (const auto *viewer = GitHubJSON::object(GitHubJSON::member(*data, "viewer")))
                login = GitHubJSON::text(GitHubJSON::member(*viewer, "login"));
            if (const auto *search = GitHubJSON::object(GitHubJSON::member(*data, "review")))
                reviewSearch = gitHubPullsDecodeSearch(*search);
            if (const auto *search = GitHubJSON::object(GitHubJSON::member(*data, "mine")))
                mineSearch = gitHubPullsDecodeSearch(*search);
        }
        // A search that is missing or null fails the whole answer, even if the other one is
        // complete. A search that is present without nodes passes and gives an empty list. The
        // login may be missing.
        if (!reviewSearch || !mineSearch)
            return std::nullopt;
        auto reviews = gitHubPullsList(*reviewSearch);
        auto mine = gitHubPullsList(*mineSearch);
        const auto reviewTotal = gitHubPullsTotal(*reviewSearch, reviews.size());
        const auto mineTotal = gitHubPullsTotal(*mineSearch, mine.size());
        return GitHubPullsReading::make(GitHubAccountState::ready(), std::move(login), std::move(reviews),
                                        std::move(mine), reviewTotal, mineTotal, hasErrors);
    } catch (const GitHubJSON::WrongType &) {
        return std::nullopt;
    }
}

} // namespace GitHubPullsReader

} // namespace tarnwick
