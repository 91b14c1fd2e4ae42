#pragma once

#include <TarnwickBarCore/Feeds/BarDeveloperState.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <cstdint>
#include <optional>
#include <string>

// The git module's texts and item, from the first picked repository. Counts in texts use the
// user's current locale.
namespace tarnwick::BarGitModule {

// The branch and change count of the context's first repository.
BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

// The one-line status shown in the module's panel and settings page.
std::string statusText(const BarGitRepository &repository);
// How the branch stands against its upstream ("↑2 ↓1", "Detached"...), or none.
std::optional<std::string> syncText(const RepositoryStatus &status);
std::string changesText(std::int64_t count);
// The branch label cut to 20 characters, then " · " and the change count when there are changes.
std::string itemText(const RepositoryStatus &status);

} // namespace tarnwick::BarGitModule
