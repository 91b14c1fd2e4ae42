/*
 * Puts repository state into words and builds the git item for the bar. content() shows the first
 * listed repository and falls back to a symbol with a spoken-style label while there is no status
 * to show. statusText() words any one repository, choosing between a problem, a running operation
 * and the branch with its sync state.
 */
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/NumberText.h>

#include <vector>

namespace tarnwick::BarGitModule {

namespace {

// Limits the branch label alone; the change count is added after the cut and is never lost to it.
constexpr std::int64_t itemTextLimit = 20;
constexpr const char *separator = " \u00B7 ";
constexpr const char *reading = "Reading\u2026";

std::string count(std::int64_t value)
{
    return NumberText::integer(value, {});
}

// Conflicts follow the title after a comma, as in ", 1 conflict" or ", 3 conflicts"; with none the
// title stands alone.
std::string operationText(RepositoryOperation operation, std::int64_t conflicts)
{
    std::string text(RepositoryOperations::title(operation));
    if (conflicts < 1)
        return text;
    return text + ", " + count(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
}

std::string withSync(const RepositoryStatus &status)
{
    const auto sync = syncText(status);
    return sync ? status.branchLabel() + separator + *sync : status.branchLabel();
}

BarItemContent unreadContent(BarModuleID id, const BarGitRepository &repository)
{
    // The conditional yields a temporary optional, which the reference keeps alive to the end of
    // the function.
    const auto &problem = repository.state ? repository.state->problem : std::nullopt;
    const std::string why = problem ? std::string(problem->title()) : "not read yet";
    return { { BarItemContent::Symbol { info(id).symbol } },
        "Git: " + repository.name() + ", " + UnicodeText::lowercased(why) };
}

} // namespace

std::string changesText(std::int64_t value)
{
    if (value == 0)
        return "No changes";
    if (value == 1)
        return "1 change";
    return count(value) + " changes";
}

// The checks go from the least known state to the most: no branch, no upstream, an upstream that
// was not compared, then the counts. Ahead 2 and behind 1 give "↑2 ↓1"; a branch level with its
// upstream gives nothing.
std::optional<std::string> syncText(const RepositoryStatus &status)
{
    if (!status.branch)
        return status.head ? std::optional<std::string>("Detached") : std::nullopt;
    if (!status.upstream) {
        // Needs both a commit and a remote; without either there is nothing to push or nowhere to
        // push it.
        if (status.head && !status.remotes.empty())
            return "Not pushed";
        return std::nullopt;
    }
    if (!status.compared)
        return "Upstream gone";
    std::vector<std::string> parts;
    if (status.ahead >= 1)
        parts.push_back("\u2191" + count(status.ahead));
    if (status.behind >= 1)
        parts.push_back("\u2193" + count(status.behind));
    if (parts.empty())
        return std::nullopt;
    return parts.size() == 1 ? parts.front() : parts.front() + " " + parts.back();
}

// A problem wins over any status, and a running operation takes the place of the branch and sync
// text.
std::string statusText(const BarGitRepository &repository)
{
    if (!repository.state)
        return reading;
    const RepositoryState &state = *repository.state;
    if (state.problem)
        return std::string(state.problem->title());
    if (!state.status)
        return reading;
    if (state.operation)
        return operationText(*state.operation, state.status->conflictCount);
    return withSync(*state.status);
}

// Three changes on main give "main · 3"; with no changes the label stands alone.
std::string itemText(const RepositoryStatus &status)
{
    std::string text = shortenedText(status.branchLabel(), itemTextLimit);
    if (status.changeCount >= 1)
        text += separator + count(status.changeCount);
    return text;
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const BarDevState &dev = context.dev;
    const std::string &symbol = info(id).symbol;
    // Must come before front(), which is undefined on an empty list.
    if (dev.repositories.empty())
        return { { BarItemContent::Symbol { symbol } }, "Git: no repository picked" };
    const BarGitRepository &first = dev.repositories.front();
    if (!first.state || !first.state->status)
        return unreadContent(id, first);
    const RepositoryStatus &status = *first.state->status;
    // The label carries the uncut branch name and the changes in words, as in "Git: app on main, 3
    // changes", so the glyph style loses neither.
    std::string label = "Git: " + first.name() + " on " + status.branchLabel() + ", "
        + UnicodeText::lowercased(changesText(status.changeCount));
    if (style == BarItemStyle::glyph)
        return { { BarItemContent::Symbol { symbol } }, std::move(label) };
    std::string text = itemText(status);
    // Taken before the text is moved into its piece below.
    std::string reserve = BarFormat::widthTemplate(text);
    return { { BarItemComposer::leadPiece(id, style, symbol),
                 BarItemContent::Text { std::move(text), std::move(reserve) } },
        std::move(label) };
}

} // namespace tarnwick::BarGitModule
