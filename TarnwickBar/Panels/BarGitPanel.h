#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>

#include <TarnwickBarCore/BarDeveloperState.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarGitFeed;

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

// The git panel: rebuilt whenever the feed publishes its repositories. A row shows its folder in
// the file manager; with nothing picked, a button leads to the git settings.
class BarGitPanel final : public BarModulePanelView
{
public:
    struct Actions
    {
        std::function<void(const std::string &path)> reveal;
        std::function<void()> addRepositories;
    };

    BarGitPanel(std::shared_ptr<BarGitFeed> feed, Actions actions, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarGitPanelModel &model() const { return m_model; }
    void reevaluate() override;

private:
    std::shared_ptr<BarGitFeed> m_feed;
    Actions m_actions;
    BarGitPanelModel m_model;
    BarPanel *m_panel;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
