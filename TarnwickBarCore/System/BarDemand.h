#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarOptions.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickBarCore/System/BarParts.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// What is on screen now, and so what the sampler has to read.
struct BarDemand
{
    std::vector<BarModuleConfig> shown;
    std::optional<BarModuleID> openPanel;
    BarOptions options;
    BarSamplingRate rate = BarSamplingRate::normal;

    friend bool operator==(const BarDemand &, const BarDemand &) = default;
};

// Pure rules from a demand to the parts to read and when to read them.
namespace BarSamplingPolicy {

inline constexpr double minimumInterval = 1.0;

BarParts parts(const BarModuleConfig &config, const BarOptions &options);
BarParts panelParts(BarModuleID id);
BarParts parts(const BarDemand &demand);
bool hasSystemPanel(const BarDemand &demand);
double baseInterval(BarSamplingRate rate, bool systemPanel);
double cadence(BarParts part, bool systemPanel);
double interval(const BarDemand &demand);
double slack(double interval);
// `lastRead` maps a part's raw value to the time it was last read, on the sampler's clock.
BarParts dueParts(BarParts parts, const std::map<std::int64_t, double> &lastRead, bool systemPanel,
    double now, double interval);

} // namespace BarSamplingPolicy

} // namespace tarnwick
