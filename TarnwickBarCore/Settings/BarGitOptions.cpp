/*
 * Sends new repository paths through one cleaning pass, whether they come from the constructor, an
 * add or a JSON document. Removing and reordering skip it, since they can't bring in a path. The
 * list is a public field, so code that writes it directly has to clean it itself.
 */
#include <TarnwickBarCore/Settings/BarGitOptions.h>
#include <TarnwickBarCore/Settings/BarJSON.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr const char *repositoriesKey = "repositories";

bool isAbsoluteFolderPath(const std::string &path)
{
    return path.size() > 1 && path.front() == '/';
}

} // namespace

BarGitOptions::BarGitOptions(std::vector<std::string> repositories)
    : repositories(cleanedPaths(std::move(repositories)))
{
}

std::vector<std::string> BarGitOptions::cleanedPaths(std::vector<std::string> paths)
{
    std::vector<std::string> cleaned;
    for (auto &path : paths) {
        if (cleaned.size() == limit)
            break;
        if (isAbsoluteFolderPath(path) && std::ranges::find(cleaned, path) == cleaned.end())
            cleaned.push_back(std::move(path));
    }
    return cleaned;
}

void BarGitOptions::add(std::string path)
{
    // Cleaning after the append decides the outcome: with eight paths kept, the ninth lies past
    // the limit and is dropped.
    repositories.push_back(std::move(path));
    repositories = cleanedPaths(std::move(repositories));
}

void BarGitOptions::remove(const std::string &path)
{
    std::erase(repositories, path);
}

void BarGitOptions::moveToFront(const std::string &path)
{
    const auto found = std::ranges::find(repositories, path);
    // Only the stretch up to the found path turns, so [a, b, c, d] with c picked becomes [c, a, b,
    // d].
    if (found != repositories.end())
        std::rotate(repositories.begin(), found, found + 1);
}

std::optional<BarGitOptions> BarGitOptions::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    auto paths = BarJSON::strings(BarJSON::member(json, repositoriesKey));
    return BarGitOptions(std::move(paths).value_or(std::vector<std::string> {}));
}

nlohmann::ordered_json BarGitOptions::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[repositoriesKey] = repositories;
    return json;
}

} // namespace tarnwick
