#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <optional>
#include <string>

namespace tarnwick {

// The ping module: how long the ping host takes to answer, with a graph of recent answers.
namespace BarPingModule {

// The graph's top never falls below this many milliseconds.
inline constexpr double scaleFloor = 100;

// "13 ms", "<1 ms", or the placeholder without a time.
std::string valueText(std::optional<double> milliseconds, const std::string &locale);
std::string accessibilityText(const BarPingReading &reading);
BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

} // namespace BarPingModule

// Whether a VPN tunnel is up; one shape for every style.
namespace BarVPNModule {

BarItemContent content(BarModuleID id, const BarItemComposer::Context &context);

} // namespace BarVPNModule

// How long this computer has been running.
namespace BarUptimeModule {

// "5m", "2h 5m", "3d 4h".
std::string shortText(double seconds);
// "5 minutes", "1 hour, 0 minutes", "2 days, 0 hours".
std::string longText(double seconds);
BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

} // namespace BarUptimeModule

} // namespace tarnwick
