/*
 * Checks the settings section that moves a module along the bar, and the colour of the label for a
 * granted permission. A registry is built with a known order and some modules switched off, then
 * the section's arrows are clicked and the order is read back from the registry. The section
 * follows the registry by itself, so the tests change settings and look at it straight away.
 */
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Settings ordered cpu, memory, disk (off), network (off), uptime, then every other module off.
std::shared_ptr<BarModuleRegistry> registryWithThreeShown()
{
    BarSettings settings;
    std::vector<BarModuleConfig> modules { { BarModuleID::cpu, true, std::nullopt },
        { BarModuleID::memory, true, std::nullopt }, { BarModuleID::disk, false, std::nullopt },
        { BarModuleID::network, false, std::nullopt }, { BarModuleID::uptime, true, std::nullopt } };
    for (const auto &config : settings.modules) {
        // Modules already in the list are left out here, so none appears twice and the first five
        // keep their order.
        const bool listed = std::any_of(modules.begin(), modules.end(),
            [&](const BarModuleConfig &kept) { return kept.id == config.id; });
        if (!listed)
            modules.push_back({ config.id, false, std::nullopt });
    }
    settings.modules = modules;
    return BarModuleRegistry::create(std::make_shared<BarMemoryStore>(settings.encode()), BarModuleAvailability::all());
}

std::vector<BarModuleID> firstFive(const BarModuleRegistry &registry)
{
    std::vector<BarModuleID> ids;
    for (std::size_t index = 0; index < 5; ++index)
        ids.push_back(registry.settings().modules[index].id);
    return ids;
}

TEST(BarModulePlaceTest, TheRightArrowMovesPastSwitchedOffModulesAndTheSectionFollows)
{
    auto registry = registryWithThreeShown();
    BarModulePlace place(BarModuleID::memory, QStringLiteral("The figure shows"), nullptr, nullptr, registry);
    ASSERT_TRUE(place.model().placeRow);
    ASSERT_TRUE(place.rightArrow());
    EXPECT_EQ(place.rightArrow()->toolTip(), QStringLiteral("Move Memory right"));

    place.rightArrow()->click();
    // One click carries Memory past Disk and Network, which are off, and past Uptime, the next one
    // shown. Stopping after Disk would change nothing visible in the bar. Memory is now the last
    // module shown, so the right arrow is disabled.
    EXPECT_EQ(firstFive(*registry), (std::vector<BarModuleID> { BarModuleID::cpu, BarModuleID::disk,
                                       BarModuleID::network, BarModuleID::uptime, BarModuleID::memory }));
    ASSERT_TRUE(place.model().placeRow);
    EXPECT_FALSE(place.model().placeRow->rightEnabled);
    EXPECT_FALSE(place.rightArrow()->isEnabled());
    EXPECT_TRUE(place.leftArrow()->isEnabled());

    registry->setOn(BarModuleID::memory, false);
    EXPECT_FALSE(place.model().placeRow);
    EXPECT_EQ(place.rightArrow(), nullptr);
}

TEST(BarAllowedLabelTest, GreenFollowsTheAppearance)
{
    EXPECT_EQ(BarAllowedLabel::green().color(BarAppearanceState::light()), QColor(0x1F, 0x7A, 0x37));
    EXPECT_EQ(BarAllowedLabel::green().color(BarAppearanceState::dark()), QColor(0x4C, 0xD9, 0x64));
    BarAllowedLabel label(QStringLiteral("Allowed"));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Allowed"));
}

} // namespace
} // namespace tarnwick
