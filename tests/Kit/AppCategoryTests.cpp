/*
 * Checks how an app is sorted into one of ten screen-time categories. A desktop entry's category
 * list becomes a category type string, that string folds into a MacAppCategory, and
 * MacAppCategoryTable joins both steps behind a lookup from app id to file, remembering its
 * answers. The mappings are tested on their own first, then the table with real files in the
 * test's home folder, and last its limit on remembered ids.
 */
#include <Support/TestEnvironment.h>
#include <TarnwickKit/ScreenTime/MacAppCategory.h>
#include <TarnwickPlatform/Files/AtomicFile.h>

#include <gtest/gtest.h>


namespace tarnwick {

TEST(AppCategory, CategoryTypesFold)
{
    // Case is ignored, but the full prefix is required: without "public." even games becomes
    // other. The kinds of games fold into games, and several types share one category, such as
    // business and finance. Unknown, empty and absent types end as other, so a caller gets a
    // category for each of these.
    const std::vector<std::pair<std::optional<std::string>, MacAppCategory>> cases = {
        { "public.app-category.developer-tools", MacAppCategory::developerTools },
        { "Public.App-Category.Developer-Tools", MacAppCategory::developerTools },
        { "public.app-category.business", MacAppCategory::productivity },
        { "public.app-category.finance", MacAppCategory::productivity },
        { "public.app-category.social-networking", MacAppCategory::social },
        { "public.app-category.sports", MacAppCategory::entertainment },
        { "public.app-category.video", MacAppCategory::creativity },
        { "public.app-category.weather", MacAppCategory::education },
        { "public.app-category.medical", MacAppCategory::health },
        { "public.app-category.utilities", MacAppCategory::utilities },
        { "public.app-category.games", MacAppCategory::games },
        { "public.app-category.action-games", MacAppCategory::games },
        { "public.app-category.kids-games", MacAppCategory::games },
        { "public.app-category.lifestyle", MacAppCategory::other },
        { "public.app-category.", MacAppCategory::other },
        { "app-category.games", MacAppCategory::other },
        { "", MacAppCategory::other },
        { std::nullopt, MacAppCategory::other },
    };
    for (const auto &[type, category] : cases)
        EXPECT_EQ(MacAppCategories::fromCategoryType(type), category) << type.value_or("(none)");
}

TEST(AppCategory, RawValuesAndTitles)
{
    ASSERT_EQ(MacAppCategories::all().size(), 10u);
    // The order of all() matters too: developer tools come first and the catch-all other comes
    // last.
    EXPECT_EQ(MacAppCategories::all().front(), MacAppCategory::developerTools);
    EXPECT_EQ(MacAppCategories::all().back(), MacAppCategory::other);
    // Each raw value must read back as its own category. fromString returns an optional, so a name
    // it doesn't know would fail here as well.
    for (const MacAppCategory category : MacAppCategories::all())
        EXPECT_EQ(MacAppCategories::fromString(MacAppCategories::toString(category)), category);
    EXPECT_EQ(MacAppCategories::fromString("games"), MacAppCategory::games);
    // Raw values are case-sensitive, unlike the category types above.
    EXPECT_FALSE(MacAppCategories::fromString("Games"));
    EXPECT_EQ(MacAppCategories::title(MacAppCategory::productivity), "Productivity and Finance");
    EXPECT_EQ(MacAppCategories::shortTitle(MacAppCategory::developerTools), "Developer");
}

TEST(AppCategory, DesktopCategoriesMapTheMostSpecificFirst)
{
    // A more specific entry wins wherever it stands: in "Game;ActionGame;" the general Game comes
    // first, yet the result is action-games. Network alone is too general and gives nothing, but
    // together with Chat it means social networking. Unknown words such as GTK are passed over.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "GTK;Development;IDE;", "developer-tools" },
        { "Office;Finance;", "finance" },
        { "Network;InstantMessaging;", "social-networking" },
        { "Network;Chat;", "social-networking" },
        { "Game;", "games" },
        { "Game;ActionGame;", "action-games" },
        { "Education;", "education" },
        { "AudioVideo;Player;", "entertainment" },
        { "AudioVideo;Video;AudioVideoEditing;", "video" },
        { "Graphics;Photography;", "photography" },
        { "Utility;TextEditor;", "utilities" },
        { "Network;", std::nullopt },
        { "X-Custom;", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto &[categories, word] : cases) {
        // The table holds only the last part of the type. A row without one expects no type at
        // all, not the bare prefix.
        const auto expected = word ? std::optional("public.app-category." + *word) : std::nullopt;
        EXPECT_EQ(MacAppCategories::categoryTypeOfCategories(categories), expected) << categories;
    }
}

namespace {

// A tree of desktop entries in the test's private data folder.
class AppCategoryEntries : public testing::Test
{
protected:
    void entry(const std::string &id, const std::string &body)
    {
        // ASSERT_TRUE leaves only this helper when it fails. The test goes on without the entry,
        // and its later checks fail too.
        ASSERT_TRUE(AtomicFile::write(
            test::testHome() / ".local/share/applications" / (id + ".desktop"), body));
    }
};

} // namespace

// Only the [Desktop Entry] group counts. Chat also has Categories=Game in an action group and is
// still social, and Cards has categories nowhere else, so it falls to other.
TEST_F(AppCategoryEntries, InstalledAppsTakeTheirEntrysCategories)
{
    entry("org.example.Editor", "[Desktop Entry]\nType=Application\nCategories=Development;IDE;\n");
    entry("org.example.Chat", "[Desktop Entry]\nCategories=Network;Chat;\n[Desktop Action New]\n"
                              "Categories=Game;\n");
    entry("org.example.Cards", "[Desktop Action Play]\nCategories=Game;\n");
    entry("org.example.Sums", "[Desktop Entry]\nCategories=Office;Spreadsheet;\n");

    // The table gets its files through this function, which returns no path for an app without an
    // entry. The entries are written before the first question because the table keeps its answers
    // and would not notice a later file.
    MacAppCategoryTable table([](std::string_view id) {
        const auto path = test::testHome() / ".local/share/applications" / (std::string(id) + ".desktop");
        return std::filesystem::exists(path) ? std::optional(path) : std::nullopt;
    });
    EXPECT_EQ(table.category("org.example.Editor"), MacAppCategory::developerTools);
    EXPECT_EQ(table.category("org.example.Chat"), MacAppCategory::social);
    EXPECT_EQ(table.category("org.example.Cards"), MacAppCategory::other);
    EXPECT_EQ(table.category("org.example.Sums"), MacAppCategory::productivity);
    EXPECT_EQ(table.category("org.example.Missing"), MacAppCategory::other);

    // The shared table finds the same entries in the XDG application folders.
    EXPECT_EQ(MacAppCategoryTable::shared().category("org.example.Editor"),
        MacAppCategory::developerTools);
}

TEST(AppCategory, TheTableRemembersAndEmptiesAt257)
{
    // Counts the calls to the lookup function, which finds nothing, so a missing entry is shown to
    // be remembered like a found one.
    int lookups = 0;
    MacAppCategoryTable table([&](std::string_view) {
        ++lookups;
        return std::optional<std::filesystem::path>();
    });
    EXPECT_EQ(table.category("org.example.Missing"), MacAppCategory::other);
    EXPECT_EQ(table.category("org.example.Missing"), MacAppCategory::other);
    EXPECT_EQ(lookups, 1);
    // Adds 256 new ids to the one already there, which makes 257 remembered ids and 257 lookups.
    for (int index = 1; index < 257; ++index)
        table.category("org.example.App" + std::to_string(index));
    EXPECT_EQ(table.count(), 257u);
    // A known id is answered from the full table, with no new lookup and without emptying it.
    table.category("org.example.Missing");
    EXPECT_EQ(lookups, 257);
    // A new id in a full table clears it first, so only this id remains after lookup 258. Missing
    // was forgotten with the rest and needs lookup 259.
    table.category("org.example.New");
    EXPECT_EQ(table.count(), 1u);
    table.category("org.example.Missing");
    EXPECT_EQ(lookups, 259);
}

} // namespace tarnwick
