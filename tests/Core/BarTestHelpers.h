/*
 * Shared helpers that build bar settings and compare their modules by identifier and order.
 */
#pragma once

#include <TarnwickBarCore/Settings/BarSettings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::test {

inline std::vector<BarModuleID> ids(const std::vector<BarModuleConfig> &modules)
{
    std::vector<BarModuleID> result;
    for (const auto &module : modules)
        result.push_back(module.id);
    return result;
}

inline std::vector<BarModuleID> firstIDs(const BarSettings &settings, std::size_t count)
{
    auto all = ids(settings.modules);
    // resize would pad a short list with default identifiers, so the count is capped at its size.
    all.resize(std::min(count, all.size()));
    return all;
}

// The invariant of every decoded or held document.
inline void expectEveryModuleOnce(const BarSettings &settings)
{
    // The right size together with one of each identifier rules out gaps and duplicates. A failed
    // ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(settings.modules.size(), caseCount<BarModuleID>);
    for (const auto id : allCases<BarModuleID>())
        EXPECT_EQ(std::ranges::count(ids(settings.modules), id), 1) << toString(id);
}

// Settings whose shown modules are exactly `on`, in the default order.
inline BarSettings settingsWithOn(const std::vector<BarModuleID> &on)
{
    BarSettings settings;
    // Switches modules on or off in place, so the order of `on` does not matter.
    for (auto &module : settings.modules)
        module.isOn = std::ranges::find(on, module.id) != on.end();
    return settings;
}

} // namespace tarnwick::test
