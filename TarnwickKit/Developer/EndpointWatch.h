#pragma once

#include <TarnwickKit/Developer/DevPoller.h>
#include <TarnwickKit/Developer/EndpointProber.h>
#include <TarnwickPlatform/Network/NetworkReachability.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the watch knows of one endpoint.
struct EndpointHealth
{
    static constexpr std::size_t latencyLimit = 20;

    std::optional<EndpointCheckResult> verdict {}; // the last result that was not an offline failure
    std::optional<Date> since {}; // start of the current run of up (or of down) results
    bool offline = false; // the last attempt found no network
    std::vector<std::optional<double>> latencies {}; // one per attempt, oldest first; none unless up

    // Adds one result; a run restarts on a change of up-ness or after more than `gap` seconds.
    void record(const EndpointCheckResult &result, double gap);

    friend bool operator==(const EndpointHealth &, const EndpointHealth &) = default;
};

enum class EndpointVerdict { checking, up, down, unknown };

std::string_view title(EndpointVerdict verdict);
// Of the health a URL has in the watch's states; none before its first check ends.
EndpointVerdict verdictOf(const std::optional<EndpointHealth> &health);

// The shared monitor of the web endpoints that clients list: each wanted URL is checked when it
// is added and then about once a minute, and rechecked when the network comes back after it was
// found offline. Keyed by the URL's absolute text. Main thread only.
class EndpointWatch : public std::enable_shared_from_this<EndpointWatch>
{
public:
    using States = std::map<std::string, EndpointHealth>;
    // Checks one URL off the main thread and hands the outcome back on the main queue.
    using Checker = std::function<void(const std::string &url, bool preferGET, bool retry,
                                       std::function<void(EndpointCheck)> completion)>;

    static constexpr double interval = 60;
    static constexpr double dueAfter = 45; // a URL's next check, after its last one started
    static constexpr double sinceGap = 180;

    struct Collaborators
    {
        Checker checker;
        // Asked for the network monitor when one is first needed.
        std::function<std::shared_ptr<NetworkReachability>()> network;
        TarnwickActivity *activity;
        const Clock *clock;
    };

    static EndpointWatch &shared();
    static std::shared_ptr<EndpointWatch> make(Collaborators collaborators);

    EndpointWatch(const EndpointWatch &) = delete;
    EndpointWatch &operator=(const EndpointWatch &) = delete;

    Published<States> &states() { return m_states; }
    bool isDemo() const { return m_isDemo; }
    bool isWatchingNetwork() const { return m_network.isActive(); }

    // An empty or missing list removes the key.
    void setWanted(const std::optional<std::vector<std::string>> &urls, const std::string &key);
    void refresh();
    // Drops what is known of the URL; a check under way still records its result.
    void forget(const std::string &url);
    void setDemo(const std::optional<States> &states);

private:
    explicit EndpointWatch(Collaborators collaborators) : m_collaborators(std::move(collaborators)) { }

    DevPoller &poller();
    std::vector<std::string> uniqueWanted() const;
    void lookDue();
    void check(const std::vector<std::string> &urls);
    void apply(const EndpointCheckResult &result, const std::string &key, bool usedGET);
    void watchNetwork(bool on);
    void recheckOffline();

    Collaborators m_collaborators;
    Published<States> m_states;
    bool m_isDemo = false;
    std::map<std::string, std::vector<std::string>> m_wanted;
    std::set<std::string> m_checking;
    std::map<std::string, Date> m_asked;
    std::set<std::string> m_wantsGET;
    std::shared_ptr<NetworkReachability> m_reachability;
    Subscription m_network;
    std::shared_ptr<DevPoller> m_poller;
};

} // namespace tarnwick
