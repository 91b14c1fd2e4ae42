/*
 * Maps the everyday state to the texts of the appearance options; the detail is filled even when
 * switching works, so showsDenied tells whether it applies.
 */
#include <TarnwickBarCore/Settings/BarAppearanceOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

namespace tarnwick {

BarAppearanceOptionsModel BarAppearanceOptionsModel::make(const BarEverydayState &state, bool hasAppearanceSettings)
{
    const bool offers = state.appearanceDenied && hasAppearanceSettings;
    return { state.isDark ? "Dark mode" : "Light mode", state.appearanceDenied,
        std::string(hasAppearanceSettings ? deniedDetailWithSettings : deniedDetail), offers };
}

} // namespace tarnwick
