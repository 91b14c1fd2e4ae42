#include <TarnwickBarCore/Settings/BarAppearanceOptionsModel.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>

namespace tarnwick {

BarAppearanceOptionsModel BarAppearanceOptionsModel::make(const BarEverydayState &state)
{
    return { state.isDark ? "Dark mode" : "Light mode", state.appearanceDenied };
}

} // namespace tarnwick
