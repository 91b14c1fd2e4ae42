#pragma once

#include <TarnwickKit/Developer/DevPoller.h>
#include <TarnwickKit/Developer/GitRepositoryStatus.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>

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

// The kit's owner of git repository states: clients register folders under a key; a folder is
// read when it becomes wanted and every 30 seconds while wanted, one read at a time on the
// monitor's queue, and the states are published on the main thread. Main thread only.
class RepositoriesMonitor : public std::enable_shared_from_this<RepositoriesMonitor>
{
public:
    static constexpr double interval = 30;
    static constexpr std::string_view queueLabel = "app.hollowmarsh.git";

    using States = std::map<std::string, RepositoryState>;

    // What the monitor runs; the shared monitor uses the repository reader.
    struct Environment
    {
        std::function<std::optional<std::string>()> locateGit;
        // Folder, git, known git folder.
        std::function<RepositoryState(const std::string &, const std::string &,
                                      const std::optional<std::string> &)>
            read;
        // Folder, git.
        std::function<std::optional<std::string>(const std::string &, const std::string &)> topFolder;
        std::shared_ptr<Queue> queue;
        TarnwickActivity *activity = nullptr;
        const Clock *clock = nullptr;
    };

    // Made on first use and never released.
    static RepositoriesMonitor &shared();
    static std::shared_ptr<RepositoriesMonitor> make(Environment environment);

    const States &states() const { return m_states.value(); }
    [[nodiscard]] Subscription subscribeToStates(Published<States>::Handler handler);
    // None until the first read has finished.
    const std::optional<bool> &hasGit() const { return m_hasGit.value(); }
    [[nodiscard]] Subscription subscribeToHasGit(Published<std::optional<bool>>::Handler handler);
    bool isDemo() const { return m_isDemo; }
    const std::optional<std::string> &git() const { return m_git; }
    // Paths whose read is scheduled and whose result has not been applied yet.
    const std::set<std::string> &reading() const { return m_reading; }
    std::set<std::string> wantedPaths() const;
    bool isPolling() const { return m_poller && m_poller->isWanted(); }

    // A list (even empty) registers or replaces the client's demand; none withdraws it.
    void setWanted(const std::string &key, std::optional<std::vector<std::string>> paths);
    // Schedules one read of the path, unless it is being read or the monitor shows a demo.
    void refresh(const std::string &path);
    void refreshAll();
    // Shows exactly these states and reads nothing while set; none ends the demo and reads.
    void setDemo(std::optional<States> states);
    // The top folder of the working copy that holds `folder`, handed to `completion` on the
    // main queue; none outside a repository or without git.
    void topFolder(const std::string &folder,
                   std::function<void(std::optional<std::string>)> completion);

private:
    explicit RepositoriesMonitor(Environment environment);

    DevPoller &poller();
    void readWanted();
    void apply(const std::string &path, const std::optional<std::string> &git,
               RepositoryState state);

    Environment m_environment;
    Published<States> m_states;
    Published<std::optional<bool>> m_hasGit;
    bool m_isDemo = false;
    std::optional<std::string> m_git;
    std::map<std::string, std::vector<std::string>> m_wanted;
    std::set<std::string> m_reading;
    std::shared_ptr<DevPoller> m_poller;
};

} // namespace tarnwick
