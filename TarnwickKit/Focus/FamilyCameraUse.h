#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

// The value of the shared document "camera-use": one lease on the camera per claimant. A claim
// lives 12 s from its last write; a release only shortens it to at most 3 s more, and every
// write prunes what has lapsed, so a claimant that stops renewing (or crashes) frees the camera
// without anybody cleaning up.
struct FamilyCameraUse
{
    static constexpr std::string_view documentName = "camera-use";
    static constexpr double claimLength = 12;
    static constexpr double releaseLinger = 3;
    static constexpr std::string_view defaultRespectedKey = "bracken";

    struct Claim
    {
        Date until;
        bool released = false;

        bool isLive(Date now) const { return until > now; }

        friend bool operator==(const Claim &, const Claim &) = default;
    };

    std::map<std::string, Claim, std::less<>> claims;

    void claim(std::string_view key, Date now);
    // Nothing happens, not even a prune, for a key without a claim.
    void release(std::string_view key, Date now);
    void prune(Date now);

    // The respected keys whose claims hold the camera at now: live, and either not released or
    // released with an `until` the reader has not settled.
    std::set<std::string> claimants(const std::set<std::string> &respecting,
        const std::map<std::string, Date> &settled, Date now) const;
    // The earliest `until` among the respected live claims.
    std::optional<Date> nextExpiry(const std::set<std::string> &respecting, Date now) const;

    // Needs "claims" as an object; a claim that lacks "until" or "released" is dropped alone,
    // so one app's bad write cannot make every app's live claims vanish with the whole file.
    static std::optional<FamilyCameraUse> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const FamilyCameraUse &, const FamilyCameraUse &) = default;
};

} // namespace tarnwick
