/*
 * Keeps a map from key to claim and answers who holds the camera at a time the caller passes in,
 * so nothing here reads a clock. Writers go through claim or release, which prune after changing
 * the map; readers ask claimants who holds now and nextExpiry when a lapse may next change that
 * answer. fromJSON and toJSON carry the map out of and into the stored document.
 */
#include <TarnwickKit/Focus/FamilyCameraUse.h>

#include <TarnwickKit/Documents/SharedJSON.h>

#include <algorithm>

namespace tarnwick {

namespace {

std::optional<FamilyCameraUse::Claim> cameraUseClaimFromJSON(const nlohmann::json &json)
{
    const auto *until = SharedJSON::field(json, "until");
    const auto *released = SharedJSON::field(json, "released");
    const auto untilDate = until ? SharedJSON::date(*until) : std::nullopt;
    const auto releasedFlag = released ? SharedJSON::boolean(*released) : std::nullopt;
    if (!untilDate || !releasedFlag)
        return std::nullopt;
    return FamilyCameraUse::Claim { *untilDate, *releasedFlag };
}

} // namespace

void FamilyCameraUse::claim(std::string_view key, Date now)
{
    // Replaces the whole claim, so claiming a released key clears its flag and gives it the full
    // 12 s again.
    claims.insert_or_assign(std::string(key), Claim { now.adding(claimLength), false });
    prune(now);
}

void FamilyCameraUse::release(std::string_view key, Date now)
{
    const auto found = claims.find(key);
    if (found == claims.end())
        return;
    found->second.released = true;
    // The smaller date wins, so a release cannot lengthen a claim: with 8 s left it drops to 3 s,
    // with 2 s left it stays at 2 s.
    found->second.until = std::min(found->second.until, now.adding(releaseLinger));
    prune(now);
}

void FamilyCameraUse::prune(Date now)
{
    std::erase_if(claims, [&](const auto &entry) { return !entry.second.isLive(now); });
}

std::set<std::string> FamilyCameraUse::claimants(const std::set<std::string> &respecting,
    const std::map<std::string, Date> &settled, Date now) const
{
    std::set<std::string> holding;
    for (const auto &[key, claim] : claims) {
        if (!respecting.contains(key) || !claim.isLive(now))
            continue;
        const auto settledUntil = settled.find(key);
        // Settling is tied to the exact `until`: a later release with another date counts as
        // holding again, and an unreleased claim ignores the settled map.
        const bool isSettled = claim.released && settledUntil != settled.end()
            && settledUntil->second == claim.until;
        if (!isSettled)
            holding.insert(key);
    }
    return holding;
}

std::optional<Date> FamilyCameraUse::nextExpiry(
    const std::set<std::string> &respecting, Date now) const
{
    std::optional<Date> earliest;
    for (const auto &[key, claim] : claims) {
        if (respecting.contains(key) && claim.isLive(now) && (!earliest || claim.until < *earliest))
            earliest = claim.until;
    }
    return earliest;
}

std::optional<FamilyCameraUse> FamilyCameraUse::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto found = json.find("claims");
    if (found == json.end() || !found->is_object())
        return std::nullopt;
    FamilyCameraUse use;
    for (const auto &[key, value] : found->items()) {
        if (auto claim = cameraUseClaimFromJSON(value))
            use.claims.emplace(key, *claim);
    }
    return use;
}

void FamilyCameraUse::toJSON(nlohmann::json &json) const
{
    auto claimsJSON = nlohmann::json::object();
    for (const auto &[key, claim] : claims) {
        claimsJSON[key]
            = { { "released", claim.released }, { "until", SharedJSON::dateValue(claim.until) } };
    }
    json = { { "claims", std::move(claimsJSON) } };
}

} // namespace tarnwick
