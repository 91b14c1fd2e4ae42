/*
 * Turns the connected accessories into lines with a caption, a main battery figure and, for
 * earbuds, a figure for the case. The devices are sorted first, and the count and lines come from
 * that sorted list. Captions and figures share one threshold for a low battery, so the words and
 * the low mark agree for a device shown by its headline part.
 */
#include <TarnwickBarCore/Panels/BarDeviceBatteriesPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/System/AccessoryBatteryMonitor.h>

namespace tarnwick {

namespace {

constexpr std::string_view budSeparator = " \u00B7 ";

} // namespace

std::string BarDeviceBatteriesPanelModel::Figure::text() const
{
    return std::to_string(percent) + "%";
}

BarDeviceBatteriesPanelModel::Figure BarDeviceBatteriesPanelModel::figure(
    const AccessoryBattery::Part &part)
{
    // At 20 percent a part is low, at 21 it isn't, and one that is charging is never low.
    return { part.percent, part.percent < lowBelow && !part.isCharging };
}

std::optional<std::string> BarDeviceBatteriesPanelModel::caption(const AccessoryBattery &device)
{
    const auto buds = device.budParts();
    // Two or more buds list their own levels and return here, so such a device never shows the
    // charging or low captions below. A single bud falls through to them.
    if (buds.size() >= 2) {
        std::string joined;
        for (const auto &bud : buds) {
            if (!joined.empty())
                joined += budSeparator;
            joined += std::string(AccessoryBatteryRoles::label(bud.role).value_or(""));
            joined += " " + std::to_string(bud.percent) + "%";
        }
        return joined;
    }
    const auto headline = device.headlinePart();
    if (!headline)
        return std::nullopt;
    // Checked before the level, so a device charging at 10 percent reads "Charging" and not
    // "Charge it soon".
    if (headline->isCharging)
        return "Charging";
    if (headline->percent < lowBelow)
        return "Charge it soon";
    return std::nullopt;
}

BarDeviceBatteriesPanelModel BarDeviceBatteriesPanelModel::make(const BarEverydayState &state)
{
    BarDeviceBatteriesPanelModel model;
    const auto devices = BarDeviceBatteryText::sorted(state.devices);
    if (devices.size() == 1)
        model.detail = "1 device";
    else if (devices.size() > 1)
        model.detail = std::to_string(devices.size()) + " devices";
    // An empty list means "none connected" only once devices have been read; until then the title
    // says the search is still on.
    model.emptyStateTitle = std::string(state.devicesRead ? emptyTitle : lookingTitle);
    for (const auto &device : devices) {
        Line line;
        line.id = device.id;
        line.name = device.name;
        line.symbol = std::string(device.symbolName());
        line.caption = caption(device);
        if (const auto headline = device.headlinePart())
            line.figure = figure(*headline);
        const auto casePart = device.casePart();
        // The case gets its own figure only beside buds; without them it could appear only through
        // the headline part.
        if (!device.budParts().empty() && casePart)
            line.caseFigure = figure(*casePart);
        line.accessibilityLabel = device.name + ", " + BarDeviceBatteryText::levelsText(device);
        model.lines.push_back(std::move(line));
    }
    return model;
}

} // namespace tarnwick
