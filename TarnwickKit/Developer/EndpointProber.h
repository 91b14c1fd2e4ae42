#pragma once

#include <TarnwickKit/Developer/EndpointURL.h>
#include <TarnwickPlatform/Network/HttpClient.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class EndpointCheckFailure { timedOut, noHost, refused, lost, insecure, plainHTTP, offline, badResponse, other };

std::string_view message(EndpointCheckFailure failure);
// Worth one more try: the failures that one dropped connection or a DNS hiccup can cause.
bool isTransient(EndpointCheckFailure failure);
EndpointCheckFailure checkFailureFrom(HttpError error);

// One health check of a web endpoint: an answer (status and latency) or a failure.
struct EndpointCheckResult
{
    Date date {}; // when the check finished
    std::optional<int> status {};
    std::optional<double> latency {}; // seconds to the response head
    std::optional<EndpointCheckFailure> failure {};

    // 200 to 399, and 401 or 403: a protected endpoint that answers is up.
    bool isUp() const;
    static bool isUpStatus(int status);

    friend bool operator==(const EndpointCheckResult &, const EndpointCheckResult &) = default;
};

// What one request gave: status and latency, or a failure.
struct EndpointProbeAnswer
{
    std::optional<int> status {};
    std::optional<double> latency {};
    std::optional<EndpointCheckFailure> failure {};

    friend bool operator==(const EndpointProbeAnswer &, const EndpointProbeAnswer &) = default;
};

struct EndpointCheck
{
    EndpointCheckResult result;
    bool usedGET = false; // the endpoint should be asked with GET from now on
};

// A light HTTP check of one endpoint: HEAD first (GET for servers that refuse it), a fresh
// connection every time, the body never read, at most five redirects, each hop held to the
// transport policy. Keeps nothing between checks.
class EndpointProber
{
public:
    static constexpr double timeout = 10;
    static constexpr double retryDelay = 2;
    static constexpr int maxRedirects = 5;

    struct Options
    {
        double timeout = EndpointProber::timeout;
        double retryDelay = EndpointProber::retryDelay;
        EndpointTransportPolicy policy = EndpointTransportPolicy::current();
        // Blocks the checking thread before a retry; replaced in tests.
        std::function<void(double seconds)> wait = sleepFor;
        const Clock *clock = &Clock::system();
    };

    EndpointProber();
    explicit EndpointProber(Options options);

    // Both block their thread for up to the time limit per request: never on the main thread.
    EndpointProbeAnswer probe(const std::string &url, HttpMethod method) const;
    EndpointCheck check(const std::string &url, bool preferGET, bool retry) const;

    // Checks on a thread of its own and hands the outcome to `resultQueue`.
    void checkInBackground(const std::string &url, bool preferGET, bool retry,
                           std::function<void(EndpointCheck)> completion, Queue &resultQueue = Queue::main()) const;

private:
    static void sleepFor(double seconds);

    Options m_options;
};

} // namespace tarnwick
