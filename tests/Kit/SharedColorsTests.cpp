/*
 * Checks the shared list of recently used colours: how a text becomes a colour, how the list stays
 * short and free of repeats, and how older lists from two sibling apps are joined into the first
 * document. Most tests work on values in memory, through the constructor, remember() and
 * replace(), or through JSON given to read(). The import tests install sibling data first and then
 * let a SharedDocument run its migration. Colours are compared in their stored form, a # and six
 * capital hex digits.
 */
#include "SharedDocumentTestSupport.h"

#include <TarnwickKit/Documents/RecentColours.h>

using namespace tarnwick;

namespace {

using Colours = std::vector<std::string>;

std::optional<SharedColors> read(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    return json ? SharedColors::fromJSON(*json) : std::nullopt;
}

// Gives distinct colours already in stored form: numbered(3) is #000000, #000001, #000002. The
// eleventh is #00000A, because the counter is printed in hex.
Colours numbered(int count)
{
    Colours colours;
    for (int n = 0; n < count; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "#0000%02X", n);
        colours.push_back(text);
    }
    return colours;
}

TEST(SharedColors, NormalisesOnlyRealColourTexts)
{
    struct Case
    {
        const char *text;
        std::optional<std::string> colour;
    };
    // One leading # is optional, and spaces, tabs and no-break spaces around the text are trimmed.
    // A line break is not trimmed, and a full-width digit does not count as a hex digit.
    const Case cases[] = {
        { "1e90ff", "#1E90FF" },
        { "#1e90ff", "#1E90FF" },
        { " \t#1e90ff\u00a0 ", "#1E90FF" },
        { "##1E90FF", std::nullopt },
        { "#1E90F", std::nullopt },
        { "#1E90FF0", std::nullopt },
        { "#1E90FG", std::nullopt },
        { "1E 90FF", std::nullopt },
        { "", std::nullopt },
        { "#1E90FF\n", std::nullopt },
        { "#１E90FF", std::nullopt },
    };
    for (const auto &[text, colour] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SharedColors::hex(text), colour);
    }
}

TEST(SharedColors, RememberingMovesToTheFrontAndKeepsTwelve)
{
    SharedColors value(Colours { "#111111", "#222222", "#333333" });
    // The text is normalised before the search, so it finds #333333 without its # and moves that
    // entry instead of adding a second one. A text that is no colour leaves the list alone.
    value.remember("333333");
    EXPECT_EQ(value.recent, (Colours { "#333333", "#111111", "#222222" }));
    value.remember("not a colour");
    EXPECT_EQ(value.recent.size(), 3u);

    SharedColors full(numbered(12));
    full.remember("#ABCDEF");
    EXPECT_EQ(full.recent.size(), 12u);
    EXPECT_EQ(full.recent.front(), "#ABCDEF");
    // The list ran from #000000 to #00000B. The new front entry pushes out the last one, which
    // leaves #00000A at the end.
    EXPECT_EQ(full.recent.back(), "#00000A");
}

TEST(SharedColors, CleaningDropsRepeatsAndCutsToTwelve)
{
    // The constructor cleans what it is given: bad texts go, repeats are judged after normalising,
    // and the first twelve are kept. replace() follows the same rule for repeats.
    EXPECT_EQ(SharedColors(numbered(15)).recent, numbered(12));
    EXPECT_EQ(SharedColors(Colours { "#abcdef", "bad", "#ABCDEF", "123456" }).recent,
        (Colours { "#ABCDEF", "#123456" }));
    SharedColors value(Colours { "#111111" });
    value.replace(Colours { "#222222", "#222222" });
    EXPECT_EQ(value.recent, Colours { "#222222" });
    value.clear();
    EXPECT_TRUE(value.recent.empty());
}

TEST(SharedColors, ReadsAnArrayOrACommaSeparatedText)
{
    struct Case
    {
        const char *json;
        Colours recent;
    };
    // Entries that are not texts are skipped, and so are the empty pieces between commas. An
    // object in place of the list, or no list, still gives a value, only an empty one. A top level
    // that is not an object gives none.
    const Case cases[] = {
        { R"({"version":1,"recent":[5,null,"#aa0000","00bb00","#AA0000"]})",
            { "#AA0000", "#00BB00" } },
        { R"({"recent":"#aa0000,,00bb00,#AA0000,"})", { "#AA0000", "#00BB00" } },
        { R"({"recent":{"a":"#aa0000"}})", {} },
        { R"({"recent":[]})", {} },
        { R"({})", {} },
    };
    for (const auto &[json, recent] : cases) {
        SCOPED_TRACE(json);
        const auto value = read(json);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->recent, recent);
        EXPECT_EQ(value->version, 1);
    }
    EXPECT_FALSE(read(R"(["#aa0000"])"));
    nlohmann::json json;
    SharedColors(Colours { "#aa0000" }).toJSON(json);
    EXPECT_EQ(SharedJSON::encode(json), R"({"recent":["#AA0000"],"version":1})");
}

TEST(SharedColors, OlderListsAreInterleaved)
{
    // The lists take turns, so a long first list cannot crowd out the others: A, D, then B and C
    // once the second list has run out.
    EXPECT_EQ(SharedColors::merged({ { "#AAAAAA", "#BBBBBB", "#CCCCCC" }, { "#DDDDDD" } }),
        (Colours { "#AAAAAA", "#DDDDDD", "#BBBBBB", "#CCCCCC" }));
    // Repeats are dropped across lists as well, whatever their case, and a bad entry takes no
    // place in the result.
    EXPECT_EQ(SharedColors::merged({ { "#AAAAAA", "bad", "#BBBBBB" }, { "#bbbbbb", "#aaaaaa" } }),
        (Colours { "#AAAAAA", "#BBBBBB" }));
    EXPECT_TRUE(SharedColors::merged({}).empty());
}

TEST(SharedColors, JettyColourPickersGiveOneListEach)
{
    struct Case
    {
        const char *widgets;
        std::vector<Colours> lists;
    };
    // Repeats survive here, since merged() drops them later. A picker without a usable colour
    // gives no list, nor does one whose colours are an array. A single entry that is not an
    // object, such as the 42, makes the whole widget list count for nothing.
    const Case cases[] = {
        { R"([{"kind":"colorPicker","options":{"colors":"#aa0000,bad, bb0000,#aa0000","size":3}},{"kind":"note"},)"
          R"({"kind":"colorPicker","options":{"colors":"bad"}},{"kind":"colorPicker","options":{"colors":["#cc0000"]}}])",
            { { "#AA0000", "#BB0000", "#AA0000" } } },
        { R"([{"kind":"colorPicker","options":{"colors":"#aa0000"}},42])", {} },
        { R"({"kind":"colorPicker"})", {} },
    };
    for (const auto &[widgets, lists] : cases) {
        SCOPED_TRACE(widgets);
        EXPECT_EQ(SharedColors::jettyLists(std::string(widgets)), lists);
    }
    EXPECT_TRUE(SharedColors::jettyLists(std::nullopt).empty());
}

TEST(SharedColors, AnImportNeedsAtLeastOneColour)
{
    EXPECT_EQ(SharedColors::migrated(std::nullopt, "#111111,#222222,bad,#333333")->recent,
        (Colours { "#111111", "#222222", "#333333" }));
    EXPECT_FALSE(SharedColors::migrated(std::nullopt, std::nullopt));
    // Both sources are present but hold no colour, which must be treated like having no source, so
    // that no empty document is created.
    EXPECT_FALSE(SharedColors::migrated(std::string("[]"), std::string("bad")));
}

class SharedColorsImportTest : public test::SharedStoreTest
{
};

TEST_F(SharedColorsImportTest, BothSiblingsColoursBecomeTheFirstDocument)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    test::installOrrery();
    // The function is the migration for a document with no stored file. Revision 1 shows that its
    // result was saved.
    SharedDocument<SharedColors> document(std::string(SharedColors::documentName), SharedColors(),
        [] { return SharedColors::migratedFromBothApps(); });
    EXPECT_EQ(document.revision(), 1);
    EXPECT_EQ(document.value().recent,
        (Colours { "#FF0000", "#00FF00", "#123456", "#0000FF", "#ABCDEF" }));
}

TEST_F(SharedColorsImportTest, SiblingsAreFoundFromTheBundleIdentifier)
{
    const auto domainOf
        = [](std::string_view shortID, std::optional<std::string_view> bundle) -> std::string {
        // The sibling keeps the prefix and any suffix of the running app's identifier, so
        // app.hollowmarsh.bar.beta looks for app.hollowmarsh.orrery.beta. A foreign identifier, or
        // none, finds no sibling.
        const auto defaults = SharedColors::siblingDefaults(shortID, bundle);
        return defaults ? defaults->file()->filename().string() : "none";
    };
    EXPECT_EQ(domainOf("jetty", "app.hollowmarsh.bar"), "app.hollowmarsh.jetty.json");
    EXPECT_EQ(domainOf("orrery", "app.hollowmarsh.bar.beta"), "app.hollowmarsh.orrery.beta.json");
    EXPECT_EQ(domainOf("jetty", "app.hollowmarsh.jetty.beta"), "app.hollowmarsh.jetty.beta.json");
    EXPECT_EQ(domainOf("jetty", "org.example.bar"), "none");
    EXPECT_EQ(domainOf("jetty", std::nullopt), "none");

    // The data is installed before both calls, so the first one comes back empty because of the
    // identifier and not for want of colours.
    test::installOrrery();
    EXPECT_FALSE(SharedColors::migratedFromBothApps("org.example.bar"));
    EXPECT_TRUE(SharedColors::migratedFromBothApps("app.hollowmarsh.bar"));
}

} // namespace
