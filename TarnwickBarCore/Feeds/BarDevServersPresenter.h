#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// The development servers module: how many local servers run. Counts in texts use the user's
// current locale; the item's figure uses the context's locale.
namespace BarDevServersModule {

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);
// "None running" or "3 running".
std::string runningText(std::int64_t count);
// A service by its name; otherwise the name, its script, and its process id when it has no
// project.
std::string title(const LocalServer &server);
// Whether the server has an address that can be opened; a service never has.
bool canOpen(const LocalServer &server);

} // namespace BarDevServersModule

// The containers module: how many containers the engine runs.
namespace BarDockerModule {

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);
// The label for a scan; none means the engine has not been read yet.
std::string accessibilityText(const std::optional<ContainerSocketScan> &scan);
std::string runningText(std::int64_t count);
// The first three published ports ("…" when there are more), or none without ports.
std::optional<std::string> portsText(const EngineContainer &container);

} // namespace BarDockerModule

} // namespace tarnwick
