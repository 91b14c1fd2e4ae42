#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>

namespace tarnwick::BarItemComposer {

// The content of the config's module in the config's style. Pure: the same arguments give the
// same content.
BarItemContent compose(const BarModuleConfig &config, const Context &context);

} // namespace tarnwick::BarItemComposer
