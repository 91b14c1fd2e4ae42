#include <Support/LocalHttpServer.h>

#include <TarnwickPlatform/Network/HttpClient.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Answers "/hop/N" with a redirect to "/hop/N-1" and "/hop/0" with 200; "/loop" redirects to
// itself; "/ftp" redirects to another scheme; anything else echoes its method in the body.
test::HttpReply route(const test::HttpRequestSeen &request)
{
    const std::string &target = request.target;
    if (target == "/hop/0")
        return { 200, {}, "arrived" };
    if (target.starts_with("/hop/"))
        return { 302, { { "Location", "/hop/" + std::to_string(std::stoi(target.substr(5)) - 1) } }, "" };
    if (target == "/loop")
        return { 302, { { "Location", "/loop" } }, "" };
    if (target == "/ftp")
        return { 301, { { "Location", "ftp://127.0.0.1/file" } }, "" };
    if (target == "/slow")
        return { 200, {}, "late", 2 };
    return { 200, { { "X-Echo", request.method } }, "body of " + request.method };
}

class HttpClientTest : public testing::Test
{
protected:
    HttpResponse answer(HttpRequest request)
    {
        auto result = HttpClient::perform(request);
        EXPECT_TRUE(std::holds_alternative<HttpResponse>(result));
        return std::holds_alternative<HttpResponse>(result) ? std::get<HttpResponse>(result) : HttpResponse {};
    }

    std::optional<HttpError> error(const HttpRequest &request)
    {
        auto result = HttpClient::perform(request);
        if (auto *failure = std::get_if<HttpError>(&result))
            return *failure;
        return std::nullopt;
    }

    test::LocalHttpServer server { route };
};

TEST_F(HttpClientTest, GetReadsStatusHeadersAndBodyAndSendsTheCallersHeaders)
{
    const auto response = answer({ .url = server.url("/page"), .headers = { { "User-Agent", "tarnwick-test" } } });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "body of GET");
    EXPECT_EQ(response.header("x-echo"), "GET");
    EXPECT_GE(response.latency, 0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "tarnwick-test");
    EXPECT_EQ(server.requests()[0].headers.count("cookie"), 0u);
}

TEST_F(HttpClientTest, HeadAndHeadOnlyGetLeaveTheBodyUnread)
{
    const auto head = answer({ .url = server.url("/page"), .method = HttpMethod::head });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("x-echo"), "HEAD");
    EXPECT_TRUE(head.body.empty());

    const auto get = answer({ .url = server.url("/page"), .readsBody = false });
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.header("x-echo"), "GET");
    EXPECT_TRUE(get.body.empty());
}

TEST_F(HttpClientTest, RedirectsAreFollowedHopByHopUpToTheLimit)
{
    const auto followed = answer({ .url = server.url("/hop/3"), .maxRedirects = 5 });
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.redirects, 3);
    EXPECT_EQ(followed.url, server.url("/hop/0"));
    EXPECT_EQ(followed.body, "arrived");

    const auto looped = answer({ .url = server.url("/loop"), .maxRedirects = 5 });
    EXPECT_EQ(looped.status, 302);
    EXPECT_EQ(looped.redirects, 5);
    EXPECT_EQ(server.requests().size(), 4u + 6u);
}

TEST_F(HttpClientTest, EveryHopIsAskedOfThePolicy)
{
    std::vector<std::string> asked;
    const auto refuseHopOne = [&](const std::string &url) {
        asked.push_back(url);
        return !url.ends_with("/hop/1");
    };
    EXPECT_EQ(error({ .url = server.url("/hop/2"), .allows = refuseHopOne }), HttpError::refusedByPolicy);
    EXPECT_EQ(asked, (std::vector<std::string> { server.url("/hop/2"), server.url("/hop/1") }));

    EXPECT_EQ(error({ .url = server.url("/page"), .allows = [](const std::string &) { return false; } }),
              HttpError::refusedByPolicy);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken)
{
    EXPECT_EQ(error({ .url = "ftp://127.0.0.1/file" }), HttpError::unsupportedScheme);
    EXPECT_EQ(error({ .url = "file:///etc/passwd" }), HttpError::unsupportedScheme);
    EXPECT_EQ(error({ .url = server.url("/ftp") }), HttpError::unsupportedScheme);
    EXPECT_EQ(error({ .url = "not an address" }), HttpError::other);
}

TEST_F(HttpClientTest, CredentialsInTheAddressAreNeverSent)
{
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/page";
    EXPECT_EQ(answer({ .url = url }).status, 200);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.count("authorization"), 0u);
}

TEST_F(HttpClientTest, FailuresAreValues)
{
    EXPECT_EQ(error({ .url = server.url("/page"), .maxBodyBytes = 4 }), HttpError::tooLarge);
    EXPECT_EQ(error({ .url = server.url("/slow"), .timeout = 0.2 }), HttpError::timedOut);
}

TEST(HttpClientConnectionTest, AClosedPortIsRefused)
{
    const auto result = HttpClient::perform({ .url = test::closedPortURL() });
    ASSERT_TRUE(std::holds_alternative<HttpError>(result));
    EXPECT_EQ(std::get<HttpError>(result), HttpError::refused);
}

} // namespace
