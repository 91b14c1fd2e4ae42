/*
 * Checks the claim rules on a plain value, without a file, a timer or a second process. A
 * FamilyCameraUse maps keys to an end time and a released flag. Claims, releases and pruning
 * change it in place for a given time, and queries tell who counts and when the next claim ends.
 * In its JSON form a bad claim costs only that claim, while a wrong outer shape fails the whole
 * decoding.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Focus/FamilyCameraUse.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tarnwick;

namespace {

using CameraClaim = FamilyCameraUse::Claim;

// A fixed moment with a round value, so times can be read off the expected JSON: cameraAt(12.5) is
// 800000012.5.
constexpr Date cameraNow = Date::fromReferenceSeconds(800'000'000.0);

Date cameraAt(double secondsFromNow)
{
    return cameraNow.adding(secondsFromNow);
}

FamilyCameraUse cameraUse(std::map<std::string, CameraClaim, std::less<>> claims)
{
    return FamilyCameraUse { std::move(claims) };
}

TEST(CameraUse, ClaimReleaseAndPruneFollowTheLeaseRules)
{
    struct Case
    {
        const char *name;
        FamilyCameraUse before;
        std::function<void(FamilyCameraUse &)> change;
        FamilyCameraUse after;
    };
    // Each row gives the state before, one change and the exact state after. A release ends at the
    // earlier of the old end and now + 3 s: an end at 10 s becomes 3 s, one at 1 s stays. A claim
    // made at 1 s ends at 1 + 12 = 13 s.
    const std::vector<Case> cases {
        { "a claim lasts 12 s and prunes the lapsed",
            cameraUse({ { "old", { cameraAt(0), false } } }),
            [](FamilyCameraUse &use) { use.claim("bracken", cameraNow); },
            cameraUse({ { "bracken", { cameraAt(12), false } } }) },
        { "claiming a released key makes it live again",
            cameraUse({ { "bracken", { cameraAt(2), true } } }),
            [](FamilyCameraUse &use) { use.claim("bracken", cameraAt(1)); },
            cameraUse({ { "bracken", { cameraAt(13), false } } }) },
        { "a release with 10 s left keeps 3 s",
            cameraUse({ { "bracken", { cameraAt(10), false } } }),
            [](FamilyCameraUse &use) { use.release("bracken", cameraNow); },
            cameraUse({ { "bracken", { cameraAt(3), true } } }) },
        { "a release never extends a claim", cameraUse({ { "bracken", { cameraAt(1), false } } }),
            [](FamilyCameraUse &use) { use.release("bracken", cameraNow); },
            cameraUse({ { "bracken", { cameraAt(1), true } } }) },
        { "releasing an unknown key changes nothing, not even a prune",
            cameraUse({ { "old", { cameraAt(-5), false } } }),
            [](FamilyCameraUse &use) { use.release("bracken", cameraNow); },
            cameraUse({ { "old", { cameraAt(-5), false } } }) },
        { "a claim whose until is now is pruned",
            cameraUse({ { "a", { cameraAt(0), false } }, { "b", { cameraAt(0.001), true } } }),
            [](FamilyCameraUse &use) { use.prune(cameraNow); },
            cameraUse({ { "b", { cameraAt(0.001), true } } }) },
    };
    for (const auto &c : cases) {
        // The change works in place, so it gets a copy of the constant row.
        auto use = c.before;
        c.change(use);
        EXPECT_EQ(use, c.after) << c.name;
    }
}

TEST(CameraUse, ClaimantsCountReleasedClaimsUntilSettled)
{
    // moss ends exactly now and counts as lapsed; other is live but not respected.
    const auto use
        = cameraUse({ { "bracken", { cameraAt(2), true } }, { "fern", { cameraAt(5), false } },
            { "moss", { cameraAt(0), false } }, { "other", { cameraAt(1), false } } });
    const std::set<std::string> respected { "bracken", "fern", "moss" };
    EXPECT_EQ(
        use.claimants(respected, {}, cameraNow), (std::set<std::string> { "bracken", "fern" }));
    // A settled entry names the end of the release it covers. Here 2 s matches bracken's end, so
    // bracken drops out.
    EXPECT_EQ(use.claimants(respected, { { "bracken", cameraAt(2) } }, cameraNow),
        (std::set<std::string> { "fern" }));
    // A settled entry for an earlier release does not cover a new one.
    EXPECT_EQ(use.claimants(respected, { { "bracken", cameraAt(1) } }, cameraNow),
        (std::set<std::string> { "bracken", "fern" }));
    // The earliest end among the respected live claims is bracken's at 2 s. other ends sooner, at
    // 1 s, but is not respected.
    EXPECT_EQ(use.nextExpiry(respected, cameraNow), cameraAt(2));
    EXPECT_TRUE(use.claimants({}, {}, cameraNow).empty());
    // No time comes back when there is nothing to wait for: first no key is respected, then the
    // only respected one has lapsed.
    EXPECT_FALSE(use.nextExpiry({}, cameraNow));
    EXPECT_FALSE(use.nextExpiry({ "moss" }, cameraNow));
}

TEST(CameraUse, JSONCarriesDatesInSecondsSince2001AndSortedKeys)
{
    const auto use = cameraUse(
        { { "bracken", { cameraAt(12.5), false } }, { "fern", { cameraAt(3), true } } });
    nlohmann::json json;
    use.toJSON(json);
    // An end on a whole second keeps its decimal, as in 800000003.0.
    EXPECT_EQ(SharedJSON::encode(json).value(),
        R"({"claims":{"bracken":{"released":false,"until":800000012.5},)"
        R"("fern":{"released":true,"until":800000003.0}}})");
    EXPECT_EQ(FamilyCameraUse::fromJSON(json), use);
}

TEST(CameraUse, DecodingDropsOnlyABadClaim)
{
    // fern lacks the released field, moss has text where a flag belongs and reed is not an object,
    // so each is dropped alone. The unknown field extra is ignored.
    const auto decoded = FamilyCameraUse::fromJSON(nlohmann::json::parse(
        R"({"claims":{"bracken":{"released":false,"until":800000012.5},"fern":{"until":800000003},)"
        R"("moss":{"released":"no","until":1},"reed":7},"extra":1})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, cameraUse({ { "bracken", { cameraAt(12.5), false } } }));
    // An empty set of claims is a valid document. A missing claims field, a list in its place or a
    // list as the whole document is not.
    EXPECT_EQ(
        FamilyCameraUse::fromJSON(nlohmann::json::parse(R"({"claims":{}})")), FamilyCameraUse {});
    EXPECT_FALSE(FamilyCameraUse::fromJSON(nlohmann::json::parse(R"({"claim":{}})")));
    EXPECT_FALSE(FamilyCameraUse::fromJSON(nlohmann::json::parse(R"({"claims":[]})")));
    EXPECT_FALSE(FamilyCameraUse::fromJSON(nlohmann::json::parse(R"([])")));
}

} // namespace
