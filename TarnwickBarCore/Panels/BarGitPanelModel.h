#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the git panel shows: one row per picked repository (at most eight) with its standing's
// symbol, its folder name, its one-line status and its change figure.
struct BarGitPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "Git";
    static constexpr std::string_view emptyTitle = "No repositories yet";
    static constexpr std::string_view emptyDetail
        = "Pick the repositories you'd like to keep an eye on.";
    static constexpr std::string_view addButton = "Add Repositories…";
    static constexpr std::string_view footer = platformText<"Read only, from git on ", PlatformWords::thisComputer>;
    static constexpr std::string_view rowHelp = platformText<"Show in ", PlatformWords::fileManager>;

    enum class Tint { ink, accent, orange };

    struct Figure
    {
        std::string text;
        // Changes are set heavier and darker than "Clean".
        bool hasChanges = false;

        friend bool operator==(const Figure &, const Figure &) = default;
    };

    struct Row
    {
        std::string path;
        std::string symbol;
        Tint tint = Tint::ink;
        std::string title;
        std::string caption;
        std::optional<Figure> figure;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // "3 repositories"; none for fewer than two.
    std::optional<std::string> detail;
    bool isEmpty = true;
    std::vector<Row> rows;

    static BarGitPanelModel make(const std::vector<BarGitRepository> &repositories);
    static Row row(const BarGitRepository &repository);

    friend bool operator==(const BarGitPanelModel &, const BarGitPanelModel &) = default;
};

} // namespace tarnwick
