#pragma once

#include <TarnwickBarCore/Items/BarComposerContext.h>

#include <optional>
#include <string>

namespace tarnwick::BarItemComposer {

// The item of one of the computer's own modules: overview, cpu, memory, disk, network, battery, gpu
// and sensors. Absent readings show the placeholder in the item's usual shape.
BarItemContent systemItem(BarModuleID id, BarItemStyle style, const Context &context);

// The share of one overview part; absent without its reading.
std::optional<double> overviewFraction(BarOverviewPart part, const BarSnapshot &snapshot);
// "Disk reading 1.2 MB/s, writing 0.3 KB/s".
std::string diskActivityLabel(const BarDiskRates &rates, const std::string &locale);

} // namespace tarnwick::BarItemComposer
