#pragma once

#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// What every per-tool token counter offers its token slot. `count` and `forget` run only on the
// counter's own serial `queue`, so passes never overlap; the rest reads what was fixed when the
// counter was made and is cheap enough for the main thread.
class AIUsageTokenCounter
{
public:
    // The folder-watch latency every counter uses.
    static constexpr double standardLatency = 4;

    virtual ~AIUsageTokenCounter() = default;

    virtual Queue &queue() = 0;
    virtual std::vector<std::string> watchedPaths() const = 0;
    virtual double latency() const = 0;
    virtual bool accepts(const std::string &path) const = 0;
    // One pass over the records at or after `AIUsageTokenUse::cutoff(now)`. No `changed` set
    // means count everything again; a set (maybe empty) names what changed since the last pass.
    virtual AIUsageTokenUse count(const std::optional<std::set<std::string>> &changed, Date now)
        = 0;
    // Drops everything gathered, so that the next pass starts from nothing.
    virtual void forget() = 0;
};

} // namespace tarnwick
