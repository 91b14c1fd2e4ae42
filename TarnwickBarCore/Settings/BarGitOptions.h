#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// The git module's repositories: absolute folder paths in the user's order, the first shown.
struct BarGitOptions
{
    static constexpr std::size_t limit = 8;

    BarGitOptions() = default;
    // Keeps the cleaned list.
    explicit BarGitOptions(std::vector<std::string> repositories);

    std::vector<std::string> repositories;

    // In order, the paths that begin with "/" and are longer than one character, repeats
    // dropped, at most the first eight.
    static std::vector<std::string> cleanedPaths(std::vector<std::string> paths);

    // Appends the path; a repeat, a relative path or a ninth path changes nothing.
    void add(std::string path);
    void remove(const std::string &path);
    // Makes a picked path the first; a path that is not picked changes nothing.
    void moveToFront(const std::string &path);

    // Nothing when the value is not an object; a missing or unreadable list is an empty one.
    static std::optional<BarGitOptions> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarGitOptions &, const BarGitOptions &) = default;
};

} // namespace tarnwick
