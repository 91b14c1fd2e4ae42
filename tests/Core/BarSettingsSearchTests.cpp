#include <TarnwickBarCore/Settings/BarSettingsSearch.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

using namespace tarnwick;

namespace {

using Sections = std::vector<BarSettingsSection>;
using Modules = std::vector<BarModuleID>;

constexpr auto general = BarSettingsSection::general;
constexpr auto modules = BarSettingsSection::modules;
constexpr auto privacy = BarSettingsSection::privacy;
constexpr auto about = BarSettingsSection::about;

BarSettings settingsWith(const Modules &on)
{
    BarSettings settings;
    for (const auto &config : BarSettings::defaultModules())
        settings.setOn(config.id, std::ranges::find(on, config.id) != on.end());
    settings.welcomeFinished = true;
    return settings;
}

TEST(BarSettingsSearch, FindsSectionsByTitleAndKeywords)
{
    const struct
    {
        const char *search;
        Sections expected;
    } cases[] = {
        { "", { general, modules, privacy, about } },
        { " \t ", { general, modules, privacy, about } },
        { "celsius", { general } },
        { "CELSIUS", { general } },
        { "  celsius\t", { general } },
        { "drag", { modules } },
        { "updates", { privacy, about } },
        { "gen", { general } },
        { "light dark", { general } },
        { "dark light", {} },
        { "light  dark", {} },
        { "open-source", { about } },
        { "zzz", {} },
    };
    for (const auto &row : cases)
        EXPECT_EQ(BarSettingsSearch::sectionResults(row.search), row.expected) << row.search;
}

TEST(BarSettingsSearch, AnEmptySearchListsTheShownModulesInTheirOrder)
{
    auto settings = settingsWith({ BarModuleID::memory, BarModuleID::battery, BarModuleID::git });
    BarModuleAvailability availability;
    EXPECT_EQ(BarSettingsSearch::moduleResults("", settings, availability),
        (Modules { BarModuleID::memory, BarModuleID::git }));
    availability.hasBattery = true;
    EXPECT_EQ(BarSettingsSearch::moduleResults("", settings, availability),
        (Modules { BarModuleID::memory, BarModuleID::battery, BarModuleID::git }));
}

TEST(BarSettingsSearch, ATextFindsModulesOnOrOffByTitleOrSummary)
{
    const auto settings = settingsWith({});
    BarModuleAvailability availability;
    EXPECT_EQ(BarSettingsSearch::moduleResults("repository", settings, availability),
        Modules { BarModuleID::git });
    EXPECT_EQ(BarSettingsSearch::moduleResults("world", settings, availability),
        Modules { BarModuleID::clocks });
    // Modules this machine lacks are still found; weather only with a weather service.
    EXPECT_EQ(BarSettingsSearch::moduleResults("battery", settings, availability),
        Modules { BarModuleID::battery });
    EXPECT_TRUE(BarSettingsSearch::moduleResults("weather", settings, availability).empty());
    availability.hasWeatherKit = true;
    EXPECT_EQ(BarSettingsSearch::moduleResults("weather", settings, availability),
        Modules { BarModuleID::weather });
}

TEST(BarSettingsSearch, FollowsTheOrderOfTheSettingsModuleList)
{
    auto settings = settingsWith({});
    const auto network = std::ranges::find(settings.modules, BarModuleID::network, &BarModuleConfig::id);
    std::rotate(settings.modules.begin(), network, network + 1);
    const auto found = BarSettingsSearch::moduleResults("n", settings, BarModuleAvailability::all());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), BarModuleID::network);
}

TEST(BarSettingsSearch, ReturnOpensTheFirstSectionElseTheFirstModule)
{
    auto registry = BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(), BarModuleAvailability {});
    BarSettingsRouter router;

    router.setSearch("updates");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { privacy });

    router.setSearch("repository");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });

    router.setSearch("nothing like this");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });
    EXPECT_EQ(router.search(), "nothing like this");
}

TEST(BarSettingsSearch, HeadingAndEmptyTextUseTheUntrimmedSearch)
{
    EXPECT_EQ(BarSettingsSearch::moduleHeading(""), "In your menu bar");
    EXPECT_EQ(BarSettingsSearch::moduleHeading(" "), "Modules");
    EXPECT_EQ(BarSettingsSearch::nothingText(" qq "), "Nothing has “ qq ”");
}

} // namespace
