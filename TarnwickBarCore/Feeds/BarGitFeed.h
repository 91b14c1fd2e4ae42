#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Feeds/BarFeeding.h>
#include <TarnwickBarCore/Feeds/BarFolderWatch.h>
#include <TarnwickKit/Developer/GitRepositoryStatus.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// Keeps the status of the picked git repositories: reads a folder when it becomes wanted, after
// a change inside it has settled (no sooner than a spacing after its previous read), when the git
// panel opens, after a wake for reads skipped while paused, and by a slow fallback timer. Reads
// run one after another on the feed's own queue; the rows are published on the main thread.
class BarGitFeed final : public BarGitFeeding, public std::enable_shared_from_this<BarGitFeed>
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    static constexpr std::string_view queueLabel = "app.hollowmarsh.bar.git";
    static constexpr double watchLatency = 1;
    static constexpr double fallbackTolerance = 30;
    // A fallback tick reads folders not read for this share of the period.
    static constexpr double fallbackShare = 0.9;
    // Opening the panel reads folders last read longer ago than this.
    static constexpr double staleAfter = 5;

    struct Timing
    {
        double spacing = 30;
        double settle = 3;
        double fallback = 600;
    };

    // What the feed reaches outside itself; whatever is left empty is the real thing.
    struct Environment
    {
        std::function<bool()> isAwake;
        // Whose wake reads the missed folders.
        TarnwickActivity *activity = nullptr;
        const Clock *clock = nullptr;
        std::shared_ptr<Queue> queue;
        std::function<std::optional<std::string>()> locateGit;
        // Folder, git, known git folder.
        std::function<RepositoryState(
            const std::string &, const std::string &, const std::optional<std::string> &)>
            read;
        BarFolderWatch::SourceMaker watchSource;
    };

    // Build and dependency folders, and git's own folders, whose changes never cause a read.
    static const std::set<std::string_view> &ignoredFolders();
    static const std::set<std::string_view> &ignoredGitFolders();

    // The program's feed, owned by the root controller: made on first use, never released.
    static const std::shared_ptr<BarGitFeed> &shared();
    static std::shared_ptr<BarGitFeed> make(Timing timing);
    static std::shared_ptr<BarGitFeed> make(Timing timing, Environment environment);
    BarGitFeed(Passkey, Timing timing, Environment environment);
    BarGitFeed(const BarGitFeed &) = delete;
    BarGitFeed &operator=(const BarGitFeed &) = delete;

    void setWanted(bool wanted, const std::vector<std::string> &paths) override;
    void refreshStale() override;
    void stop() override;
    std::vector<BarGitRepository> repositories() const override { return m_repositories.value(); }
    [[nodiscard]] Subscription subscribeToRepositories(
        Published<std::vector<BarGitRepository>>::Handler handler);

    bool isWanted() const { return m_isWanted; }
    const std::optional<std::string> &git() const { return m_git; }
    const std::set<std::string> &reading() const { return m_reading; }
    const std::set<std::string> &missed() const { return m_missed; }
    bool isWatching() const { return m_watch && m_watch->isRunning(); }
    bool hasFallbackTimer() const { return m_fallbackTimer != nullptr; }
    std::optional<Date> lastRead(const std::string &folder) const;

    // The listed folder a changed path lies in; none outside them or below an ignored folder.
    std::optional<std::string> repository(const std::string &containing) const;
    // The watch's handler.
    void foldersChanged(const std::vector<std::string> &paths, bool all);
    void fallbackTick();
    void readMissed();

private:
    void read(const std::string &folder);
    void apply(const std::string &folder, const std::optional<std::string> &git,
        const RepositoryState &state);
    void scheduleRead(const std::string &folder);
    void startWatch();
    void startFallbackTimer();
    bool isListed(const std::string &folder) const;
    // Seconds since the folder's read started; infinite when never read.
    double sinceLastRead(const std::string &folder) const;

    Timing m_timing;
    Environment m_environment;
    Published<std::vector<BarGitRepository>> m_repositories;
    bool m_isWanted = false;
    std::vector<std::string> m_paths;
    std::optional<std::string> m_git;
    std::unique_ptr<BarFolderWatch> m_watch;
    std::map<std::string, Date> m_lastRead;
    std::set<std::string> m_reading;
    std::map<std::string, WorkItemHandle> m_scheduled;
    std::set<std::string> m_missed;
    std::unique_ptr<RepeatingTimer> m_fallbackTimer;
};

} // namespace tarnwick
