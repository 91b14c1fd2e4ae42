#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <string>

namespace tarnwick {

// The Wi-Fi signal item, from the snapshot's Wi-Fi reading.
namespace BarWiFiModule {

// How good a signal of that many dBm is, and how full its level symbol is drawn.
struct Quality
{
    std::string name;
    double fill = 0;

    friend bool operator==(const Quality &, const Quality &) = default;
};

Quality quality(int rssi);
BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context);

} // namespace BarWiFiModule

} // namespace tarnwick
