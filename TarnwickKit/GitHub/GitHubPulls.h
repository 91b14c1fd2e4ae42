#pragma once

#include <TarnwickKit/GitHub/GitHubCLI.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One open pull request as GitHub lists it. Its identity is its address.
struct GitHubPullRequest
{
    enum class Checks { none, passing, failing, pending };
    enum class Decision { approved, changesRequested };

    std::string url; // an https address
    int64_t number = 0;
    std::string title;
    std::string repository; // "owner/name"
    std::optional<std::string> author;
    Date updated; // the distant past when GitHub gave no readable time
    bool isDraft = false;
    Checks checks = Checks::none;
    std::optional<Decision> decision;

    const std::string &id() const { return url; }
    // "owner/name#12"
    std::string reference() const;
    // "name#12"
    std::string shortReference() const;

    friend bool operator==(const GitHubPullRequest &, const GitHubPullRequest &) = default;
};

// The pull requests that wait for the user's review and those the user wrote.
struct GitHubPullsReading
{
    GitHubAccountState state;
    std::optional<std::string> login;
    std::vector<GitHubPullRequest> reviews; // newest update first
    std::vector<GitHubPullRequest> mine;    // newest update first
    int64_t reviewTotal = 0; // may exceed the list
    int64_t mineTotal = 0;
    bool partial = false; // GitHub also reported errors

    // Totals not given are the lengths of their lists.
    static GitHubPullsReading make(GitHubAccountState state, std::optional<std::string> login,
                                   std::vector<GitHubPullRequest> reviews, std::vector<GitHubPullRequest> mine,
                                   std::optional<int64_t> reviewTotal, std::optional<int64_t> mineTotal, bool partial);
    // A reading of that state with nothing in it.
    static GitHubPullsReading empty(GitHubAccountState state);

    friend bool operator==(const GitHubPullsReading &, const GitHubPullsReading &) = default;
};

// Reads both lists in one GraphQL request through `gh`. Stateless; never on the main thread.
namespace GitHubPullsReader {

// The GraphQL document, byte for byte as GitHub is asked.
const std::string &query();
// "api", "graphql", "-f", "query=" and the document.
std::vector<std::string> arguments();

GitHubPullsReading read();
// A ready reading from the tool's output; nothing when it is no usable answer.
std::optional<GitHubPullsReading> parse(std::string_view output);

} // namespace GitHubPullsReader

} // namespace tarnwick
