#pragma once

#include <TarnwickKit/GitHub/GitHubMonitorEnvironment.h>
#include <TarnwickKit/GitHub/GitHubPulls.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The shared owner of the user's open pull requests: reads while some client wants them, every
// five minutes (every minute while offline), keeps the last good lists through failures, and
// looks again a minute after an opening. Main thread only.
class GitHubPullsMonitor : public GitHubPolledMonitor<GitHubPullsMonitor>
{
public:
    static constexpr double interval = 300;
    static constexpr double offlineInterval = 60;
    static constexpr double secondLookDelay = 60;

    using Read = std::function<GitHubPullsReading()>;

    static GitHubPullsMonitor &shared();
    static std::shared_ptr<GitHubPullsMonitor> make(Read read, GitHubMonitorEnvironment environment);

    GitHubPullsMonitor(const GitHubPullsMonitor &) = delete;
    GitHubPullsMonitor &operator=(const GitHubPullsMonitor &) = delete;

    Published<GitHubAccountState> &state() { return m_state; }
    Published<std::vector<GitHubPullRequest>> &reviews() { return m_reviews; }
    Published<std::vector<GitHubPullRequest>> &mine() { return m_mine; }
    Published<int64_t> &reviewTotal() { return m_reviewTotal; }
    Published<int64_t> &mineTotal() { return m_mineTotal; }
    Published<std::optional<std::string>> &login() { return m_login; }
    Published<bool> &partial() { return m_partial; }
    Published<std::optional<Date>> &checked() { return m_checked; }
    Published<bool> &refreshing() { return m_refreshing; }
    bool isDemo() const { return m_isDemo; }

    void open(const GitHubPullRequest &pullRequest);
    // Only an https address is opened; the second look follows either way.
    void open(std::string_view address);
    // A reading shows it instead of live data; none ends the demo.
    void showDemo(const std::optional<GitHubPullsReading> &reading, std::optional<Date> checked = std::nullopt);

    // The poller's work: one reading at a time, none in demo mode.
    void look();

private:
    GitHubPullsMonitor(Read read, GitHubMonitorEnvironment environment);

    void finish(GitHubPullsReading reading);
    void apply(const GitHubPullsReading &reading);
    void lookSoon();

    Read m_read;
    Published<GitHubAccountState> m_state;
    Published<std::vector<GitHubPullRequest>> m_reviews;
    Published<std::vector<GitHubPullRequest>> m_mine;
    Published<int64_t> m_reviewTotal { 0 };
    Published<int64_t> m_mineTotal { 0 };
    Published<std::optional<std::string>> m_login;
    Published<bool> m_partial { false };
    Published<std::optional<Date>> m_checked;
    Published<bool> m_refreshing { false };
    bool m_isDemo = false;
    WorkItemHandle m_soon;
};

} // namespace tarnwick
