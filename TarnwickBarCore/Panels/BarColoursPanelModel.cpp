/*
 * Builds the colours panel's swatches from hex strings, keeping the order of the list. The colour
 * last copied drives two things: the detail in the title and the checkmark on the swatch with the
 * same hex string.
 */
#include <TarnwickBarCore/Panels/BarColoursPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

namespace tarnwick {

BarColoursPanelModel::Swatch BarColoursPanelModel::swatch(
    const std::string &hex, const std::optional<std::string> &copied)
{
    // A string that doesn't parse still gets a swatch, in mid grey and with the white checkmark,
    // so the list keeps its length.
    const auto components = BarColourText::components(hex);
    Swatch made { hex, components.value_or(BarColourText::Components { unparsedGrey, unparsedGrey,
                           unparsedGrey }),
        copied == hex, false };
    if (components) {
        const auto &[red, green, blue] = *components;
        // Weighted brightness, as the eye favours green: components 1, 1, 0 give 0.886, above 0.6,
        // so the check is black; 0, 1, 0 give 0.587 and keep it white.
        made.darkCheck = 0.299 * red + 0.587 * green + 0.114 * blue > checkLuminanceLimit;
    }
    return made;
}

BarColoursPanelModel BarColoursPanelModel::make(const std::vector<std::string> &colours,
    const std::optional<std::string> &copied, bool pickUnavailable)
{
    BarColoursPanelModel model;
    // The parameter hides the constant of the same name, so the text needs the class name in
    // front.
    if (pickUnavailable)
        model.pickProblem = std::string(BarColoursPanelModel::pickUnavailable);
    // With no colour to click, the hint would sit over the empty state's own words.
    if (copied)
        model.detail = "Copied " + *copied;
    else if (!colours.empty())
        model.detail = std::string(copyHint);
    for (const auto &hex : colours)
        model.swatches.push_back(swatch(hex, copied));
    // The front entry counts as the newest, so callers must pass the list newest first.
    if (!colours.empty())
        model.newest = colours.front();
    return model;
}

} // namespace tarnwick
