/*
 * Turns the everyday state into a "Dark mode" or "Light mode" label plus its appearanceDenied
 * flag.
 */
#include <TarnwickBarCore/BarAppearanceOptionsModel.h>

#include <TarnwickBarCore/BarEveryday.h>

namespace tarnwick {

BarAppearanceOptionsModel BarAppearanceOptionsModel::make(const BarEverydayState &state)
{
    return { state.isDark ? "Dark mode" : "Light mode", state.appearanceDenied };
}

} // namespace tarnwick
