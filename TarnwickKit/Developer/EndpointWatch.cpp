/*
 * Keeps the health of each endpoint that clients list and publishes it as one map. New URLs,
 * poller ticks, a returning network and manual refreshes all lead to check, which passes each URL
 * to the checker; the outcome comes back through apply into the published states. A URL is marked
 * in m_checking from one to the other, so it has at most one check under way. The maps have no
 * lock, so calls and completions must share one thread.
 */
#include <TarnwickKit/Developer/EndpointWatch.h>

#include <algorithm>

namespace tarnwick {

void EndpointHealth::record(const EndpointCheckResult &result, double gap)
{
    // A failed attempt still takes a slot, so the list stays one entry per attempt.
    latencies.push_back(result.isUp() ? result.latency : std::nullopt);
    if (latencies.size() > latencyLimit)
        latencies.erase(latencies.begin(), latencies.end() - latencyLimit);
    if (result.failure == EndpointCheckFailure::offline) {
        // Being offline says nothing about the endpoint, so the verdict and the start of its run
        // stay as they were.
        offline = true;
        return;
    }
    // Must run before the verdict is replaced. With a gap of 180, up results at 0, 60 and 300
    // seconds restart the run at 300, since 240 seconds went unobserved.
    if (!verdict || verdict->isUp() != result.isUp() || result.date.secondsSince(verdict->date) > gap)
        since = result.date;
    verdict = result;
    offline = false;
}

std::string_view title(EndpointVerdict verdict)
{
    switch (verdict) {
    case EndpointVerdict::checking:
        return "Checking";
    case EndpointVerdict::up:
        return "Up";
    case EndpointVerdict::down:
        return "Down";
    case EndpointVerdict::unknown:
        return "Not known";
    }
    return {};
}

// Offline outranks an older verdict. A verdict without a status is a failed request and counts as
// down.
EndpointVerdict verdictOf(const std::optional<EndpointHealth> &health)
{
    if (!health)
        return EndpointVerdict::checking;
    if (health->offline)
        return EndpointVerdict::unknown;
    if (!health->verdict)
        return EndpointVerdict::checking;
    if (!health->verdict->status)
        return EndpointVerdict::down;
    return EndpointCheckResult::isUpStatus(*health->verdict->status) ? EndpointVerdict::up : EndpointVerdict::down;
}

EndpointWatch &EndpointWatch::shared()
{
    static const std::shared_ptr<EndpointWatch> watch = make({
        [](const std::string &url, bool preferGET, bool retry, std::function<void(EndpointCheck)> completion) {
            EndpointProber().checkInBackground(url, preferGET, retry, std::move(completion));
        },
        [] { return NetworkReachability::system(); },
        &TarnwickActivity::shared(),
        &Clock::system(),
    });
    return *watch;
}

// The constructor is private, which rules out std::make_shared. Shared ownership is required,
// because the callbacks rely on weak_from_this.
std::shared_ptr<EndpointWatch> EndpointWatch::make(Collaborators collaborators)
{
    return std::shared_ptr<EndpointWatch>(new EndpointWatch(std::move(collaborators)));
}

// Made on first use, since weak_from_this is still empty inside the constructor.
DevPoller &EndpointWatch::poller()
{
    if (!m_poller) {
        std::weak_ptr<EndpointWatch> weak = weak_from_this();
        m_poller = DevPoller::make(
            interval,
            [weak] {
                if (const auto watch = weak.lock())
                    watch->lookDue();
            },
            *m_collaborators.activity, *m_collaborators.clock);
    }
    return *m_poller;
}

// Order follows the sorted keys, then each client's list; a repeated URL keeps its first place.
std::vector<std::string> EndpointWatch::uniqueWanted() const
{
    std::vector<std::string> urls;
    std::set<std::string> seen;
    for (const auto &[key, list] : m_wanted) {
        for (const auto &url : list) {
            if (seen.insert(url).second)
                urls.push_back(url);
        }
    }
    return urls;
}

void EndpointWatch::setWanted(const std::optional<std::vector<std::string>> &urls, const std::string &key)
{
    // Taken before the lists change, so a URL another client already wants is not checked again as
    // new.
    const auto before = uniqueWanted();
    const std::set<std::string> wantedBefore(before.begin(), before.end());
    if (urls && !urls->empty())
        m_wanted[key] = *urls;
    else
        m_wanted.erase(key);
    poller().setWanted(key, m_wanted.contains(key));
    std::vector<std::string> added;
    for (const auto &url : uniqueWanted()) {
        if (!wantedBefore.contains(url))
            added.push_back(url);
    }
    check(added);
    watchNetwork(!poller().keys().empty());
}

// The limit of 45 seconds is below the 60-second tick: a URL asked 50 seconds ago is due, one
// added 20 seconds ago waits for the next tick.
void EndpointWatch::lookDue()
{
    const Date now = m_collaborators.clock->now();
    std::vector<std::string> due;
    for (const auto &url : uniqueWanted()) {
        const auto asked = m_asked.find(url);
        if (asked == m_asked.end() || now.secondsSince(asked->second) >= dueAfter)
            due.push_back(url);
    }
    check(due);
}

void EndpointWatch::check(const std::vector<std::string> &urls)
{
    if (m_isDemo)
        return;
    for (const auto &url : urls) {
        // A failed insert means a check of this URL is still running.
        if (!m_checking.insert(url).second)
            continue;
        m_asked[url] = m_collaborators.clock->now();
        const bool preferGET = m_wantsGET.contains(url);
        const auto health = m_states.value().find(url);
        // A retry is asked for on the first verdict or when the endpoint was last up, so one brief
        // failure need not turn it down; a known-down endpoint gets none.
        const bool retry = health == m_states.value().end() || !health->second.verdict
            || health->second.verdict->isUp();
        std::weak_ptr<EndpointWatch> weak = weak_from_this();
        m_collaborators.checker(url, preferGET, retry, [weak, url](EndpointCheck outcome) {
            if (const auto watch = weak.lock())
                watch->apply(outcome.result, url, outcome.usedGET);
        });
    }
}

void EndpointWatch::apply(const EndpointCheckResult &result, const std::string &key, bool usedGET)
{
    // Comes before the demo test; otherwise the URL would stay marked and never be checked again.
    m_checking.erase(key);
    if (m_isDemo)
        return;
    if (usedGET)
        m_wantsGET.insert(key);
    auto states = m_states.value();
    auto &health = states[key];
    health.record(result, sinceGap);
    m_states.setIfChanged(std::move(states));
}

void EndpointWatch::watchNetwork(bool on)
{
    if (on && !m_network.isActive()) {
        // The monitor is kept after a cancel and started again later.
        if (!m_reachability)
            m_reachability = m_collaborators.network();
        std::weak_ptr<EndpointWatch> weak = weak_from_this();
        m_network = m_reachability->start([weak](bool satisfied) {
            const auto watch = weak.lock();
            if (watch && satisfied)
                watch->recheckOffline();
        });
    } else if (!on && m_network.isActive()) {
        m_network.cancel();
    }
}

void EndpointWatch::recheckOffline()
{
    std::vector<std::string> offline;
    for (const auto &url : uniqueWanted()) {
        const auto health = m_states.value().find(url);
        if (health != m_states.value().end() && health->second.offline)
            offline.push_back(url);
    }
    check(offline);
}

// Ignores how recently a URL was asked, but check still skips those under way.
void EndpointWatch::refresh()
{
    check(uniqueWanted());
}

// Leaves m_checking alone, so a running check still blocks a second one.
void EndpointWatch::forget(const std::string &url)
{
    if (m_states.value().contains(url)) {
        auto states = m_states.value();
        states.erase(url);
        m_states.set(std::move(states));
    }
    m_asked.erase(url);
    m_wantsGET.erase(url);
}

void EndpointWatch::setDemo(const std::optional<States> &states)
{
    // Set before the call to check, which does nothing in demo mode. Leaving the demo clears the
    // states and checks every wanted URL afresh.
    m_isDemo = states.has_value();
    m_states.set(states.value_or(States {}));
    if (!states)
        check(uniqueWanted());
}

} // namespace tarnwick
