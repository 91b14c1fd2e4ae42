/*
 * Turns picked repositories into panel rows. make() walks them in the order given and row() fills
 * each one, taking symbol and tint from symbolFor(), which settles absent, failing and incomplete
 * states before symbolForStanding() maps a standing. Everything comes from the arguments and
 * nothing is kept between calls.
 */
#include <TarnwickBarCore/Panels/BarGitPanelModel.h>

#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

namespace tarnwick {

namespace {

constexpr const char *branchSymbol = "arrow.triangle.branch";
constexpr const char *warningSymbol = "exclamationmark.triangle";
using Tint = BarGitPanelModel::Tint;
using Kind = RepositoryStanding::Kind;

std::pair<std::string, Tint> symbolForStanding(Kind kind)
{
    switch (kind) {
    case Kind::operation:
        return { "arrow.triangle.merge", Tint::orange };
    case Kind::conflicts:
        return { warningSymbol, Tint::orange };
    case Kind::changes:
        return { "pencil.circle", Tint::accent };
    case Kind::diverged:
        return { "arrow.up.arrow.down.circle", Tint::accent };
    case Kind::behind:
        return { "arrow.down.circle", Tint::accent };
    case Kind::ahead:
    case Kind::unpublished:
        return { "arrow.up.circle", Tint::accent };
    case Kind::detached:
    case Kind::gone:
    case Kind::noCommits:
        return { branchSymbol, Tint::accent };
    // Both kinds leave the switch for the shared checkmark below, the one standing result drawn in
    // plain ink.
    case Kind::committed:
    case Kind::upToDate:
        break;
    }
    return { "checkmark.circle", Tint::ink };
}

std::pair<std::string, Tint> symbolFor(const BarGitRepository &repository)
{
    const auto &state = repository.state;
    if (!state)
        return { branchSymbol, Tint::ink };
    // A problem outranks the standing, so a repository that reports one shows the warning even if
    // a status is also there.
    if (state->problem)
        return { warningSymbol, Tint::orange };
    const auto standing = state->standing();
    // Without a status or a standing there is nothing to judge, so the row looks like one with no
    // state yet. The test also guards the dereference of `standing` below.
    if (!state->status || !standing)
        return { branchSymbol, Tint::ink };
    return symbolForStanding(standing->kind);
}

} // namespace

BarGitPanelModel::Row BarGitPanelModel::row(const BarGitRepository &repository)
{
    Row row;
    row.path = repository.path;
    std::tie(row.symbol, row.tint) = symbolFor(repository);
    row.title = RepositoryReader::folderName(repository.path);
    row.caption = BarGitModule::statusText(repository);
    // With no status the figure stays empty, so a repository that has not been read does not claim
    // to be "Clean".
    if (repository.state && repository.state->status) {
        const auto count = repository.state->status->changeCount;
        row.figure = count <= 0 ? Figure { "Clean", false }
                                : Figure { BarGitModule::changesText(count), true };
    }
    return row;
}

BarGitPanelModel BarGitPanelModel::make(const std::vector<BarGitRepository> &repositories)
{
    BarGitPanelModel model;
    // The count covers the whole list, not just the rows: 11 repositories read "11 repositories"
    // above eight rows.
    if (repositories.size() >= 2)
        model.detail = std::to_string(repositories.size()) + " repositories";
    model.isEmpty = repositories.empty();
    for (std::size_t index = 0; index < repositories.size() && index < rowLimit; ++index)
        model.rows.push_back(row(repositories[index]));
    return model;
}

} // namespace tarnwick
