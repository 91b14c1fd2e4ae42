/*
 * Runs the calendar reads and publishes what they bring. look() marks a read as under way and
 * sends it to the background; finish() receives the result on the main queue, applies it, picks
 * the next poll interval and tells the listener. In demo mode look() starts no read, and one that
 * was already running is dropped when it lands.
 */
#include <TarnwickKit/GitHub/GitHubContributionsMonitor.h>

#include <TarnwickKit/GitHub/GitHubWeb.h>

namespace tarnwick {

GitHubContributionsMonitor &GitHubContributionsMonitor::shared()
{
    // Never released: a reading under way may still land after the process began to end.
    static const auto *const monitor = new std::shared_ptr<GitHubContributionsMonitor>(
        make([] { return GitHubContributionsReader::read(); }, GitHubMonitorEnvironment::system()));
    return **monitor;
}

// look() and the poller use weak_from_this(), which needs an object owned by a shared_ptr. The
// constructor is private, so std::make_shared could not reach it.
std::shared_ptr<GitHubContributionsMonitor> GitHubContributionsMonitor::make(Read read, GitHubMonitorEnvironment environment)
{
    return std::shared_ptr<GitHubContributionsMonitor>(
        new GitHubContributionsMonitor(std::move(read), std::move(environment)));
}

GitHubContributionsMonitor::GitHubContributionsMonitor(Read read, GitHubMonitorEnvironment environment)
    : GitHubPolledMonitor(std::move(environment))
    , m_read(std::move(read))
{
}

void GitHubContributionsMonitor::notifyLook()
{
    if (onLook)
        onLook();
}

void GitHubContributionsMonitor::look()
{
    if (m_looking)
        return;
    if (m_isDemo) {
        notifyLook();
        return;
    }
    m_looking = true;
    m_environment.readThenFinish(weak_from_this(), m_read,
                                 [](GitHubContributionsMonitor &monitor, GitHubContributionsReading reading) {
                                     monitor.finish(std::move(reading));
                                 });
}

void GitHubContributionsMonitor::finish(GitHubContributionsReading reading)
{
    // Cleared before the demo check: a read that lands during a demo would otherwise leave the
    // flag set, and look() would return early from then on.
    m_looking = false;
    if (m_isDemo)
        return;
    apply(reading);
    poller().setInterval(reading.state.kind == GitHubAccountState::Kind::offline ? offlineInterval : interval);
    notifyLook();
}

// A state that neither clears nor is ready leaves the calendar and its time as they were. Each
// ready reading renews the time, even when the calendar is unchanged.
void GitHubContributionsMonitor::apply(const GitHubContributionsReading &reading)
{
    m_state.setIfChanged(reading.state);
    if (reading.state.clearsShown()) {
        m_contributions.set(std::nullopt);
        m_checked.set(std::nullopt);
    } else if (reading.state.kind == GitHubAccountState::Kind::ready) {
        m_contributions.setIfChanged(reading.contributions);
        m_checked.set(m_environment.clock->now());
    }
}

void GitHubContributionsMonitor::openProfile()
{
    if (m_isDemo)
        return;
    const auto &shown = m_contributions.value();
    m_environment.openURL(shown && shown->profile ? *shown->profile : std::string(GitHubWeb::address));
}

void GitHubContributionsMonitor::showDemo(const std::optional<GitHubContributionsReading> &reading,
                                          std::optional<Date> checked)
{
    m_isDemo = reading.has_value();
    // Ending the demo applies a signed-out reading in place of the demo's, and the state is then
    // set to unknown.
    apply(reading.value_or(GitHubContributionsReading { GitHubAccountState::signedOut(), std::nullopt }));
    if (!reading)
        m_state.setIfChanged(GitHubAccountState::unknown());
    // apply() has just stored the current time; a time given by the caller replaces it.
    if (reading && reading->state.kind == GitHubAccountState::Kind::ready)
        m_checked.set(checked.value_or(m_environment.clock->now()));
    // m_isDemo is already false here, so a look started now can read live data.
    if (!reading && poller().isWanted())
        poller().lookNow();
    notifyLook();
}

} // namespace tarnwick
