// The hub's running engines that the menu bar acts on, each by its own type.
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>
#include <TarnwickBarCore/Everyday/BarColoursEngine.h>

namespace tarnwick {

std::shared_ptr<BarAppearanceEngine> BarEveryday::appearanceEngine() const
{
    const auto entry = m_engines.find(BarModuleID::appearance);
    return entry == m_engines.end() ? nullptr : std::dynamic_pointer_cast<BarAppearanceEngine>(entry->second);
}

std::shared_ptr<BarColoursEngine> BarEveryday::coloursEngine() const
{
    const auto entry = m_engines.find(BarModuleID::colours);
    return entry == m_engines.end() ? nullptr : std::dynamic_pointer_cast<BarColoursEngine>(entry->second);
}

} // namespace tarnwick
