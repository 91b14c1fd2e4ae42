#pragma once

#include <TarnwickKit/GitHub/GitHubContributions.h>
#include <TarnwickKit/GitHub/GitHubMonitorEnvironment.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// The shared owner of the user's contribution calendar: reads while some client wants it, every
// 30 minutes (every 5 while offline), keeps the last calendar through failures, opens the
// profile page and can show a demo calendar. Main thread only.
class GitHubContributionsMonitor : public GitHubPolledMonitor<GitHubContributionsMonitor>
{
public:
    static constexpr double interval = 1800;
    static constexpr double offlineInterval = 300;

    using Read = std::function<GitHubContributionsReading()>;

    static GitHubContributionsMonitor &shared();
    static std::shared_ptr<GitHubContributionsMonitor> make(Read read, GitHubMonitorEnvironment environment);

    GitHubContributionsMonitor(const GitHubContributionsMonitor &) = delete;
    GitHubContributionsMonitor &operator=(const GitHubContributionsMonitor &) = delete;

    Published<GitHubAccountState> &state() { return m_state; }
    Published<std::optional<GitHubContributions>> &contributions() { return m_contributions; }
    Published<std::optional<Date>> &checked() { return m_checked; }
    // Called on the main thread after every look, live or demo.
    std::function<void()> onLook;
    bool isDemo() const { return m_isDemo; }
    bool isLooking() const { return m_looking; }

    void openProfile();
    // A reading shows it instead of live data; none ends the demo.
    void showDemo(const std::optional<GitHubContributionsReading> &reading, std::optional<Date> checked = std::nullopt);

    // The poller's work: one read at a time; in demo mode only `onLook`.
    void look();

private:
    GitHubContributionsMonitor(Read read, GitHubMonitorEnvironment environment);

    void finish(GitHubContributionsReading reading);
    void apply(const GitHubContributionsReading &reading);
    void notifyLook();

    Read m_read;
    Published<GitHubAccountState> m_state;
    Published<std::optional<GitHubContributions>> m_contributions;
    Published<std::optional<Date>> m_checked;
    bool m_isDemo = false;
    bool m_looking = false;
};

} // namespace tarnwick
