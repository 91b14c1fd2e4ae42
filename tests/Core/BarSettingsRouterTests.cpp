/*
 * Checks how BarSettingsRouter keeps the page on show, the pages behind and ahead of it, and the
 * search text. The history tests drive a fresh router with go, goBack and goForward, then compare
 * the page and the two lists. Subscribers that count or collect calls show when a change must stay
 * silent. Other tests cover the page value itself: equality, section names read from text, and
 * titles.
 */
#include <TarnwickBarCore/Settings/BarSettingsRouter.h>

#include <gtest/gtest.h>

#include <vector>

using namespace tarnwick;

namespace {

using Pages = std::vector<BarSettingsPage>;

constexpr BarSettingsPage general = BarSettingsSection::general;
constexpr BarSettingsPage privacy = BarSettingsSection::privacy;
constexpr BarSettingsPage about = BarSettingsSection::about;
constexpr BarSettingsPage cpu = BarModuleID::cpu;

// Counts what the router publishes.
struct Observed
{
    // The count is declared before the subscription, so it is already zero when the callback is
    // registered. The callback captures this, so an Observed has to stay where it was built.
    explicit Observed(BarSettingsRouter &router)
        : pages(router.subscribeToPage([this](const BarSettingsPage &) { ++published; }))
    {
    }
    int published = 0;
    Subscription pages;
};

TEST(BarSettingsRouter, StartsOnGeneralWithNoHistoryAndNoSearch)
{
    BarSettingsRouter router;
    EXPECT_EQ(router.page(), general);
    EXPECT_TRUE(router.back().empty());
    EXPECT_TRUE(router.forward().empty());
    EXPECT_EQ(router.search(), "");
}

TEST(BarSettingsRouter, WalksTheHistoryLikeABrowser)
{
    BarSettingsRouter router;
    router.go(privacy);
    router.go(cpu);
    router.goBack();
    EXPECT_EQ(router.page(), privacy);
    EXPECT_EQ(router.back(), Pages { general });
    EXPECT_EQ(router.forward(), Pages { cpu });

    router.goForward();
    EXPECT_EQ(router.page(), cpu);
    // The back list runs from oldest to newest: general was left first, then privacy.
    EXPECT_EQ(router.back(), (Pages { general, privacy }));
    EXPECT_TRUE(router.forward().empty());

    router.goBack();
    router.goBack();
    // Two steps back from cpu end on general, with privacy and cpu ahead. Going to a new page
    // drops both from the forward list and adds general to the back list.
    router.go(about);
    EXPECT_EQ(router.page(), about);
    EXPECT_EQ(router.back(), Pages { general });
    EXPECT_TRUE(router.forward().empty());
}

TEST(BarSettingsRouter, GoingToThePageOnShowKeepsTheHistory)
{
    BarSettingsRouter router;
    router.go(privacy);
    router.goBack();
    Observed observed(router);
    // The page is already general, so this must not count as a move; if it did, privacy would be
    // lost from the forward list.
    router.go(general);
    EXPECT_EQ(observed.published, 0);
    EXPECT_EQ(router.forward(), Pages { privacy });
    router.goForward();
    EXPECT_EQ(router.page(), privacy);
}

TEST(BarSettingsRouter, StepsWithEmptyListsChangeAndPublishNothing)
{
    BarSettingsRouter router;
    Observed observed(router);
    router.goBack();
    router.goForward();
    EXPECT_EQ(observed.published, 0);
    EXPECT_EQ(router.page(), general);
}

TEST(BarSettingsRouter, KeepsTheFortyPagesShownLast)
{
    BarSettingsRouter router;
    Pages shown { general };
    for (int step = 0; step < 45; ++step) {
        // The raw values run from 1 to 30 and then from 1 to 15, so neighbours differ and each go
        // is a real move.
        const BarSettingsPage next = static_cast<BarModuleID>(step % 30 + 1);
        router.go(next);
        shown.push_back(next);
    }
    ASSERT_EQ(router.back().size(), BarSettingsRouter::historyLimit);
    // After 45 moves shown holds 46 pages. Leaving out the last, which is on show, the 40 before
    // it are indices 5 to 44, so general and the first four modules have dropped off.
    const Pages expected(shown.end() - 41, shown.end() - 1);
    EXPECT_EQ(router.back(), expected);
    EXPECT_EQ(router.page(), shown.back());

    // Stepping back and forward again moves pages between the lists without growing them.
    router.goBack();
    router.goForward();
    EXPECT_EQ(router.back(), expected);
}

TEST(BarSettingsRouter, PagesOfSectionsAndModulesAreNeverEqual)
{
    for (const auto module : allCases<BarModuleID>())
        EXPECT_NE(BarSettingsPage { BarSettingsSection::modules }, BarSettingsPage { module });
}

TEST(BarSettingsRouter, SectionsComeOnlyFromTheirExactRawValues)
{
    EXPECT_EQ(fromString<BarSettingsSection>("general"), BarSettingsSection::general);
    EXPECT_EQ(fromString<BarSettingsSection>("about"), BarSettingsSection::about);
    EXPECT_EQ(fromString<BarSettingsSection>("General"), std::nullopt);
    EXPECT_EQ(fromString<BarSettingsSection>(""), std::nullopt);
}

TEST(BarSettingsRouter, TitlesComeFromTheSectionOrTheCatalogue)
{
    EXPECT_EQ(title(general), "General");
    EXPECT_EQ(title(BarSettingsPage { BarSettingsSection::modules }), "Modules");
    EXPECT_EQ(title(privacy), "Privacy");
    EXPECT_EQ(title(about), "About");
    EXPECT_EQ(title(BarSettingsPage { BarModuleID::clocks }), "World Clocks");
}

TEST(BarSettingsRouter, PublishesASearchOnlyWhenItChanges)
{
    BarSettingsRouter router;
    std::vector<std::string> published;
    auto subscription = router.subscribeToSearch(
        [&published](const std::string &search) { published.push_back(search); });
    router.setSearch("ce");
    router.setSearch("ce");
    // Changing the page neither publishes to search subscribers nor clears the text.
    router.go(privacy);
    EXPECT_EQ(published, std::vector<std::string> { "ce" });
    EXPECT_EQ(router.search(), "ce");
}

} // namespace
