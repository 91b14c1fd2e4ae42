#pragma once

#include <TarnwickBarCore/BarComposerContext.h>
#include <TarnwickBarCore/BarItemContent.h>
#include <TarnwickBarCore/BarModuleCatalogue.h>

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
