#pragma once

#include <TarnwickKit/GitHub/GitHubActions.h>
#include <TarnwickKit/GitHub/GitHubMonitorEnvironment.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// The shared owner of the workflow runs the family's views show: reads while some client wants
// them, every 30 s while a run is active, 60 s while offline and 180 s otherwise; remembers the
// listed repositories for ten minutes; looks again 20 s after a run's page is opened. Main
// thread only.
class GitHubActionsMonitor : public GitHubPolledMonitor<GitHubActionsMonitor>
{
public:
    static constexpr double interval = 180;
    static constexpr double foundLifetime = 600;
    static constexpr double secondLookDelay = 20;

    using Read = std::function<GitHubActionsReading(const std::vector<std::string> &picked,
                                                    const std::optional<std::vector<std::string>> &known)>;

    static GitHubActionsMonitor &shared();
    static std::shared_ptr<GitHubActionsMonitor> make(Read read, GitHubMonitorEnvironment environment);

    GitHubActionsMonitor(const GitHubActionsMonitor &) = delete;
    GitHubActionsMonitor &operator=(const GitHubActionsMonitor &) = delete;

    Published<GitHubAccountState> &state() { return m_state; }
    Published<std::vector<GitHubWorkflowRun>> &runs() { return m_runs; }
    Published<std::vector<std::string>> &repositories() { return m_repositories; }
    Published<std::vector<std::string>> &recent() { return m_recent; }
    Published<bool> &partial() { return m_partial; }
    Published<std::optional<Date>> &checked() { return m_checked; }
    Published<bool> &refreshing() { return m_refreshing; }
    bool isDemo() const { return m_isDemo; }
    const std::vector<std::string> &picked() const { return m_picked; }
    // A different list looks at once while some client wants the monitor.
    void setPicked(std::vector<std::string> picked);
    bool hasActive() const;

    void open(const GitHubWorkflowRun &run);
    // A reading shows it with that recent list instead of live data; none ends the demo.
    void showDemo(const std::optional<GitHubActionsReading> &reading, std::vector<std::string> recent = {});

    // The poller's work: one read at a time, none in demo mode.
    void look();

private:
    GitHubActionsMonitor(Read read, GitHubMonitorEnvironment environment);

    void finish(GitHubActionsReading reading, const std::vector<std::string> &picked, bool listed);
    void apply(const GitHubActionsReading &reading);
    void clear();

    Read m_read;
    Published<GitHubAccountState> m_state;
    Published<std::vector<GitHubWorkflowRun>> m_runs;
    Published<std::vector<std::string>> m_repositories;
    Published<std::vector<std::string>> m_recent;
    Published<bool> m_partial { false };
    Published<std::optional<Date>> m_checked;
    Published<bool> m_refreshing { false };
    bool m_isDemo = false;
    std::vector<std::string> m_picked;
    // The last listing that ended ready, and when it was published.
    std::optional<std::pair<std::vector<std::string>, Date>> m_found;
    WorkItemHandle m_soon;
};

} // namespace tarnwick
