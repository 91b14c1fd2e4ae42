/*
 * Runs EndpointProber against local HTTP servers whose answer is dictated by the request path,
 * then checks the reported result and the requests the server saw. The order of HEAD and GET shows
 * when the prober falls back, and the recorded waits show when it retries. Waiting and the clock
 * are replaced by the fixture, so a retry costs no real time and dates can be compared exactly.
 * Two plain tables at the end pin which failures are transient and which statuses count as up.
 */
#include <Support/LocalHttpServer.h>

#include <TarnwickKit/Developer/EndpointProber.h>
#include <TarnwickPlatform/Runtime/ManualLoop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarnwick;

namespace {

// "/H/G" answers HEAD with status H and GET with status G; "/loop" redirects to itself;
// "/slow" answers late; "/plain" redirects to plain http on a host the policy refuses.
test::HttpReply route(const test::HttpRequestSeen &request)
{
    if (request.target == "/loop")
        return { 302, { { "Location", "/loop" } }, "" };
    if (request.target == "/slow")
        return { 200, {}, "", 2 };
    if (request.target == "/plain")
        return { 301, { { "Location", "http://plain.example.com/" } }, "" };
    // The search starts at 1 to skip the leading slash. For "/405/200" the second slash is at 4,
    // so HEAD gets characters 1 to 3, "405", and GET the rest, "200". A path without two numbers
    // makes std::stoi throw.
    const auto split = request.target.find('/', 1);
    const auto head = std::stoi(request.target.substr(1, split - 1));
    const auto get = std::stoi(request.target.substr(split + 1));
    return { request.method == "HEAD" ? head : get, {}, std::string(64 * 1024, 'x') };
}

class EndpointProberTest : public testing::Test
{
protected:
    // Records each requested wait instead of sleeping, so the length of waits is the number of
    // retries. The callback and clock point into the fixture, so a prober must not be used after
    // its test ends.
    EndpointProber prober(double timeout = EndpointProber::timeout)
    {
        return EndpointProber({ .timeout = timeout, .wait = [this](double seconds) { waits.push_back(seconds); },
                                .clock = &loop.clock() });
    }

    std::vector<std::string> methods() const
    {
        std::vector<std::string> seen;
        for (const auto &request : server.requests())
            seen.push_back(request.method);
        return seen;
    }

    ManualLoop loop;
    std::vector<double> waits;
    // GoogleTest builds a new fixture for each test, so the request count starts at zero every
    // time.
    test::LocalHttpServer server { route };
};

struct FallbackCase
{
    const char *path;
    // Skips HEAD altogether: the case with this set expects a lone GET.
    bool preferGET;
    int status;
    bool up;
    // Not the same as a GET having been sent. After 404, 401 or 403 to both methods it is false
    // although GET was tried; after 405 or 501 to HEAD it is true, even when GET fares no better.
    bool usedGET;
    std::vector<std::string> methods;
};

TEST_F(EndpointProberTest, HeadFirstThenGetForServersThatRefuseIt)
{
    using M = std::vector<std::string>;
    // A HEAD answered with 401, 403, 404, 405 or 501 is tried again as GET. A 500 is final:
    // "/500/200" stays down although GET would have given 200.
    const std::vector<FallbackCase> cases {
        { "/200/200", false, 200, true, false, M { "HEAD" } },
        { "/405/200", false, 200, true, true, M { "HEAD", "GET" } },
        { "/404/404", false, 404, false, false, M { "HEAD", "GET" } },
        { "/401/401", false, 401, true, false, M { "HEAD", "GET" } },
        { "/403/403", false, 403, true, false, M { "HEAD", "GET" } },
        { "/501/501", false, 501, false, true, M { "HEAD", "GET" } },
        { "/405/405", false, 405, false, true, M { "HEAD", "GET" } },
        { "/500/200", false, 500, false, false, M { "HEAD" } },
        { "/200/404", true, 404, false, true, M { "GET" } },
    };
    for (const auto &[path, preferGET, status, up, usedGET, expectedMethods] : cases) {
        // A server per case, so its request list holds this case's methods and no earlier ones.
        test::LocalHttpServer fresh { route };
        const auto check = prober().check(fresh.url(path), preferGET, true);
        EXPECT_EQ(check.result.status, status) << path;
        EXPECT_EQ(check.result.isUp(), up) << path;
        EXPECT_EQ(check.usedGET, usedGET) << path;
        EXPECT_FALSE(check.result.failure) << path;
        ASSERT_TRUE(check.result.latency) << path;
        EXPECT_GE(*check.result.latency, 0) << path;
        // Nothing advances the manual clock, so the result's date must equal the current time
        // exactly.
        EXPECT_EQ(check.result.date, loop.clock().now()) << path;
        std::vector<std::string> seen;
        for (const auto &request : fresh.requests())
            seen.push_back(request.method);
        EXPECT_EQ(seen, expectedMethods) << path;
    }
    // Retrying was allowed in each case, yet none waited: an HTTP answer, even 500, is a result
    // and not a failure to retry.
    EXPECT_TRUE(waits.empty());
}

// Redirects have no failure of their own: a loop ends with the sixth redirect as the answer,
// which counts as up.
TEST_F(EndpointProberTest, ARedirectLoopEndsAtTheSixthRedirect)
{
    const auto check = prober().check(server.url("/loop"), false, true);
    EXPECT_EQ(check.result.status, 302);
    EXPECT_TRUE(check.result.isUp());
    // The first request and five followed redirects make six. The 302 that answers the sixth is
    // returned instead of being followed, and it causes no fallback to GET.
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(EndpointProberTest, EveryRedirectIsHeldToThePolicy)
{
    // The first address is plain http too but is on this machine, which the policy permits. The
    // redirect's target is another host and is refused, and that refusal is not retried although
    // retrying is allowed.
    const auto check = prober().check(server.url("/plain"), false, true);
    EXPECT_EQ(check.result.failure, EndpointCheckFailure::plainHTTP);
    EXPECT_EQ(message(*check.result.failure), "Needs https");
    EXPECT_TRUE(waits.empty());
}

TEST_F(EndpointProberTest, ARefusedConnectionIsRetriedOnceWhenAllowed)
{
    const auto url = test::closedPortURL();
    const auto once = prober().check(url, false, false);
    EXPECT_EQ(once.result.failure, EndpointCheckFailure::refused);
    EXPECT_EQ(message(*once.result.failure), "Can\u2019t connect");
    // Without an answer there is neither a status nor a latency, so both stay empty instead of
    // holding 0.
    EXPECT_FALSE(once.result.status);
    EXPECT_FALSE(once.result.latency);
    EXPECT_TRUE(waits.empty());

    const auto retried = prober().check(url, false, true);
    EXPECT_EQ(retried.result.failure, EndpointCheckFailure::refused);
    // Exactly one wait: the second attempt fails as well, and its failure is reported without a
    // third.
    EXPECT_EQ(waits, std::vector<double> { EndpointProber::retryDelay });
}

TEST_F(EndpointProberTest, ATimeOutIsNeverRetried)
{
    // The prober gives up after 0.2 seconds, well before the server's delayed reply. Retrying is
    // allowed here, so the empty waits come from the kind of failure.
    const auto check = prober(0.2).check(server.url("/slow"), false, true);
    EXPECT_EQ(check.result.failure, EndpointCheckFailure::timedOut);
    EXPECT_FALSE(check.result.isUp());
    EXPECT_TRUE(waits.empty());
}

TEST_F(EndpointProberTest, ResultsArriveOnTheGivenQueue)
{
    // The callback runs when this thread runs the loop, so arrived needs no lock although the
    // check itself runs in the background.
    LoopQueue results("test.results", loop);
    std::optional<EndpointCheck> arrived;
    // The prober is a temporary that is gone when this statement ends, while the check may still
    // be running, so the check must not rely on it.
    prober().checkInBackground(server.url("/200/200"), false, false, [&](EndpointCheck check) { arrived = check; },
                               results);
    // Bounds the wait at 500 rounds of 10 milliseconds, about five seconds, so a lost result fails
    // the test instead of hanging it.
    for (int i = 0; i < 500 && !arrived; ++i) {
        loop.runUntilIdle();
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->result.status, 200);
}

TEST(EndpointCheckFailureTest, TransientFailuresAndTheirTexts)
{
    // The last column decides whether a failure is worth a second attempt, as the refused and
    // timed-out cases above show in practice.
    const std::vector<std::tuple<EndpointCheckFailure, const char *, bool>> cases {
        { EndpointCheckFailure::timedOut, "Timed out", false },
        { EndpointCheckFailure::noHost, "Host not found", true },
        { EndpointCheckFailure::refused, "Can\u2019t connect", true },
        { EndpointCheckFailure::lost, "Connection lost", true },
        { EndpointCheckFailure::insecure, "TLS error", false },
        { EndpointCheckFailure::plainHTTP, "Needs https", false },
        { EndpointCheckFailure::offline, "No connection", false },
        { EndpointCheckFailure::badResponse, "Bad response", false },
        { EndpointCheckFailure::other, "No answer", true },
    };
    for (const auto &[failure, text, transient] : cases) {
        EXPECT_EQ(message(failure), text);
        EXPECT_EQ(isTransient(failure), transient) << text;
    }
}

TEST(EndpointCheckResultTest, UpStatuses)
{
    // 200 to 399 is up, and so are 401 and 403, where a server answers but wants authorisation.
    // Their neighbours 400, 402 and 404 are not.
    for (int status : { 200, 204, 301, 399, 401, 403 })
        EXPECT_TRUE(EndpointCheckResult { .status = status }.isUp()) << status;
    for (int status : { 100, 400, 402, 404, 405, 500 })
        EXPECT_FALSE(EndpointCheckResult { .status = status }.isUp()) << status;
    EXPECT_FALSE(EndpointCheckResult { .failure = EndpointCheckFailure::other }.isUp());
}

} // namespace
