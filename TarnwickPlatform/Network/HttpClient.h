#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

enum class HttpMethod { get, head };

// Why a request ended without an answer we could use.
enum class HttpError {
    timedOut, // the total time limit passed
    noHost, // the name did not resolve
    refused, // nothing accepted the connection
    lost, // the connection broke before the head was in
    tls, // certificate or TLS handshake failure
    offline, // no route to the network at all
    badResponse, // what came back was not HTTP
    refusedByPolicy, // the caller's policy refused the address (first request or a redirect)
    unsupportedScheme, // an address, or a redirect's target, that is not http or https
    tooLarge, // the body passed the caller's size limit
    other,
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string url {};
    HttpMethod method = HttpMethod::get;
    HttpHeaders headers {}; // sent as given, in order
    double timeout = 10; // seconds for the whole exchange, every redirect hop included
    // Seconds a hop may wait for its connection or its next byte, rounded up to whole seconds;
    // 0 for no limit but `timeout`.
    double idleTimeout = 0;
    int maxRedirects = 5; // hops followed; the response after the last one allowed is the answer
    // Asked before every request, the first and each redirect's target: false refuses the hop.
    std::function<bool(const std::string &url)> allows {};
    bool readsBody = true; // false: the exchange ends as soon as the head is in
    std::size_t maxBodyBytes = 8 * 1024 * 1024;
};

struct HttpResponse
{
    long status = 0;
    HttpHeaders headers {}; // of the final response, names as sent
    std::string body {};
    std::string url {}; // the address that gave the final response
    double latency = 0; // seconds from the start of the first request to the final head
    int redirects = 0; // hops followed

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

using HttpResult = std::variant<HttpResponse, HttpError>;

namespace HttpClient {

// One exchange over http or https on a fresh connection each hop: no cookies, no cache, no
// stored or offered credentials, the server's certificate checked. Redirects are followed here,
// hop by hop, so that each target is checked. Blocks its thread: never call it on the main thread.
HttpResult perform(const HttpRequest &request);

} // namespace HttpClient

} // namespace tarnwick
