/*
 * Keeps one process-wide function behind a function-local static, which set replaces and open
 * calls, so it exists from first use and needs no initialisation order.
 */
#include <TarnwickBarCore/Settings/BarSystemSettingsOpener.h>

#include <utility>

namespace tarnwick {

namespace {

BarSystemSettingsOpener::Open &systemSettingsOpenerSet()
{
    static BarSystemSettingsOpener::Open open;
    return open;
}

} // namespace

void BarSystemSettingsOpener::set(Open open)
{
    systemSettingsOpenerSet() = std::move(open);
}

void BarSystemSettingsOpener::open(const std::string &anchor)
{
    if (const auto &open = systemSettingsOpenerSet())
        open(anchor);
}

} // namespace tarnwick
