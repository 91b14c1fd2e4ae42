/*
 * Checks whether a web address answers, and how. check drives up to three calls of probe: a first
 * request, a GET when HEAD was refused, and one retry after a transient failure. probe turns the
 * client's result into either a status with its latency or a failure, which checkFailureFrom maps
 * from the HTTP error. checkInBackground runs the same sequence on its own thread and posts the
 * outcome to a queue.
 */
#include <TarnwickKit/Developer/EndpointProber.h>

#include <chrono>
#include <thread>

namespace tarnwick {

std::string_view message(EndpointCheckFailure failure)
{
    switch (failure) {
    case EndpointCheckFailure::timedOut:
        return "Timed out";
    case EndpointCheckFailure::noHost:
        return "Host not found";
    case EndpointCheckFailure::refused:
        return "Can\u2019t connect";
    case EndpointCheckFailure::lost:
        return "Connection lost";
    case EndpointCheckFailure::insecure:
        return "TLS error";
    case EndpointCheckFailure::plainHTTP:
        return "Needs https";
    case EndpointCheckFailure::offline:
        return "No connection";
    case EndpointCheckFailure::badResponse:
        return "Bad response";
    case EndpointCheckFailure::other:
        return "No answer";
    }
    return {};
}

bool isTransient(EndpointCheckFailure failure)
{
    // Decides whether check tries again. A time-out is not in the list, so an endpoint that used
    // up its limit is not waited for a second time.
    return failure == EndpointCheckFailure::noHost || failure == EndpointCheckFailure::refused
        || failure == EndpointCheckFailure::lost || failure == EndpointCheckFailure::other;
}

EndpointCheckFailure checkFailureFrom(HttpError error)
{
    switch (error) {
    case HttpError::timedOut:
        return EndpointCheckFailure::timedOut;
    case HttpError::noHost:
        return EndpointCheckFailure::noHost;
    case HttpError::refused:
        return EndpointCheckFailure::refused;
    case HttpError::lost:
        return EndpointCheckFailure::lost;
    case HttpError::tls:
        return EndpointCheckFailure::insecure;
    case HttpError::refusedByPolicy:
        return EndpointCheckFailure::plainHTTP;
    case HttpError::offline:
        return EndpointCheckFailure::offline;
    case HttpError::badResponse:
        return EndpointCheckFailure::badResponse;
    // These share the general failure, which isTransient accepts, so check may retry them.
    case HttpError::unsupportedScheme:
    case HttpError::tooLarge:
    case HttpError::other:
        return EndpointCheckFailure::other;
    }
    return EndpointCheckFailure::other;
}

bool EndpointCheckResult::isUpStatus(int status)
{
    // 401 and 403 count as up because a server that asks for credentials or denies access has
    // still answered; 404 and 500 do not.
    return (status >= 200 && status <= 399) || status == 401 || status == 403;
}

bool EndpointCheckResult::isUp() const
{
    // A check that failed without a status is not up.
    return status && isUpStatus(*status);
}

EndpointProber::EndpointProber() : EndpointProber(Options {}) { }

EndpointProber::EndpointProber(Options options) : m_options(std::move(options)) { }

void EndpointProber::sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

EndpointProbeAnswer EndpointProber::probe(const std::string &url, HttpMethod method) const
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = m_options.timeout;
    request.maxRedirects = maxRedirects;
    // The policy is captured by value, so the callback does not depend on this prober.
    request.allows = [policy = m_options.policy](const std::string &hop) { return policy.allowsLoad(hop); };
    request.readsBody = false;
    const auto result = HttpClient::perform(request);
    if (const auto *error = std::get_if<HttpError>(&result))
        return { std::nullopt, std::nullopt, checkFailureFrom(*error) };
    const auto &response = std::get<HttpResponse>(result);
    return { static_cast<int>(response.status), response.latency, std::nullopt };
}

EndpointCheck EndpointProber::check(const std::string &url, bool preferGET, bool retry) const
{
    auto answer = probe(url, preferGET ? HttpMethod::get : HttpMethod::head);
    bool usedGET = preferGET;
    // A 4xx or 501 answer to HEAD may concern the method and not the address, so GET gets to
    // decide.
    const bool refusesHead = answer.status && (*answer.status == 501 || (*answer.status >= 400 && *answer.status <= 499));
    if (!preferGET && refusesHead) {
        answer = probe(url, HttpMethod::get);
        // Tells the caller whether GET is the method to prefer next time. HEAD 405 then GET 200
        // gives true; HEAD 404 then GET 404 gives false, though the GET answer is the one
        // reported.
        usedGET = answer.status && ((*answer.status >= 200 && *answer.status <= 399) || *answer.status == 405 || *answer.status == 501);
    }
    // An answer with any status, even 500, carries no failure and is not retried.
    if (retry && answer.failure && isTransient(*answer.failure)) {
        m_options.wait(m_options.retryDelay);
        answer = probe(url, usedGET ? HttpMethod::get : HttpMethod::head);
    }
    // The time is taken after the last probe, so it includes any retry delay.
    return { { m_options.clock->now(), answer.status, answer.latency, answer.failure }, usedGET };
}

void EndpointProber::checkInBackground(const std::string &url, bool preferGET, bool retry,
                                       std::function<void(EndpointCheck)> completion, Queue &resultQueue) const
{
    // One thread per check, so that the endpoints of one look are checked side by side.
    std::thread([prober = *this, url, preferGET, retry, completion = std::move(completion), &resultQueue]() mutable {
        auto outcome = prober.check(url, preferGET, retry);
        resultQueue.async([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
            completion(std::move(outcome));
        });
    }).detach();
}

} // namespace tarnwick
