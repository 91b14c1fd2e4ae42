/*
 * Builds the tool list of the AI usage page from one snapshot. The body stays at "looking" until
 * the snapshot has looked, then depends on whether a tool is installed. The usage rows are
 * computed once, and each installed tool is matched to its own row, in the snapshot's order.
 */
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Settings/BarAIUsageSettingsModel.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

BarAIUsageSettingsModel::ToolRow toolRow(AIUsageTool tool, const std::vector<BarAIUsageModule::Row> &rows)
{
    using Model = BarAIUsageSettingsModel;
    Model::ToolRow made;
    made.tool = tool;
    made.name = AIUsageTools::title(tool);
    made.badge = made.name.substr(0, 1);
    const auto found = std::ranges::find(rows, tool, &BarAIUsageModule::Row::tool);
    if (found == rows.end()) {
        made.caption = Model::unusedCaption;
        made.figure = Model::noFigure;
        return made;
    }
    made.hasRow = true;
    made.caption = found->caption;
    made.figure = found->value;
    // An unknown share leaves the fill empty, whereas a known share of 0 still gets the minimum
    // sliver.
    if (found->fraction)
        made.fill = Model::fillWidth(*found->fraction);
    made.nearlyGone = found->level == AIUsageLevel::nearlyGone;
    return made;
}

} // namespace

BarAIUsageSettingsModel BarAIUsageSettingsModel::make(const AIUsageSnapshot &snapshot, Date now)
{
    BarAIUsageSettingsModel made;
    if (!snapshot.looked)
        return made;
    if (snapshot.installed.empty()) {
        made.body = Body::noTools;
        return made;
    }
    made.body = Body::tools;
    const auto rows = BarAIUsageModule::rows(snapshot, now);
    for (const auto tool : snapshot.installed)
        made.tools.push_back(toolRow(tool, rows));
    return made;
}

double BarAIUsageSettingsModel::fillWidth(double fraction)
{
    // NaN is caught here because it would pass the comparisons below and come out as the width.
    if (std::isnan(fraction) || fraction <= 0)
        return minimumFill;
    if (fraction > 1)
        return barWidth;
    // A share of 0.5 gives 42; 0.05 would give 4.2 and is raised to 6.
    return std::max(barWidth * fraction, minimumFill);
}

} // namespace tarnwick
