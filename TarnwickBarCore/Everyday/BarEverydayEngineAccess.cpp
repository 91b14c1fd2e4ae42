// The hub's running engines that the menu bar acts on, each by its own type.
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <TarnwickBarCore/Everyday/BarAppearanceEngine.h>
#include <TarnwickBarCore/Everyday/BarColoursEngine.h>

namespace tarnwick {

namespace {

template<typename Engine, typename Engines>
std::shared_ptr<Engine> runningEngine(const Engines &engines, BarModuleID id)
{
    const auto entry = engines.find(id);
    return entry == engines.end() ? nullptr : std::dynamic_pointer_cast<Engine>(entry->second);
}

} // namespace

std::shared_ptr<BarAppearanceEngine> BarEveryday::appearanceEngine() const
{
    return runningEngine<BarAppearanceEngine>(m_engines, BarModuleID::appearance);
}

std::shared_ptr<BarColoursEngine> BarEveryday::coloursEngine() const
{
    return runningEngine<BarColoursEngine>(m_engines, BarModuleID::colours);
}

} // namespace tarnwick
