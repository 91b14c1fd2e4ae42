#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>

namespace tarnwick::BarItemComposer {

// The item of a module whose state the app shares with its siblings: calendar, clocks, timers,
// keepAwake and nowPlaying. Every style but glyph shows the same pieces; without its data an
// item falls back to its catalogue symbol. The calendar reads the current calendar and time
// zone.
BarItemContent familyItem(BarModuleID id, BarItemStyle style, const Context &context);

} // namespace tarnwick::BarItemComposer
