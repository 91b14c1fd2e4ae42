#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickKit/Foundation/PlatformWords.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarModuleRegistry;

// What the git page's repository list shows, from the picked paths, the feed's rows (none while
// the feed is not running) and the note of the last add.
struct BarGitSettingsModel
{
    static constexpr std::string_view heading = "Repositories";
    static constexpr std::string_view emptyTitle = "No repositories yet";
    static constexpr std::string_view addTitle = "Add Repository…";
    static constexpr std::string_view inMenuBar = "In the menu bar";
    static constexpr std::string_view lookingNote = "Looking…";
    static constexpr std::string_view alreadyListedNote = "Already in the list";
    static constexpr std::string_view notRepositoryNote = "That folder isn't in a git repository";
    static constexpr std::string_view chooserPrompt = "Add";
    static constexpr std::string_view chooserMessage = "Choose a git repository's folder";
    static constexpr std::string_view note
        = platformText<"Read with git status on ", PlatformWords::thisComputer,
            " when something in a repository changes, never more than every half minute. Tarnwick Pennant "
            "only reads: it never commits, fetches or pushes.">;

    struct Row
    {
        std::string path;
        std::string title;
        std::string detail;
        // The first row is the one in the menu bar: bold, and without a move button.
        bool first = false;
        std::string moveHelp;
        std::string removeHelp;

        friend bool operator==(const Row &, const Row &) = default;
    };

    std::vector<Row> rows;
    std::string addRowTitle;
    std::optional<std::string> addRowDetail;
    bool addIsProminent = false;
    bool addIsEnabled = true;

    static BarGitSettingsModel make(const std::vector<std::string> &paths,
        const std::optional<std::vector<BarGitRepository>> &feedRows, const std::optional<std::string> &note,
        std::string_view home);

    // The path with the home folder at its start written "~".
    static std::string abbreviatedPath(std::string_view path, std::string_view home);

    // Takes git's answer for a chosen folder: adds its top folder to the picked list and returns
    // the note to show (none after a real add).
    static std::optional<std::string> applyTopFolder(
        BarModuleRegistry &registry, const std::optional<std::string> &topFolder);

    friend bool operator==(const BarGitSettingsModel &, const BarGitSettingsModel &) = default;
};

} // namespace tarnwick
