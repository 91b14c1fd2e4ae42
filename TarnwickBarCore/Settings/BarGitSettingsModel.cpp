/*
 * Builds the git page's repository list and handles the outcome of choosing a folder. make() pairs
 * each picked path with the feed's row, or shows the shortened path while there is no feed.
 * applyTopFolder() writes to the registry and returns a note, which a caller can hand to make() as
 * the add row's detail.
 */
#include <TarnwickBarCore/Settings/BarGitOptions.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickBarCore/Settings/BarGitSettingsModel.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The feed's row for the path; a path it has not listed yet reads as not yet read.
std::string statusLine(const std::string &path, const std::vector<BarGitRepository> &feedRows)
{
    const auto found = std::ranges::find(feedRows, path, &BarGitRepository::path);
    return BarGitModule::statusText(found != feedRows.end() ? *found : BarGitRepository(path));
}

} // namespace

BarGitSettingsModel BarGitSettingsModel::make(const std::vector<std::string> &paths,
    const std::optional<std::vector<BarGitRepository>> &feedRows, const std::optional<std::string> &note,
    std::string_view home)
{
    BarGitSettingsModel made;
    for (const auto &path : paths) {
        const std::string name = RepositoryReader::folderName(path);
        // The first flag is read before the row goes in, so it is true for the first path alone.
        made.rows.push_back({ path, name, feedRows ? statusLine(path, *feedRows) : abbreviatedPath(path, home),
            made.rows.empty(), "Show " + name + " in the menu bar", "Remove " + name });
    }
    made.addRowTitle
        = paths.empty() ? std::string(emptyTitle) : "Up to " + std::to_string(BarGitOptions::limit);
    made.addRowDetail = note;
    made.addIsProminent = paths.empty();
    made.addIsEnabled = paths.size() < BarGitOptions::limit;
    return made;
}

std::string BarGitSettingsModel::abbreviatedPath(std::string_view path, std::string_view home)
{
    // A home of "/home/me/" is cut to "/home/me"; a lone "/" stays and is refused below, as it
    // would match any absolute path.
    while (home.size() > 1 && home.ends_with('/'))
        home.remove_suffix(1);
    if (home.size() < 2 || !path.starts_with(home))
        return std::string(path);
    const std::string_view rest = path.substr(home.size());
    // The match has to end at a folder boundary: with home "/home/me", "/home/me/app" becomes
    // "~/app" but "/home/mei/app" stays whole.
    if (!rest.empty() && rest.front() != '/')
        return std::string(path);
    return "~" + std::string(rest);
}

std::optional<std::string> BarGitSettingsModel::applyTopFolder(
    BarModuleRegistry &registry, const std::optional<std::string> &topFolder)
{
    if (!topFolder)
        return std::string(notRepositoryNote);
    const auto &listed = registry.options().git.repositories;
    std::optional<std::string> note;
    // Checked before the update, since afterwards a newly added folder would be found as well.
    if (std::ranges::find(listed, *topFolder) != listed.end())
        note = std::string(alreadyListedNote);
    registry.updateOptions([&topFolder](BarOptions &options) { options.git.add(*topFolder); });
    return note;
}

} // namespace tarnwick
