/*
 * Polls workflow runs through an injected read function and publishes the outcome to the views.
 * look() starts a read unless one is under way or a demo is shown, finish() takes its result and
 * sets the next polling interval, and apply() decides what becomes visible. Demo readings go
 * through the same apply(), so they follow the same display rules as live ones.
 */
#include <TarnwickKit/GitHub/GitHubActionsMonitor.h>

#include <algorithm>

namespace tarnwick {

GitHubActionsMonitor &GitHubActionsMonitor::shared()
{
    // Never released: a reading under way may still land after the process began to end.
    static const auto *const monitor = new std::shared_ptr<GitHubActionsMonitor>(make(
        [](const std::vector<std::string> &picked, const std::optional<std::vector<std::string>> &known) {
            return GitHubActionsReader::read(picked, known);
        },
        GitHubMonitorEnvironment::system()));
    return **monitor;
}

std::shared_ptr<GitHubActionsMonitor> GitHubActionsMonitor::make(Read read, GitHubMonitorEnvironment environment)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<GitHubActionsMonitor>(new GitHubActionsMonitor(std::move(read), std::move(environment)));
}

GitHubActionsMonitor::GitHubActionsMonitor(Read read, GitHubMonitorEnvironment environment)
    : GitHubPolledMonitor(std::move(environment))
    , m_read(std::move(read))
{
}

void GitHubActionsMonitor::setPicked(std::vector<std::string> picked)
{
    if (picked == m_picked)
        return;
    m_picked = std::move(picked);
    if (poller().isWanted())
        poller().lookNow();
}

bool GitHubActionsMonitor::hasActive() const
{
    const auto &runs = m_runs.value();
    return std::any_of(runs.begin(), runs.end(),
                       [](const auto &run) { return GitHubWorkflowRunStatus::isActive(run.status); });
}

void GitHubActionsMonitor::look()
{
    if (m_refreshing.value() || m_isDemo)
        return;
    m_refreshing.set(true);
    std::vector<std::string> picked = m_picked;
    std::optional<std::vector<std::string>> known;
    // The age counts from the listing itself, since reads that reuse it don't renew it: with reads
    // 180 s apart, a listing is reused at 180, 360 and 540 s and made afresh at 720 s.
    if (m_found && m_environment.clock->now().secondsSince(m_found->second) < foundLifetime)
        known = m_found->first;
    if (!picked.empty())
        known.reset();
    const bool listed = picked.empty() && !known;
    // The read works on copies and never touches the monitor; `picked` comes back to finish() to
    // be compared with the list of that moment.
    m_environment.readThenFinish(
        weak_from_this(),
        [read = m_read, picked, known] { return read(picked, known); },
        [picked, listed](GitHubActionsMonitor &monitor, GitHubActionsReading reading) {
            monitor.finish(std::move(reading), picked, listed);
        });
}

void GitHubActionsMonitor::finish(GitHubActionsReading reading, const std::vector<std::string> &picked, bool listed)
{
    m_refreshing.set(false);
    // A demo may have begun during the read; its late result must not replace the demo's data.
    if (m_isDemo)
        return;
    if (listed && reading.state.kind == GitHubAccountState::Kind::ready) {
        m_found = std::make_pair(reading.repositories, m_environment.clock->now());
        m_recent.setIfChanged(reading.repositories);
    }
    apply(reading);
    poller().setInterval(GitHubActionsReader::interval(reading));
    // A setPicked() during the read got nowhere, because look() returns while m_refreshing is set,
    // so the new list is read now.
    if (m_picked != picked && poller().isWanted())
        poller().lookNow();
}

void GitHubActionsMonitor::apply(const GitHubActionsReading &reading)
{
    if (reading.state == m_state.value() && reading.state.keepsShown())
        return;
    m_state.setIfChanged(reading.state);
    if (reading.state.clearsShown()) {
        clear();
        return;
    }
    // Only `ready` gets past here, so m_checked keeps the time of the last good reading.
    if (reading.state.keepsShown())
        return;
    m_runs.setIfChanged(reading.runs);
    m_repositories.setIfChanged(reading.repositories);
    m_partial.setIfChanged(reading.partial);
    m_checked.set(m_environment.clock->now());
}

void GitHubActionsMonitor::clear()
{
    m_runs.set({});
    m_repositories.set({});
    m_recent.set({});
    m_found.reset();
    m_partial.set(false);
    m_checked.set(std::nullopt);
}

void GitHubActionsMonitor::open(const GitHubWorkflowRun &run)
{
    m_environment.openURL(run.url);
    // Opening several runs in a row leaves one second look, 20 s after the last.
    if (m_soon)
        m_soon->cancel();
    m_soon = Queue::main().asyncAfter(secondLookDelay, [weak = weak_from_this()] {
        const auto monitor = weak.lock();
        if (monitor && monitor->poller().isWanted())
            monitor->poller().lookNow();
    });
}

void GitHubActionsMonitor::showDemo(const std::optional<GitHubActionsReading> &reading, std::vector<std::string> recent)
{
    m_isDemo = reading.has_value();
    m_found.reset();
    if (reading) {
        apply(*reading);
        m_recent.setIfChanged(std::move(recent));
        return;
    }
    // Signed out is applied only to empty the demo's data through clear(); the state then becomes
    // unknown until a live reading lands.
    apply({ GitHubAccountState::signedOut(), {}, {}, false });
    m_state.setIfChanged(GitHubAccountState::unknown());
    if (poller().isWanted())
        poller().lookNow();
}

} // namespace tarnwick
