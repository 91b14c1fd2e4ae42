/*
 * Checks the two sides of the city editor: the functions that change the id list in BarOptions,
 * and the model that turns such a list and a search text into rows and results. The change cases
 * run from one table, each on fresh options, and compare the final list as well as the returned
 * flag. The model cases pass literal ids and rely on London and Tokyo being known cities and
 * Atlantis not.
 */
#include <TarnwickBarCore/Settings/BarCitiesEditorModel.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const std::string london = "London, United Kingdom";
const std::string newYork = "New York, United States";
const std::string tokyo = "Tokyo, Japan";
const std::string atlantis = "Atlantis, Nowhere";

using Ids = std::vector<std::string>;

// The expected return value is not stored, because it follows from whether before and after
// differ.
struct ChangeCase
{
    const char *name;
    Ids before;
    std::function<bool(BarOptions &)> change;
    Ids after;
};

TEST(BarCitiesEditorChanges, KeepOrderAndTheLimitOfEight)
{
    // These ids are not real cities, so the refused ninth shows that the limit counts list
    // entries, known or not.
    const Ids eight { "a", "b", "c", "d", "e", "f", "g", "h" };
    // Positions count unknown ids too: moving Tokyo to 0 puts it ahead of Atlantis. An index past
    // the end, 9 in a list of two, means the last place.
    const std::vector<ChangeCase> cases {
        { "move to top", { london, newYork, tokyo }, [](auto &o) { return moveCity(o, tokyo, 0); },
            { tokyo, london, newYork } },
        { "move past the end", { london, newYork }, [](auto &o) { return moveCity(o, london, 9); },
            { newYork, london } },
        { "move merges copies", { london, tokyo, london }, [](auto &o) { return moveCity(o, london, 0); },
            { london, tokyo } },
        { "move before an unknown id", { atlantis, london, tokyo }, [](auto &o) { return moveCity(o, tokyo, 0); },
            { tokyo, atlantis, london } },
        { "remove every copy", { london, tokyo, london }, [](auto &o) { return removeCity(o, london); },
            { tokyo } },
        { "remove an unknown id", { atlantis, london }, [](auto &o) { return removeCity(o, atlantis); },
            { london } },
        { "add appends", { london }, [](auto &o) { return addCity(o, tokyo); }, { london, tokyo } },
        { "add listed refused", { london, tokyo }, [](auto &o) { return addCity(o, london); },
            { london, tokyo } },
        { "ninth refused", eight, [](auto &o) { return addCity(o, tokyo); }, eight },
    };
    for (const auto &row : cases) {
        BarOptions options;
        options.cityIDs = row.before;
        const bool changed = row.change(options);
        EXPECT_EQ(options.cityIDs, row.after) << row.name;
        // A change function must return true exactly when the list differs: the move to 9 returns
        // true, while adding a listed city returns false.
        EXPECT_EQ(changed, row.before != row.after) << row.name;
    }
}

TEST(BarCitiesEditorModel, FirstKnownCityIsTheMenuBarCity)
{
    // Four ids give three rows, since the second London is merged into the first. Atlantis keeps a
    // row, so it can still be removed, but is passed over as the menu bar city, which makes row 1
    // the chosen one.
    const auto model = BarCitiesEditorModel::make({ atlantis, london, tokyo, london }, "");
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].title, atlantis);
    EXPECT_FALSE(model.rows[0].isKnown);
    EXPECT_FALSE(model.rows[0].isMenuBarCity);
    EXPECT_EQ(model.rows[0].removeHelp(), "Remove " + atlantis);
    EXPECT_EQ(model.rows[1].title, "London");
    EXPECT_EQ(model.rows[1].detail, "United Kingdom");
    EXPECT_TRUE(model.rows[1].isMenuBarCity);
    EXPECT_FALSE(model.rows[2].isMenuBarCity);
    EXPECT_EQ(model.rows[2].moveHelp(), "Show Tokyo in the menu bar");
    EXPECT_TRUE(model.results.empty());
}

TEST(BarCitiesEditorModel, ResultsAreCutToSixAndMarkChosenCities)
{
    // Blanks alone still bring up suggestions, whereas the empty text in the test above gives
    // none.
    const auto blanks = BarCitiesEditorModel::make({ london }, "   ");
    EXPECT_EQ(blanks.results.size(), 6u);

    const auto model = BarCitiesEditorModel::make({ london }, "lon");
    ASSERT_FALSE(model.results.empty());
    EXPECT_LE(model.results.size(), 6u);
    // A city already in the list stays among the results but is disabled, so it is looked up by id
    // rather than expected to be absent.
    const auto chosen = std::ranges::find(model.results, london, &BarCitiesEditorModel::Result::id);
    ASSERT_NE(chosen, model.results.end());
    EXPECT_FALSE(chosen->isEnabled);
    for (const auto &result : model.results)
        EXPECT_EQ(result.isEnabled, result.id != london) << result.id;
}

} // namespace
