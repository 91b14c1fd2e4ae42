/*
 * Keeps the published pull request values in step with readings made by a supplied function.
 * `look` starts one reading, `finish` receives it and sets the poller's pace, and `apply` decides
 * which published values change. Opening an address or ending a demo asks the poller for another
 * look, provided it is still wanted. The demo flag is tested at both ends of a reading, so one
 * that lands during a demo does not replace what is shown.
 */
#include <TarnwickKit/GitHub/GitHubPullsMonitor.h>

#include <TarnwickKit/GitHub/GitHubWeb.h>

namespace tarnwick {

GitHubPullsMonitor &GitHubPullsMonitor::shared()
{
    // Never released: a reading under way may still land after the process began to end.
    static const auto *const monitor = new std::shared_ptr<GitHubPullsMonitor>(
        make([] { return GitHubPullsReader::read(); }, GitHubMonitorEnvironment::system()));
    return **monitor;
}

std::shared_ptr<GitHubPullsMonitor> GitHubPullsMonitor::make(Read read, GitHubMonitorEnvironment environment)
{
    return std::shared_ptr<GitHubPullsMonitor>(new GitHubPullsMonitor(std::move(read), std::move(environment)));
}

GitHubPullsMonitor::GitHubPullsMonitor(Read read, GitHubMonitorEnvironment environment)
    : GitHubPolledMonitor(std::move(environment))
    , m_read(std::move(read))
{
}

void GitHubPullsMonitor::open(const GitHubPullRequest &pullRequest)
{
    open(std::string_view(pullRequest.url));
}

void GitHubPullsMonitor::open(std::string_view address)
{
    const auto parsed = GitHubWebAddress::parse(address);
    if (parsed && parsed->isHTTPS())
        m_environment.openURL(parsed->text);
    lookSoon();
}

void GitHubPullsMonitor::look()
{
    if (m_refreshing.value() || m_isDemo)
        return;
    // Set before the reading starts, because this flag is what turns away a second `look` until
    // `finish` clears it.
    m_refreshing.set(true);
    m_environment.readThenFinish(weak_from_this(), m_read,
                                 [](GitHubPullsMonitor &monitor, GitHubPullsReading reading) {
                                     monitor.finish(std::move(reading));
                                 });
}

void GitHubPullsMonitor::finish(GitHubPullsReading reading)
{
    // Cleared ahead of the demo test: a reading that lands during a demo would otherwise leave the
    // flag set and block every `look` after the demo.
    m_refreshing.set(false);
    if (m_isDemo)
        return;
    apply(reading);
    poller().setInterval(reading.state.kind == GitHubAccountState::Kind::offline ? offlineInterval : interval);
}

void GitHubPullsMonitor::apply(const GitHubPullsReading &reading)
{
    if (reading.state == m_state.value() && reading.state.keepsShown())
        return;
    m_state.setIfChanged(reading.state);
    if (reading.state.clearsShown()) {
        m_reviews.set({});
        m_mine.set({});
        m_reviewTotal.set(0);
        m_mineTotal.set(0);
        m_login.set(std::nullopt);
        m_checked.set(std::nullopt);
        m_partial.set(false);
        return;
    }
    // A state that keeps the lists has been published above; lists, totals and the time of the
    // last good reading stay as they were.
    if (reading.state.keepsShown())
        return;
    m_reviews.setIfChanged(reading.reviews);
    m_mine.setIfChanged(reading.mine);
    m_reviewTotal.setIfChanged(reading.reviewTotal);
    m_mineTotal.setIfChanged(reading.mineTotal);
    m_login.setIfChanged(reading.login);
    m_partial.setIfChanged(reading.partial);
    // Set even when the lists are equal, since the time tells when they were last confirmed.
    m_checked.set(m_environment.clock->now());
}

void GitHubPullsMonitor::lookSoon()
{
    // One look stays pending at most: openings at 0 and 40 seconds give a single look at 100.
    if (m_soon)
        m_soon->cancel();
    m_soon = Queue::main().asyncAfter(secondLookDelay, [weak = weak_from_this()] {
        const auto monitor = weak.lock();
        if (monitor && monitor->poller().isWanted())
            monitor->poller().lookNow();
    });
}

void GitHubPullsMonitor::showDemo(const std::optional<GitHubPullsReading> &reading, std::optional<Date> checked)
{
    m_isDemo = reading.has_value();
    // Ending a demo sends an empty signed-out reading through `apply`; the state then becomes
    // unknown until a live reading lands.
    apply(reading.value_or(GitHubPullsReading::empty(GitHubAccountState::signedOut())));
    if (!reading) {
        m_state.setIfChanged(GitHubAccountState::unknown());
        if (poller().isWanted())
            poller().lookNow();
        return;
    }
    // Follows `apply`, which stamps the present time itself, so that a given demo time prevails.
    if (reading->state.kind == GitHubAccountState::Kind::ready)
        m_checked.set(checked.value_or(m_environment.clock->now()));
}

} // namespace tarnwick
