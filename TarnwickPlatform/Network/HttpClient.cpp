/*
 * Runs one HTTP exchange through libcurl and follows redirects itself, so that the scheme check
 * and the caller's policy see each target before a connection is made to it. `perform` loads the
 * library, then loops: it checks the address, runs one hop and resolves the Location into the next
 * address, until a response is no redirect or the budget is spent. During a hop libcurl calls back
 * into `onHeaderLine` and `onBody`, which fill the `Hop` that `performHop` reads afterwards and
 * may end the transfer early. One deadline and one start time span all hops. Nothing may go
 * through `curl()` before `loadCurl()` has succeeded.
 */
#include <TarnwickPlatform/Network/HttpClient.h>

#include <TarnwickPlatform/Runtime/Quitting.h>
#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace tarnwick {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Both ends are passed, so texts of different length compare unequal instead of reading past
    // the shorter one. The casts keep bytes above 127 from reaching `tolower` as negative numbers,
    // which is undefined.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// libcurl and the TLS stack under it are opened with the first request: most bars never make one.
#define TARNWICK_CURL_FUNCTIONS(X)       \
    X(globalInit, curl_global_init)      \
    X(free, curl_free)                   \
    X(url, curl_url)                     \
    X(urlSet, curl_url_set)              \
    X(urlGet, curl_url_get)              \
    X(urlCleanup, curl_url_cleanup)      \
    X(slistAppend, curl_slist_append)    \
    X(slistFreeAll, curl_slist_free_all) \
    X(easyInit, curl_easy_init)          \
    X(easySetopt, curl_easy_setopt)      \
    X(easyPerform, curl_easy_perform)    \
    X(easyGetinfo, curl_easy_getinfo)    \
    X(easyCleanup, curl_easy_cleanup)

struct CurlCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_CURL_FUNCTIONS)
};

// Null when libcurl is missing.
const CurlCalls *loadCurl()
{
    return OnDemandCalls<CurlCalls>::shared("libcurl.so.4");
}

// Only once `loadCurl()` gave the library.
const CurlCalls &curl()
{
    return *loadCurl();
}

// The deleters hold no state and look the library up again; a handle to delete exists only if the
// library was loaded.
struct CurlUrlDeleter
{
    void operator()(CURLU *url) const { curl().urlCleanup(url); }
};

struct CurlEasyDeleter
{
    void operator()(CURL *easy) const { curl().easyCleanup(easy); }
};

struct CurlListDeleter
{
    void operator()(curl_slist *list) const { curl().slistFreeAll(list); }
};

// The address as it will be asked: user information removed, so no credentials ever leave with
// it; none when it does not parse.
struct Address
{
    std::string url;
    std::string scheme;
};

// `text` resolved against `base` when relative (a redirect's Location).
std::optional<Address> addressFrom(const std::string &text, const std::string &base = {})
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl().url());
    if (!url)
        return std::nullopt;
    // With the base set first, the second set resolves against it: a base path of /a/b and a text
    // of "c" give /a/c. An absolute text replaces the base.
    if (!base.empty() && curl().urlSet(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (curl().urlSet(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // A null part clears it. This comes after resolving, so user information in a redirect's
    // Location is dropped as well.
    curl().urlSet(url.get(), CURLUPART_USER, nullptr, 0);
    curl().urlSet(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    char *scheme = nullptr;
    char *full = nullptr;
    if (curl().urlGet(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK
        || curl().urlGet(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) {
        // The scheme may already be allocated when the second call fails; `curl_free` accepts
        // null, so one path serves both failures.
        curl().free(scheme);
        return std::nullopt;
    }
    Address address { full, scheme };
    curl().free(scheme);
    curl().free(full);
    // `refusalOf` compares the scheme exactly, so it has to be in lower case by then.
    std::transform(address.scheme.begin(), address.scheme.end(), address.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return address;
}

// What one hop gathers while curl runs.
struct Hop
{
    const HttpRequest *request = nullptr;
    SteadyClock::time_point start;
    bool followsRedirects = false; // redirect budget left: a redirect's body is not wanted
    long status = 0;
    HttpHeaders headers;
    // Set at the empty line that ends a final head. `performHop` takes a transfer without it as
    // failed.
    bool headDone = false;
    // Tells a transfer ended on purpose from a broken one, since curl reports a write error when a
    // callback stops it.
    bool stoppedAtHead = false;
    bool bodyTooLarge = false;
    // Counted from the start of the whole exchange, so the time of earlier hops is included.
    double latency = 0;
    std::string body;
};

// Reads the three digits after the first space: "HTTP/1.1 204 No Content" gives 204, and "HTTP/2
// 200" works too because the version is not looked at. An ordinary header line gives none, which
// is how `onHeaderLine` tells the two apart.
std::optional<long> statusFromLine(std::string_view line)
{
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    const auto space = line.find(' ');
    // All three digits must be there: in "HTTP/1.1 20" the space is at 8, so 12 characters are
    // needed and only 11 exist.
    if (space == std::string_view::npos || line.size() < space + 4)
        return std::nullopt;
    long status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// The result is a view into `text` and lives no longer than its bytes. Line ends count as space,
// so an empty header line trims to nothing.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The Location of a redirect response; none for any other response.
std::optional<std::string> redirectLocation(const Hop &hop)
{
    // A 3xx without a usable Location, such as a usual 304, is a final answer and not a redirect.
    if (hop.status < 300 || hop.status > 399)
        return std::nullopt;
    for (const auto &[name, value] : hop.headers) {
        if (equalsIgnoringCase(name, "location") && !value.empty())
            return value;
    }
    return std::nullopt;
}

// Called once per header line; the empty line ends a head (1xx heads are skipped).
std::size_t onHeaderLine(char *data, std::size_t size, std::size_t count, void *context)
{
    auto &hop = *static_cast<Hop *>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (auto status = statusFromLine(line)) {
        hop.status = *status;
        // A status line begins a new head, so whatever an earlier 1xx head brought is dropped.
        hop.headers.clear();
        return length;
    }
    const auto content = trimmed(line);
    if (!content.empty()) {
        // Only the first colon separates, so a value with colons of its own, such as an address,
        // stays whole.
        const auto colon = content.find(':');
        if (colon != std::string_view::npos)
            hop.headers.emplace_back(std::string(trimmed(content.substr(0, colon))),
                                     std::string(trimmed(content.substr(colon + 1))));
        return length;
    }
    // This empty line closed only an interim head; the real status is still to come, so the head
    // must not count as done.
    if (hop.status >= 100 && hop.status < 200)
        return length;
    hop.headDone = true;
    hop.latency = std::chrono::duration<double>(SteadyClock::now() - hop.start).count();
    // Decided only here because the Location may be any line of the head. Once the redirect budget
    // is spent, the redirect is itself the answer and its body is read.
    const bool wantsBody = hop.request->readsBody && hop.request->method == HttpMethod::get
        && !(hop.followsRedirects && redirectLocation(hop));
    // A HEAD exchange has no body and ends by itself, so only a GET needs stopping.
    if (!wantsBody && hop.request->method == HttpMethod::get) {
        hop.stoppedAtHead = true;
        return 0; // ends the transfer before any of the body is read
    }
    return length;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *context)
{
    auto &hop = *static_cast<Hop *>(context);
    const std::size_t length = size * count;
    // Tested before appending, so the body never grows past the limit. With a limit of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 ends the transfer.
    if (hop.body.size() + length > hop.request->maxBodyBytes) {
        hop.bodyTooLarge = true;
        return 0;
    }
    hop.body.append(data, length);
    return length;
}

// A transfer gives up once the program has begun to end: libcurl asks at least once a second,
// however still the connection.
int endsWithTheProgram(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero answer makes curl abort, and `errorFrom` turns that code into `other`.
    return Quitting::hasBegun() ? 1 : 0;
}

// `osErrno` matters only for a failed connection, where it separates a missing route from a host
// that did not accept. Codes without a case, including an OK transfer that never completed a head,
// become `other`.
HttpError errorFrom(CURLcode code, long osErrno)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpError::noHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH ? HttpError::offline : HttpError::refused;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::lost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return HttpError::tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // also an HTTP/0.9 reply: the scheme was checked before
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpError::badResponse;
    default:
        return HttpError::other;
    }
}

std::unique_ptr<curl_slist, CurlListDeleter> headerList(const HttpHeaders &headers)
{
    std::unique_ptr<curl_slist, CurlListDeleter> list;
    for (const auto &[name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist *grown = curl().slistAppend(list.get(), line.c_str());
        // The append returns the head of the list, which after the first header is the pointer
        // already held. Letting go of it first keeps `reset` from freeing the list it is about to
        // own. On failure the result is null and the old list stays owned.
        if (grown) {
            (void)list.release();
            list.reset(grown);
        }
    }
    return list;
}

// One request on a connection of its own, without following anything.
std::variant<Hop, HttpError> performHop(const HttpRequest &request, const std::string &url,
                                        bool followsRedirects, double secondsLeft,
                                        SteadyClock::time_point start)
{
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl().easyInit());
    if (!easy)
        return HttpError::other;
    Hop hop;
    hop.request = &request;
    hop.start = start;
    hop.followsRedirects = followsRedirects;
    // curl keeps the pointer and does not copy the list, so this must live until the transfer is
    // over.
    const auto headers = headerList(request.headers);
    CURL *handle = easy.get();
    curl().easySetopt(handle, CURLOPT_URL, url.c_str());
    curl().easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // `perform` has to see each redirect to check it, so curl must not follow any itself.
    curl().easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    curl().easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl().easySetopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl().easySetopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // curl reads 0 as no limit, so a remainder below a millisecond is raised to 1: 0.0004 seconds
    // would otherwise become 0.
    curl().easySetopt(handle, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(secondsLeft * 1000)));
    if (request.idleTimeout > 0) {
        // 0.2 becomes 1 second and 2.5 becomes 3.
        const long idleSeconds = std::max(1L, static_cast<long>(std::ceil(request.idleTimeout)));
        curl().easySetopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds);
        // Less than one byte a second for that long ends the transfer as an operation timeout, so
        // a stalled hop is reported as `timedOut`.
        curl().easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl().easySetopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    }
    curl().easySetopt(handle, CURLOPT_NOBODY, request.method == HttpMethod::head ? 1L : 0L);
    curl().easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl().easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl().easySetopt(handle, CURLOPT_HEADERDATA, &hop);
    curl().easySetopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl().easySetopt(handle, CURLOPT_WRITEDATA, &hop);
    curl().easySetopt(handle, CURLOPT_XFERINFOFUNCTION, endsWithTheProgram);
    // curl calls the progress function only while this is off; without it the transfer would not
    // notice the program ending.
    curl().easySetopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl().easyPerform(handle);
    // Looked at before the code, which would show only a write error and end as `other`.
    if (hop.bodyTooLarge)
        return HttpError::tooLarge;
    // A write error counts as an answer only when `onHeaderLine` caused it after a complete head.
    const bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && hop.stoppedAtHead);
    if (!answered || !hop.headDone) {
        long osErrno = 0;
        curl().easyGetinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
        return errorFrom(code, osErrno);
    }
    return hop;
}

// The order matters: the policy is asked only about addresses that parsed and are http or https,
// with user information already removed.
std::optional<HttpError> refusalOf(const std::optional<Address> &address, const HttpRequest &request)
{
    if (!address)
        return HttpError::other;
    if (address->scheme != "http" && address->scheme != "https")
        return HttpError::unsupportedScheme;
    if (request.allows && !request.allows(address->url))
        return HttpError::refusedByPolicy;
    return std::nullopt;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

HttpResult HttpClient::perform(const HttpRequest &request)
{
    if (!loadCurl())
        return HttpError::other;
    const auto start = SteadyClock::now();
    // There is no base here, so a relative address does not parse and is refused as `other`.
    auto address = addressFrom(request.url);
    // Left only by returning. `redirects` is the number of hops followed so far: with a maximum of
    // 1, the second response is the answer even if it redirects again.
    for (int redirects = 0;; ++redirects) {
        if (auto refusal = refusalOf(address, request))
            return *refusal;
        // The hops share one limit: with a timeout of 10 and 3 seconds used, the next hop gets 7.
        const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (elapsed >= request.timeout)
            return HttpError::timedOut;
        const bool followsRedirects = redirects < request.maxRedirects;
        auto outcome = performHop(request, address->url, followsRedirects, request.timeout - elapsed, start);
        if (auto *error = std::get_if<HttpError>(&outcome))
            return *error;
        auto &hop = std::get<Hop>(outcome);
        const auto location = redirectLocation(hop);
        if (!followsRedirects || !location)
            return HttpResponse { hop.status, std::move(hop.headers), std::move(hop.body),
                                  address->url, hop.latency, redirects };
        // Resolved against the address just asked, not the first one. The check at the top of the
        // loop then judges it, and a Location that does not parse ends the exchange there.
        address = addressFrom(*location, address->url);
    }
}

} // namespace tarnwick
