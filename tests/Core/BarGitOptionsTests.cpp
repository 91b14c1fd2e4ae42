/*
 * Checks the rules that a list of picked repositories keeps: absolute paths other than the root,
 * no repeats and at most eight entries, in a chosen order. One table applies a single edit to a
 * valid list, a second sends JSON text through decoding, and the last test encodes a value and
 * decodes it again.
 */
#include <TarnwickBarCore/Settings/BarGitOptions.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Paths = std::vector<std::string>;

// Counts from 1, so numberedPaths(8) gives /repo1 to /repo8, the full list that a ninth add must
// leave as it is.
Paths numberedPaths(int count)
{
    Paths paths;
    for (int index = 1; index <= count; ++index)
        paths.push_back("/repo" + std::to_string(index));
    return paths;
}

struct ChangeCase
{
    const char *name;
    Paths before;
    // A plain function pointer takes the lambdas in the table because they capture nothing.
    void (*change)(BarGitOptions &);
    Paths after;
};

TEST(BarGitOptions, ChangesKeepTheInvariant)
{
    const std::vector<ChangeCase> cases {
        { "add appends", { "/a" }, [](BarGitOptions &o) { o.add("/b"); }, { "/a", "/b" } },
        { "add repeat", { "/a", "/b" }, [](BarGitOptions &o) { o.add("/a"); }, { "/a", "/b" } },
        { "add relative", { "/a" }, [](BarGitOptions &o) { o.add("src"); }, { "/a" } },
        { "add root", { "/a" }, [](BarGitOptions &o) { o.add("/"); }, { "/a" } },
        { "add ninth", numberedPaths(8), [](BarGitOptions &o) { o.add("/ninth"); },
            numberedPaths(8) },
        { "remove", { "/a", "/b", "/c" }, [](BarGitOptions &o) { o.remove("/b"); },
            { "/a", "/c" } },
        { "remove missing", { "/a" }, [](BarGitOptions &o) { o.remove("/z"); }, { "/a" } },
        { "front", { "/a", "/b", "/c" }, [](BarGitOptions &o) { o.moveToFront("/c"); },
            { "/c", "/a", "/b" } },
        { "front first", { "/a", "/b" }, [](BarGitOptions &o) { o.moveToFront("/a"); },
            { "/a", "/b" } },
        { "front missing", { "/a", "/b" }, [](BarGitOptions &o) { o.moveToFront("/z"); },
            { "/a", "/b" } },
    };
    for (const auto &row : cases) {
        BarGitOptions options(row.before);
        row.change(options);
        EXPECT_EQ(options.repositories, row.after) << row.name;
    }
}

TEST(BarGitOptions, DecodingCleansAndKeepsTheStoredKey)
{
    // In the third row src goes as relative, / as the root and the second /a as a repeat, which
    // leaves /a and /b in the order first seen. An unknown key such as olderKey is ignored.
    const std::vector<std::pair<const char *, Paths>> cases {
        { R"({})", {} },
        { R"({"repositories": []})", {} },
        { R"({"repositories": ["src", "/a", "/", "/b", "/a"]})", { "/a", "/b" } },
        { R"({"repositories": ["/a"], "olderKey": true})", { "/a" } },
    };
    for (const auto &[text, expected] : cases) {
        const auto options = BarGitOptions::fromJSON(nlohmann::json::parse(text));
        ASSERT_TRUE(options) << text;
        EXPECT_EQ(options->repositories, expected) << text;
    }
    // Valid JSON that isn't an object gives no options at all, whereas an empty object gives an
    // empty list.
    EXPECT_FALSE(BarGitOptions::fromJSON(nlohmann::json::parse("[]")));
}

TEST(BarGitOptions, EncodingAlwaysWritesTheList)
{
    EXPECT_EQ(BarGitOptions().toJSON().dump(), R"({"repositories":[]})");
    const BarGitOptions options({ "/a", "/b" });
    EXPECT_EQ(BarGitOptions::fromJSON(nlohmann::json::parse(options.toJSON().dump())), options);
}

} // namespace
} // namespace tarnwick
