/*
 * Builds one line per external drive from the shared state, matching drives by id against the sets
 * of ejecting and refused ones. The drive awaiting confirmation comes from the caller, not the
 * state, so the question can move or vanish without the state changing.
 */
#include <TarnwickBarCore/Panels/BarEjectPanelModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

// An eject under way wins over an earlier refusal, and a confirmation counts only for a refused
// drive: confirming without a refusal still gives the plain eject button.
BarEjectPanelModel::Control controlFor(bool ejecting, bool refused, bool confirming)
{
    using Control = BarEjectPanelModel::Control;
    if (ejecting)
        return Control::spinner;
    if (refused)
        return confirming ? Control::confirmForceEject : Control::forceEject;
    return Control::eject;
}

} // namespace

BarEjectPanelModel BarEjectPanelModel::make(const BarEverydayState &state,
    const std::optional<std::string> &confirming, std::string_view locale)
{
    BarEjectPanelModel model;
    if (state.drives.size() >= 2) {
        model.detail = std::to_string(state.drives.size()) + " drives";
        model.showsEjectAll = true;
    }
    for (const ExternalDrive &drive : state.drives) {
        const std::string id = drive.id();
        const bool refused = state.refused.contains(id);
        // The values are in the order of Line's fields, so reordering those means reordering
        // these.
        model.lines.push_back({
            drive,
            refused,
            refused ? std::string(refusedCaption) : BarEjectText::driveText(drive, locale),
            controlFor(state.ejecting.contains(id), refused, confirming == id),
            "Eject " + drive.name,
        });
    }
    return model;
}

} // namespace tarnwick
