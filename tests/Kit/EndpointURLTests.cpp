/*
 * Pins how EndpointURL turns typed text into a normalised address or a Problem, and how
 * EndpointTransportPolicy decides where plain http is allowed. The four policies declared first
 * are shared: the parse table points to them, and the settings test uses them as expected values,
 * so changing one affects both. The remaining tables cover the local-host guess that picks the
 * scheme, the text shown for an address, and the stored JSON list.
 */
#include <TarnwickKit/Developer/EndpointURL.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnwick;
using Problem = EndpointURL::Problem;

namespace {

// The defaults permit neither local hosts nor arbitrary ones, leaving plain http to loopback
// addresses.
const EndpointTransportPolicy strict;
const EndpointTransportPolicy local { .allowsLocal = true };
const EndpointTransportPolicy any { .allowsAny = true };
const EndpointTransportPolicy exampleDomains { .exceptions = { { "example.org", true }, { "plain.example.net", false } } };

struct ParseCase
{
    const char *typed;
    // Points to one of the constants above, so a case carries no policy of its own.
    const EndpointTransportPolicy *policy;
    EndpointURL::ParseResult expected;
};

const std::vector<ParseCase> parseCases {
    ParseCase { "  api.example.com/health \n", &strict, "https://api.example.com/health" },
    ParseCase { "localhost:3000", &strict, "http://localhost:3000/" },
    ParseCase { "[::1]:8080", &strict, "http://[::1]:8080/" },
    ParseCase { "127.0.0.1:5000/x", &strict, "http://127.0.0.1:5000/x" },
    ParseCase { "192.168.1.20:8080", &strict, Problem::plainHTTP },
    ParseCase { "printer.local", &strict, Problem::plainHTTP },
    ParseCase { "myserver:9000", &strict, Problem::plainHTTP },
    ParseCase { "192.168.1.20:8080", &local, "http://192.168.1.20:8080/" },
    ParseCase { "printer.local", &local, "http://printer.local/" },
    ParseCase { "myserver:9000", &local, "http://myserver:9000/" },
    ParseCase { "http://www.example.com/", &strict, Problem::plainHTTP },
    ParseCase { "http://www.example.com/", &local, Problem::plainHTTP },
    ParseCase { "http://www.example.com/", &any, "http://www.example.com/" },
    ParseCase { "http://www.example.org/", &exampleDomains, "http://www.example.org/" },
    ParseCase { "http://example.org/", &exampleDomains, "http://example.org/" },
    ParseCase { "http://badexample.org/", &exampleDomains, Problem::plainHTTP },
    ParseCase { "http://plain.example.net/", &exampleDomains, "http://plain.example.net/" },
    ParseCase { "http://sub.plain.example.net/", &exampleDomains, Problem::plainHTTP },
    ParseCase { "10.0.0.1", &local, "http://10.0.0.1/" },
    ParseCase { "10.0.0.256", &strict, "https://10.0.0.256/" },
    ParseCase { "10.0.0", &strict, "https://10.0.0/" },
    ParseCase { "1..2.3", &strict, "https://1..2.3/" },
    ParseCase { "HTTPS://Status.Example.COM:443/Path#top", &strict, "https://status.example.com/Path" },
    ParseCase { "https://status.example.com:8443", &strict, "https://status.example.com:8443/" },
    ParseCase { "http://localhost:80/a?b=1", &strict, "http://localhost/a?b=1" },
    ParseCase { "ftp://files.example.com/", &strict, Problem::scheme },
    ParseCase { "example.com/?next=https://other.example.com", &strict, Problem::scheme },
    ParseCase { "", &strict, Problem::notAddress },
    ParseCase { "   \t ", &strict, Problem::notAddress },
    ParseCase { "https:///path", &strict, Problem::notAddress },
    ParseCase { "https://host.example.com:99999/", &strict, Problem::notAddress },
    ParseCase { "https://host example.com/", &strict, Problem::notAddress },
    ParseCase { "https://user@example.com/", &strict, Problem::credentials },
    ParseCase { "https://user:pw@example.com/?token=1", &strict, Problem::credentials },
    ParseCase { "https://example.com/?Sig=1", &strict, Problem::secret },
    ParseCase { "https://example.com/?a=1&CODE=2", &strict, Problem::secret },
    ParseCase { "https://example.com/?x-api-key=1", &strict, Problem::secret },
    ParseCase { "https://example.com/?oauth_token=1", &strict, Problem::secret },
    ParseCase { "https://example.com/?credentials", &strict, Problem::secret },
    ParseCase { "https://example.com/?SessionID=1", &strict, Problem::secret },
    ParseCase { "https://example.com/?keys=1&sigma=2&postcode=3&author=4", &strict,
                "https://example.com/?keys=1&sigma=2&postcode=3&author=4" },
    ParseCase { "https://example.com/?q=token", &strict, "https://example.com/?q=token" },
};

TEST(EndpointURLTest, ParseGivesTheNormalisedAddressOrTheProblem)
{
    // The secret cases go by the parameter's name, in any letter case, and not by its value:
    // "?q=token" passes, while "?credentials" is refused without any value. Names that merely
    // contain a suspicious word, such as postcode or author, pass too.
    for (const auto &[typed, policy, expected] : parseCases)
        EXPECT_EQ(EndpointURL::parse(typed, *policy), expected) << typed;
}

TEST(EndpointURLTest, LooksLocal)
{
    // The host alone counts: user, port, path and query are set aside, so a query ending in
    // ".local" does not make example.com local. Names without a dot, and even an empty host, count
    // as local. IPv4 needs four numbers from 0 to 255; "-0" and "+1" are accepted as numbers, but
    // 256 or an empty part is not.
    const std::vector<std::pair<const char *, bool>> cases {
        { "localhost", true }, { "LOCALHOST:3000/x", true }, { "box.home.arpa", true }, { "app.test", true },
        { "nas.lan/", true }, { "svc.internal", true }, { "user@web.localhost", true }, { "[fe80::1]:80", true },
        { "myserver", true }, { "", true }, { ":8080", true }, { "10.0.0.1", true }, { "10.0.0.-0", true },
        { "+1.2.3.4", true }, { "10.0.0.256", false }, { "10.0.0", false }, { "1..2.3", false },
        { "example.com", false }, { "local.example.com?x=a.local", false },
    };
    for (const auto &[text, local] : cases)
        EXPECT_EQ(EndpointURL::looksLocal(text), local) << text;
}

TEST(EndpointURLTest, PolicyFromSettings)
{
    // The mere presence of the local networking key, even set to false, cancels the arbitrary
    // loads setting. Alone, as in the next check, that setting gives the any policy.
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse(
                  R"({"NSAllowsArbitraryLoads": true, "NSAllowsLocalNetworking": false})")),
              strict);
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse(R"({"NSAllowsArbitraryLoads": true})")), any);
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse(
                  R"({"NSAllowsArbitraryLoads": true, "NSAllowsArbitraryLoadsForMedia": false})")),
              strict);
    // Values that are not booleans are ignored, not converted, so "yes" and 1 grant nothing.
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse(
                  R"({"NSAllowsArbitraryLoads": "yes", "NSAllowsLocalNetworking": 1})")),
              strict);
    // Domain names are lowercased. A missing subdomain flag counts as false, and tls.example.net
    // makes no entry because it does not allow insecure loads.
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse(R"({"NSExceptionDomains": {
                  "Example.ORG": {"NSExceptionAllowsInsecureHTTPLoads": true, "NSIncludesSubdomains": true},
                  "plain.example.net": {"NSExceptionAllowsInsecureHTTPLoads": true},
                  "tls.example.net": {"NSIncludesSubdomains": true}}})")),
              exampleDomains);
    // Settings that are not a JSON object fall back to the defaults instead of failing.
    EXPECT_EQ(EndpointTransportPolicy::fromSettings(nlohmann::json::parse("[1, 2]")), strict);
    EXPECT_EQ(EndpointTransportPolicy::current(), strict);
}

TEST(EndpointURLTest, PlainHTTPToLoopbackIsAlwaysAllowed)
{
    // The whole 127.x.x.x range is loopback, and the IPv6 form is accepted with or without
    // brackets.
    for (const char *host : { "localhost", "127.0.0.1", "127.8.9.10", "[::1]", "::1" })
        EXPECT_TRUE(strict.allowsPlainHTTP(host)) << host;
    // Near misses: the first address past the 127 range, a link-local address, and a name that
    // only begins with "localhost".
    for (const char *host : { "128.0.0.1", "[fe80::1]", "localhost.example.com" })
        EXPECT_FALSE(strict.allowsPlainHTTP(host)) << host;
    EXPECT_TRUE(local.allowsPlainHTTP("[fe80::1]"));
    // Allowing local hosts extends to this IPv4 address although it is not in a private range.
    EXPECT_TRUE(local.allowsPlainHTTP("8.8.8.8"));
}

TEST(EndpointURLTest, DisplayText)
{
    // The scheme goes, and so does a path that is just "/", unless a query follows it. An empty
    // query is dropped, "%20" becomes a space, and text that is not a URL comes back unchanged.
    const std::vector<std::pair<const char *, const char *>> cases {
        { "https://status.example.com/", "status.example.com" },
        { "http://localhost:3000/", "localhost:3000" },
        { "https://status.example.com/?x=1", "status.example.com/?x=1" },
        { "https://status.example.com/health?x=1", "status.example.com/health?x=1" },
        { "https://status.example.com/a%20b?", "status.example.com/a b" },
        { "not a url", "not a url" },
    };
    for (const auto &[url, text] : cases)
        EXPECT_EQ(EndpointURL::displayText(url), text) << url;
}

TEST(EndpointURLTest, Checkable)
{
    // Unlike parse, this adds no scheme: the text must already have http or https, in any letter
    // case, and a host.
    EXPECT_TRUE(EndpointURL::isCheckable("HTTPS://example.com"));
    EXPECT_TRUE(EndpointURL::isCheckable("http://[::1]:80/"));
    EXPECT_FALSE(EndpointURL::isCheckable("ftp://x"));
    EXPECT_FALSE(EndpointURL::isCheckable("https://"));
    EXPECT_FALSE(EndpointURL::isCheckable("example.com"));
}

TEST(EndpointURLTest, StoredListForm)
{
    EXPECT_TRUE(EndpointURL::decodeList(std::nullopt).empty());
    EXPECT_TRUE(EndpointURL::decodeList("not json").empty());
    EXPECT_TRUE(EndpointURL::decodeList("{}").empty());
    // One entry that is not a string discards the whole list, valid addresses included. Strings
    // that cannot be checked are dropped one by one, as the next case shows.
    EXPECT_TRUE(EndpointURL::decodeList(R"(["https://a.example.com/", 3])").empty());
    EXPECT_EQ(EndpointURL::decodeList(R"(["ftp://x", "https://", "https://status.example.com/"])"),
              std::vector<std::string> { "https://status.example.com/" });

    // An empty list is stored as no value rather than "[]", and decodeList turns no value back
    // into an empty list.
    EXPECT_EQ(EndpointURL::encodeList({}), std::nullopt);
    EXPECT_EQ(EndpointURL::encodeList({ "https://status.example.com/health" }),
              R"(["https://status.example.com/health"])");
    const std::vector<std::string> list { "https://a.example.com/", "http://localhost:8080/x?y=1" };
    EXPECT_EQ(EndpointURL::decodeList(EndpointURL::encodeList(list)), list);
    // The byte 0xff is not valid UTF-8 and cannot be written as JSON, so encoding has to report no
    // value instead of letting an exception out.
    EXPECT_EQ(EndpointURL::encodeList({ "https://a.example.com/\xff" }), std::nullopt);
}

TEST(EndpointURLTest, Messages)
{
    EXPECT_EQ(EndpointURL::message(Problem::scheme), "Only http and https addresses can be checked");
    EXPECT_EQ(EndpointURL::message(Problem::full), "That\u2019s as many as one widget checks");
    // Only the beginning and end of this text are pinned, so the example host between them may
    // change without breaking the test.
    EXPECT_TRUE(EndpointURL::message(Problem::notAddress).starts_with("Type a web address, like "));
    EXPECT_TRUE(EndpointURL::message(Problem::notAddress).ends_with(".example.com/health"));
}

} // namespace
