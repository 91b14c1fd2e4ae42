/*
 * Checks how a typed text is turned into settings sections and modules, and which page opens when
 * the user confirms it. The first tests call the result functions directly with settings and an
 * availability value, which together decide what is listed. The later ones put the text in a
 * router and let openFirstResult choose: a module named by the text, then the first section found,
 * then the first module found. Headings and the text for no results are compared last.
 */
#include <TarnwickBarCore/Settings/BarSettingsSearch.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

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

// Walks the default modules and switches each one on or off by whether it is in the list, so
// modules that are on by default go off too. The order stays that of the defaults, whatever order
// the list has.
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
    // The search is trimmed at both ends and compared without regard to case, and a part of a word
    // is enough, as with "gen". What remains is matched as one phrase, inner spaces included:
    // "light dark" finds general, while the swapped words or a doubled space find nothing. A blank
    // search lists all four sections.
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
    // Battery is switched on in the settings but missing here, because the availability reports no
    // battery. Setting hasBattery below brings it back between the other two.
    EXPECT_EQ(BarSettingsSearch::moduleResults("", settings, availability),
        (Modules { BarModuleID::memory, BarModuleID::git }));
    availability.hasBattery = true;
    EXPECT_EQ(BarSettingsSearch::moduleResults("", settings, availability),
        (Modules { BarModuleID::memory, BarModuleID::battery, BarModuleID::git }));
}

TEST(BarSettingsSearch, ATextFindsModulesOnOrOffByTitleOrSummary)
{
    // With all modules off, whatever is found below shows that a text search ignores the on state,
    // unlike the empty search.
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
    // Moves network to the front and shifts the modules before it back by one, keeping their
    // order. The results must follow this list and not the order of the enumeration.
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

    // Both privacy and about match this text, so the page shows that the first section in listed
    // order wins.
    router.setSearch("updates");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { privacy });

    router.setSearch("repository");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });

    // With no result the router is left alone: the page is still git from the step before, and the
    // text stays as typed.
    router.setSearch("nothing like this");
    BarSettingsSearch::openFirstResult(router, *registry);
    EXPECT_EQ(router.page(), BarSettingsPage { BarModuleID::git });
    EXPECT_EQ(router.search(), "nothing like this");
}

TEST(BarSettingsSearch, ReturnOnAModulesNameOpensThatModuleAheadOfASectionKeyword)
{
    auto registry = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    BarSettingsRouter router;
    for (const auto id : allCases<BarModuleID>()) {
        const auto title = BarModuleInfo(id).title;
        // A full title counts as the module's name in any case and with blanks around it. Without
        // that rule, a section whose keywords contain the title would open instead.
        for (const auto &typed : { title, UnicodeText::lowercased(title), " " + title + "\t" }) {
            router.setSearch(typed);
            BarSettingsSearch::openFirstResult(router, *registry);
            EXPECT_EQ(router.page(), BarSettingsPage { id }) << typed;
        }
    }
    // These rows cover names typed without spaces or punctuation, then the texts that must not be
    // taken for a module's name.
    const struct
    {
        const char *search;
        BarSettingsPage page;
    } loose[] = {
        { "wifi", BarSettingsPage { BarModuleID::wifi } },
        { "WIFI", BarSettingsPage { BarModuleID::wifi } },
        { "aiusage", BarSettingsPage { BarModuleID::aiUsage } },
        // A section's own title still opens the section.
        { "privacy", BarSettingsPage { privacy } },
        { "general", BarSettingsPage { general } },
        // Words that only a summary or a keyword holds keep the listed order.
        { "location", BarSettingsPage { privacy } },
        { "processor", BarSettingsPage { BarModuleID::overview } },
    };
    for (const auto &row : loose) {
        router.setSearch(row.search);
        BarSettingsSearch::openFirstResult(router, *registry);
        EXPECT_EQ(router.page(), row.page) << row.search;
    }
}

TEST(BarSettingsSearch, WeatherIsNamedOnlyWithAWeatherService)
{
    const auto settings = settingsWith({});
    BarModuleAvailability availability;
    EXPECT_EQ(BarSettingsSearch::namedModule("Weather", settings, availability), std::nullopt);
    availability.hasWeatherKit = true;
    EXPECT_EQ(BarSettingsSearch::namedModule("Weather", settings, availability), BarModuleID::weather);
    // An empty text names no module, although the same text lists the shown modules in
    // moduleResults.
    EXPECT_EQ(BarSettingsSearch::namedModule("", settings, availability), std::nullopt);
    EXPECT_EQ(BarSettingsSearch::namedModule("Wi", settings, availability), std::nullopt) << "a name, not a prefix";
}

TEST(BarSettingsSearch, HeadingAndEmptyTextUseTheUntrimmedSearch)
{
    EXPECT_EQ(BarSettingsSearch::moduleHeading(""), "In your menu bar");
    // A single space already switches the heading, even though the result functions trim it away
    // and treat the search as blank.
    EXPECT_EQ(BarSettingsSearch::moduleHeading(" "), "Modules");
    EXPECT_EQ(BarSettingsSearch::nothingText(" qq "), "Nothing has “ qq ”");
}

} // namespace
